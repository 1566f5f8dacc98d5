/*
 * Shows the stored characters, scenes and props as three tabbed pages of picture tiles and returns
 * the one that is clicked. pickMaterial() opens the dialog and waits. The constructor reads the
 * three lists and then builds a grid or an empty notice from each, so the load has to come first.
 * A click on a tile goes through choose(), which hands over the record before it accepts the
 * dialog. One index, 0 to 2, ties together the tab, the page, the list and the grid of a kind.
 */
#include "views/spaces/material_picker_dialog.h"

#include "context/app_context.h"
#include "platform/console.h"
#include "services/media/materials_library.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/pressable.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/spaces/space_parts.h"
#include "views/spaces/space_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// One material: its picture over its name; a click picks it.
class PickerTile : public QAbstractButton {
public:
    // The view is a plain child without a layout; resizeEvent() places it by hand above the name.
    explicit PickerTile(const PictureSource &pictures) : m_view(new ImageView(pictures, this))
    {
        setObjectName(u"pickerTile"_s);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        ImageOptions options;
        options.fit = ImageFit::cover;
        options.cornerRadius = 12;
        options.errorBuilder = [] { return new QWidget; }; // the tile paints the placeholder
        m_view->setOptions(std::move(options));
        // Without this the picture would take the mouse itself and a click on it would not press
        // the tile.
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A button of its own for the keyboard and screen readers, pressed as by a click.
        ui::Pressable::install(this, 12)->onPress = [this] {
            if (isEnabled())
                click();
        };
        ui::repaintOnThemeChange(this);
    }
    void setRecord(const MaterialRecord &record)
    {
        m_record = record;
        // Kept apart from text(), where "A&B" becomes "A&&B": painting and screen readers need the
        // name as it is.
        m_name = materialName(record);
        // Doubled "&" makes no shortcut of an outside text.
        setText(QString(m_name).replace(u'&', u"&&"_s));
        setAccessibleName(m_name);
        const QString path = textMember(record, "path").value_or(QString());
        // A record without a path hides the view, and paintEvent() draws the placeholder instead.
        // Otherwise the file is loaded only when its path differs from the view's source, so
        // setting the same record again does not reload its picture.
        m_view->setVisible(!path.isEmpty());
        if (!path.isEmpty() && m_view->source() != path)
            m_view->setLocalFile(path);
        update();
    }
    const MaterialRecord &record() const { return m_record; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return spaceparts::tileHeightFor(width); }
    QSize sizeHint() const override { return {150, heightForWidth(150)}; }

protected:
    // The lowest 30 pixels belong to the name: a tile of 150 by 180 leaves the picture 150 by 150.
    // paintEvent() uses the same 30 for its name box, so the two must change together.
    QRect imageBox() const { return QRect(0, 0, width(), height() - 30); }
    void resizeEvent(QResizeEvent *) override { m_view->setGeometry(imageBox()); }
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme s = ui::themeColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, QColor(255, 255, 255, underMouse() ? 26 : 13));
        // The tile paints beneath its child view, so the placeholder shows only where the view is
        // hidden or, after a failure, holds the empty widget of errorBuilder.
        if (!m_view->isVisible() || m_view->state() == ImageView::State::failed) {
            QColor faint = s.secondary;
            faint.setAlphaF(0.2);
            p.save();
            // The clip rounds the placeholder's upper corners like the tile's own; it is lifted
            // again before the glyph and the name are drawn.
            p.setClipPath(shape);
            p.fillRect(imageBox(), faint);
            p.restore();
            const int g = 36;
            p.drawPixmap(imageBox().center() - QPoint(g / 2, g / 2),
                         glyphPixmap(Glyph::image, QColor(255, 255, 255, 120), g, devicePixelRatioF()));
        }
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(QColor(0xEE, 0xEE, 0xF4));
        const QRect nameBox(6, height() - 30, width() - 12, 30);
        p.drawText(nameBox, Qt::AlignCenter, QFontMetrics(f).elidedText(m_name, Qt::ElideRight, nameBox.width()));
    }

private:
    ImageView *m_view;
    MaterialRecord m_record;
    QString m_name;
};

// The tab bar's ground: the theme's page background.
class TabStrip : public QWidget {
public:
    TabStrip() { ui::repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::themeColors().background);
    }
};

} // namespace

MaterialPickerDialog::MaterialPickerDialog(QWidget *context, AppContext &app,
                                           std::function<void(const MaterialRecord &)> onSelected)
    : OverlayDialog(context), m_pictures(app.pictures()), m_onSelected(std::move(onSelected))
{
    setObjectName(u"materialPicker"_s);
    setAccessibleName(u"选择素材"_s);
    fitPanel();
    QVBoxLayout *l = panelLayout();
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    const AnimeColorScheme colours = ui::themeColors();

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 12, 12);
    header->setSpacing(10);
    header->addWidget(glyphLabel(Glyph::photos, colours.primary, 24, this));
    auto *title = new PlainLabel(u"选择素材"_s);
    ui::setRole(title, "dialogTitle"_L1);
    header->addWidget(title, 1);
    auto *close = spaceparts::headerIconButton(Glyph::close, QColor(255, 255, 255, 200), u"关闭"_s, "closePicker");
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    l->addLayout(header);

    auto *bar = new TabStrip;
    bar->setObjectName(u"pickerTabs"_s);
    auto *tabRow = new QHBoxLayout(bar);
    tabRow->setContentsMargins(12, 4, 12, 4);
    tabRow->setSpacing(0);
    const char *names[] = {"pickerCharacterTab", "pickerSceneTab", "pickerPropTab"};
    for (int i = 0; i < 3; ++i) {
        const spaceparts::MaterialKindTab &kind = spaceparts::materialKindTabs()[i];
        auto *tab = new SpaceTab(kind.glyph, kind.label(), false);
        tab->setObjectName(QLatin1String(names[i]));
        // Checked before the connection is made: the handler calls setCurrentTab(), which needs
        // m_pages, and that is still null here.
        tab->setChecked(i == 0);
        connect(tab, &QAbstractButton::toggled, this, [this, i](bool on) {
            if (on)
                setCurrentTab(i);
        });
        tabRow->addWidget(tab);
        m_tabs << tab;
    }
    l->addWidget(bar);

    _loadMaterials(app);
    m_pages = new QStackedWidget;
    for (int i = 0; i < 3; ++i)
        m_pages->addWidget(_buildMaterialGrid(i, spaceparts::materialKindTabs()[i].word));
    l->addWidget(m_pages, 1);
}

void MaterialPickerDialog::fitPanel()
{
    // 700 by 600 where the window has the room, else what its margins leave.
    const QMargins edge = layout()->contentsMargins();
    // With margins of 40 on each side, a dialog 600 wide gives a panel of 520 and one 1000 wide
    // stops at 700. The lower bound of 0 keeps a window smaller than its margins from giving a
    // negative size.
    panel()->setFixedSize(std::clamp(width() - edge.left() - edge.right(), 0, 700),
                          std::clamp(height() - edge.top() - edge.bottom(), 0, 600));
}

void MaterialPickerDialog::resizeEvent(QResizeEvent *event)
{
    OverlayDialog::resizeEvent(event);
    fitPanel();
}

void MaterialPickerDialog::_loadMaterials(AppContext &app)
{
    // Each list on its own, through the library: one that cannot be read leaves its tab empty,
    // hides nothing of the others and is kept aside.
    const MaterialsLibrary::Kind kinds[] = {MaterialsLibrary::Kind::character, MaterialsLibrary::Kind::scene,
                                            MaterialsLibrary::Kind::prop};
    for (int tab = 0; tab < 3; ++tab) {
        // Fresh for each list, so one list's failure is not printed again for the next.
        QString failure;
        m_lists[tab] = app.materials().stored(kinds[tab], &failure);
        if (!failure.isEmpty())
            console::print(u"加载素材失败: "_s + failure);
    }
}

// For an empty list m_grids[tab] stays null, so a caller of gridOn() has to allow for that.
QWidget *MaterialPickerDialog::_buildMaterialGrid(int tab, const QString &kindWord)
{
    const QList<MaterialRecord> &records = m_lists[tab];
    if (records.isEmpty())
        return spaceparts::emptyNotice(Glyph::folderOpen, u"暂无"_s + kindWord + u"素材"_s,
                                       u"请先在素材库中添加素材"_s);
    CardGrid *grid = spaceparts::tileGrid();
    grid->setObjectName(u"pickerGrid_"_s + QString::number(tab));
    grid->setAccessibleName(kindWord + u"素材"_s);
    grid->cardLayout()->setContentsMargins(16, 16, 16, 16);
    // The click handler asks the tile for its record at the moment of the click, so it hands over
    // whatever setRecord() stored last.
    grid->sync<PickerTile>(
        records, ui::byPosition,
        [this](PickerTile *tile) {
            connect(tile, &QAbstractButton::clicked, this, [this, tile] { choose(tile->record()); });
        },
        [](PickerTile *tile, const MaterialRecord &record) { tile->setRecord(record); }, m_pictures);
    m_grids[tab] = grid;
    return grid;
}

// Works from code and from a tab's toggled signal alike. Checking a tab calls back into here once;
// by then the tab is checked, no further signal comes and the loop ends. The index is not tested
// and must be 0 to 2.
void MaterialPickerDialog::setCurrentTab(int tab)
{
    m_pages->setCurrentIndex(tab);
    m_tabs[tab]->setChecked(true);
}

void MaterialPickerDialog::choose(const MaterialRecord &record)
{
    // One dialog hands over one record: a second click that arrives before the dialog is gone is
    // dropped.
    if (m_chosen)
        return;
    m_chosen = true;
    if (m_onSelected)
        m_onSelected(record);
    accept();
}

QCoro::Task<std::optional<MaterialRecord>> pickMaterial(QWidget *context, AppContext &app)
{
    // Shared between this coroutine and the callback stored in the dialog, so the slot lasts as
    // long as either needs it. It starts empty, and that is the answer when the dialog closes
    // without a choice.
    auto chosen = std::make_shared<std::optional<MaterialRecord>>();
    QPointer<MaterialPickerDialog> dialog =
        new MaterialPickerDialog(context, app, [chosen](const MaterialRecord &record) { *chosen = record; });
    co_await awaitDialog(dialog.data());
    // The dialog may have been deleted during the wait, for instance along with its parent; the
    // QPointer is null then.
    if (dialog)
        dialog->deleteLater();
    co_return *chosen;
}

} // namespace orv
