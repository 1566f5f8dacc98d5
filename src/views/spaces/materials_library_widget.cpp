#include "views/spaces/materials_library_widget.h"

#include "context/app_context.h"
#include "logic/media_space_rules.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/app/settings.h"
#include "services/app/style_manager.h"
#include "services/generation/api_config_manager.h"
#include "views/kit/busy_button.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/flow_layout.h"
#include "views/kit/glass_card.h"
#include "views/kit/image_view.h"
#include "views/kit/image_viewer.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/plain_label.h"
#include "views/kit/pressable.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/spaces/material_uploads.h"
#include "views/spaces/pick_tile.h"
#include "views/spaces/space_parts.h"
#include "views/spaces/space_tab.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

using Kind = MaterialsLibraryWidget::Kind;

namespace {

constexpr std::chrono::milliseconds kCopiedToast{2000};
constexpr std::chrono::milliseconds kUploadedToast{3000};
constexpr std::chrono::milliseconds kFailureToast{5000};

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::character:
        return u"character"_s;
    case Kind::scene:
        return u"scene"_s;
    case Kind::prop:
        return u"prop"_s;
    }
    return {};
}

const Setting<QString> &settingOf(int key)
{
    static const Setting<QString> *const settings[] = {&settings::characterMaterials, &settings::sceneMaterials,
                                                       &settings::propMaterials};
    return *settings[key];
}

std::optional<QString> memberOf(const MaterialRecord &record, std::string_view key)
{
    return spaces::textOf(record, key);
}

bool isRegistered(const MaterialRecord &record)
{
    const auto id = memberOf(record, "characterId");
    return id && !id->isEmpty();
}

// The record a registration answered for: found by its path and its name when the upload began.
bool isUploadOf(const MaterialRecord &record, const QString &path, const std::optional<QString> &nameAtUpload)
{
    return !isRegistered(record) && memberOf(record, "path") == path && memberOf(record, "name") == nameAtUpload;
}

void setRegistration(MaterialRecord &record, const QString &id, const QString &name)
{
    // "name" keeps its place; "characterId" follows the members there are.
    record["characterId"] = toStd(id);
    record["name"] = toStd(name);
}

// An answer that came after its page closed: the stored record is found again and registered
// there, so the next page shows it uploaded and nobody registers it twice. Each list on its own:
// one that cannot be read is kept aside, never written over, and hides nothing of the others.
QCoro::Task<> storeLateRegistration(QPointer<Preferences> prefs, QString path, std::optional<QString> nameAtUpload,
                                    QString id, QString name)
{
    for (int key = 0; key < 3 && prefs; ++key) {
        const Setting<QString> &setting = settingOf(key);
        QList<StyleMaterials> styles;
        QList<MaterialRecord> list;
        try {
            const std::optional<QString> text = setting.stored(*prefs);
            if (!text)
                continue;
            if (key == 0)
                styles = parseCharacterMaterials(*text);
            else
                list = parseMaterialList(*text);
        } catch (...) {
            UnreadableStoreBackup::preserve(*prefs, setting.name());
            continue;
        }
        MaterialRecord *found = nullptr;
        for (StyleMaterials &s : styles)
            for (MaterialRecord &r : s.materials)
                if (!found && isUploadOf(r, path, nameAtUpload))
                    found = &r;
        for (MaterialRecord &r : list)
            if (!found && isUploadOf(r, path, nameAtUpload))
                found = &r;
        if (!found)
            continue;
        setRegistration(*found, id, name);
        try {
            co_await setting.write(*prefs, key == 0 ? dumpCharacterMaterials(styles) : dumpMaterialList(list));
        } catch (const std::exception &e) {
            console::print(u"[MaterialsLibrary] 保存上传结果失败: "_s + errorText(e));
        }
        co_return;
    }
}

// The "已上传" badge over a registered material's image.
class UploadedBadge : public QWidget {
public:
    explicit UploadedBadge(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"uploadedBadge"_s);
        setAccessibleName(u"已上传"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 8, 2);
        row->setSpacing(4);
        row->addWidget(glyphLabel(Glyph::cloudDone, Qt::white, 12, this));
        auto *text = new PlainLabel(u"已上传"_s);
        QFont f = text->font();
        f.setPixelSize(11);
        text->setFont(f);
        row->addWidget(text);
        ui::repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaF(ui::themeColors().primary, 0.9));
        p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
};

// A material's picture on the card's gradient, with a grey glyph when there is none to show. It
// is named by the material and pressed (pointer, keyboard or screen reader) to view the picture.
class MaterialImage : public QAbstractButton {
public:
    explicit MaterialImage(QWidget *parent) : QAbstractButton(parent), m_view(new ImageView(this))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); // a button's would be fixed
        ImageOptions options;
        options.fit = ImageFit::contain;
        options.errorBuilder = [] { return glyphLabel(Glyph::brokenImage, QColor(255, 255, 255, 90), 36); };
        m_view->setOptions(std::move(options));
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_none = glyphLabel(Glyph::image, QColor(255, 255, 255, 90), 36);
        m_none->setParent(this);
        m_none->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleDescription(u"查看图片"_s);
        // A button of its own for the keyboard and screen readers, pressed as by a click.
        ui::Pressable::install(this, 10)->onPress = [this] {
            if (isEnabled())
                click();
        };
        ui::repaintOnThemeChange(this);
    }
    void setMaterial(const std::optional<QString> &path, const QString &name)
    {
        if (accessibleName() != name) {
            // Not painted (the card's label shows it); doubled "&" makes no shortcut of it.
            setText(QString(name).replace(u'&', u"&&"_s));
            setAccessibleName(name);
        }
        const QString p = path.value_or(QString());
        if (p == m_path && m_set)
            return;
        m_set = true;
        m_path = p;
        m_none->setVisible(p.isEmpty());
        m_view->setVisible(!p.isEmpty());
        // Without a picture there is nothing to view.
        setEnabled(!p.isEmpty());
        setCursor(p.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        if (!p.isEmpty())
            m_view->setLocalFile(p);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_view->setGeometry(rect());
        m_none->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme s = ui::themeColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, withAlphaF(s.secondary, 0.3));
        g.setColorAt(1, withAlphaF(s.primary, 0.2));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(shape, g);
    }

private:
    ImageView *m_view;
    QLabel *m_none;
    QString m_path;
    bool m_set = false;
};

} // namespace

// One material in a grid: its picture, delete, the uploaded badge, its name with a copy button
// and the upload button in its three states.
class MaterialCard : public GlassCard {
public:
    MaterialCard() : GlassCard(nullptr, 12)
    {
        setObjectName(u"materialCard"_s);
        setOpaque(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The content sits in a box of its own: a layout on the card itself would answer for the
        // card's height instead of its width-to-height rule.
        m_body = new QWidget(this);
        auto *column = new QVBoxLayout(m_body);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(6);
        m_image = new MaterialImage(m_body);
        m_image->setObjectName(u"materialImage"_s);
        connect(m_image, &QAbstractButton::clicked, this, [this] {
            if (onView)
                onView();
        });
        column->addWidget(m_image, 1);
        m_delete = spaceparts::cornerButton(Glyph::close, u"删除素材"_s, "deleteMaterial", this);
        connect(m_delete, &QToolButton::clicked, this, [this] {
            if (onDelete)
                onDelete();
        });
        m_badge = new UploadedBadge(m_image);
        m_badge->move(6, 6);

        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(2);
        m_name = new PlainLabel;
        m_name->setObjectName(u"materialName"_s);
        m_name->setAlignment(Qt::AlignCenter);
        m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameRow->addWidget(m_name, 1);
        m_copy = new QToolButton;
        m_copy->setObjectName(u"copyMaterialName"_s);
        m_copy->setToolTip(u"复制名称"_s);
        m_copy->setAccessibleName(u"复制名称"_s);
        m_copy->setIcon(glyphIcon(Glyph::copy, QColor(255, 255, 255, 160), 14));
        m_copy->setIconSize(QSize(14, 14));
        m_copy->setCursor(Qt::PointingHandCursor);
        ui::setRole(m_copy, "iconButton"_L1);
        connect(m_copy, &QToolButton::clicked, this, [this] {
            if (onCopy)
                onCopy();
        });
        nameRow->addWidget(m_copy);
        column->addLayout(nameRow);

        m_upload = new BusyButton(u"上传"_s);
        m_upload->setObjectName(u"uploadMaterial"_s);
        m_upload->setFixedHeight(30);
        connect(m_upload, &QPushButton::clicked, this, [this] {
            if (onUpload)
                onUpload();
        });
        column->addWidget(m_upload);
    }

    void setMaterial(const MaterialRecord &record, bool uploading)
    {
        const QString name = spaces::materialName(record);
        m_image->setMaterial(memberOf(record, "path"), name);
        if (m_name->text() != name)
            m_name->setText(name);
        const bool registered = isRegistered(record);
        m_badge->setVisible(registered);
        const UploadLook look = uploading ? UploadLook::uploading : registered ? UploadLook::done : UploadLook::ready;
        if (look == m_look)
            return;
        m_look = look;
        // The spinner stands where the icon is.
        m_upload->setBusy(look == UploadLook::uploading, u"上传中..."_s);
        m_upload->setIcon(look == UploadLook::uploading
                              ? QIcon()
                              : glyphIcon(registered ? Glyph::check : Glyph::cloudUpload, Qt::white, 16));
        if (look != UploadLook::uploading) {
            m_upload->setText(registered ? u"已上传"_s : u"上传"_s);
            m_upload->setEnabled(!registered);
        }
    }

    std::function<void()> onDelete;
    std::function<void()> onCopy;
    std::function<void()> onUpload;
    std::function<void()> onView;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return spaceparts::tileHeightFor(width); }
    QSize sizeHint() const override { return {150, heightForWidth(150)}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        GlassCard::resizeEvent(event);
        m_body->setGeometry(rect());
        spaceparts::placeTopRight(m_delete);
    }

private:
    QWidget *m_body;
    MaterialImage *m_image;
    QToolButton *m_delete;
    UploadedBadge *m_badge;
    PlainLabel *m_name;
    QToolButton *m_copy;
    BusyButton *m_upload;
    enum class UploadLook { unset, ready, uploading, done } m_look = UploadLook::unset;
};

// A titled panel over one list: its count, "保存", "添加", then the cards or an empty notice.
class MaterialGridPanel : public GlassCard {
public:
    MaterialGridPanel(Kind kind, const QString &title) : m_kind(kind)
    {
        const QString suffix = kindName(kind);
        setObjectName(u"materialPanel_"_s + suffix);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        m_title = new PlainLabel(title);
        m_title->setObjectName(u"materialPanelTitle"_s);
        ui::setRole(m_title, "heading"_L1);
        header->addWidget(m_title);
        m_count = new PlainLabel;
        m_count->setObjectName(u"materialCount"_s);
        ui::setRole(m_count, "dialogMessage"_L1);
        header->addWidget(m_count, 1);
        save = new QPushButton(glyphIcon(Glyph::save, ui::themeColors().primary, 16), u"保存"_s);
        save->setObjectName(u"saveMaterials_"_s + suffix);
        ui::setRole(save, "button"_L1, "accent"_L1);
        header->addWidget(save);
        add = new QPushButton(glyphIcon(Glyph::plus, Qt::white, 16), u"添加"_s);
        add->setObjectName(u"addMaterial_"_s + suffix);
        ui::setRole(add, "button"_L1, "primary"_L1);
        header->addWidget(add);
        column->addLayout(header);
        column->addWidget(spaceparts::divider());
        m_pages = new QStackedWidget;
        m_empty = spaceparts::emptyNotice(Glyph::folderOpen, u"暂无素材"_s, u"点击右上角添加按钮添加素材"_s);
        m_pages->addWidget(m_empty);
        grid = spaceparts::tileGrid();
        grid->setObjectName(u"materialGrid_"_s + suffix);
        grid->setAccessibleName(title);
        grid->cardLayout()->setContentsMargins(16, 16, 16, 16);
        m_pages->addWidget(grid);
        column->addWidget(m_pages, 1);
    }

    void setTitle(const QString &title)
    {
        if (m_title->text() != title)
            m_title->setText(title);
    }
    void setCount(qsizetype n)
    {
        const QString text = u" ("_s + QString::number(n) + QLatin1Char(')');
        if (m_count->text() != text)
            m_count->setText(text);
        m_pages->setCurrentWidget(n == 0 ? m_empty : static_cast<QWidget *>(grid));
    }
    Kind kind() const { return m_kind; }

    QPushButton *save;
    QPushButton *add;
    CardGrid *grid;

private:
    Kind m_kind;
    PlainLabel *m_title;
    PlainLabel *m_count;
    QStackedWidget *m_pages;
    QWidget *m_empty;
};

namespace {

// One art style in the style panel: a dot in its colour, its name and description.
class StyleRow : public QAbstractButton {
public:
    explicit StyleRow(const AnimeStyle &style) : m_style(style)
    {
        setObjectName(u"styleRow_"_s + style.id);
        setText(style.name);
        setAccessibleName(style.name);
        setAccessibleDescription(style.description);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(52);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = m_style.color;
        if (isChecked()) {
            p.setPen(QPen(withAlphaF(c, 0.5), 1));
            p.setBrush(withAlphaF(c, 0.2));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(16, height() / 2.0), 5, 5);
        QFont name = font();
        name.setPixelSize(14);
        name.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        QFont small = font();
        small.setPixelSize(11);
        const int x = 30;
        const int w = width() - x - 8;
        p.setFont(name);
        p.setPen(isChecked() ? c : QColor(0xEE, 0xEE, 0xF4));
        p.drawText(QRect(x, 7, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(name).elidedText(m_style.name, Qt::ElideRight, w));
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 120));
        p.drawText(QRect(x, 27, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(m_style.description, Qt::ElideRight, w));
    }

private:
    AnimeStyle m_style;
};

// A colour swatch of the add-style dialog: a white ring, a glow and a check mark when chosen.
class Swatch : public QAbstractButton {
public:
    explicit Swatch(const QColor &color) : m_color(color)
    {
        setCheckable(true);
        setAutoExclusive(true);
        setFixedSize(46, 46);
        setCursor(Qt::PointingHandCursor);
        const QString name = color.name(QColor::HexRgb).toUpper();
        setToolTip(name);
        setAccessibleName(name);
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(5, 5, 36, 36);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlphaF(m_color, 0.5));
            p.drawEllipse(dot.adjusted(-5, -5, 5, 5));
        }
        p.setBrush(m_color);
        p.setPen(isChecked() ? QPen(Qt::white, 3) : Qt::NoPen);
        p.drawEllipse(dot);
        if (isChecked())
            p.drawPixmap(13, 13, glyphPixmap(Glyph::check, Qt::white, 20, devicePixelRatioF()));
    }

private:
    QColor m_color;
};

QWidget *dialogTitle(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(glyphLabel(Glyph::plusCircle, ui::themeColors().primary, 24));
    auto *title = new PlainLabel(text);
    ui::setRole(title, "dialogTitle"_L1);
    layout->addWidget(title, 1);
    return row;
}

PlainLabel *fieldLabel(const QString &text)
{
    auto *l = new PlainLabel(text);
    ui::setRole(l, "heading"_L1);
    return l;
}

QHBoxLayout *dialogButtons(QDialog *dialog, QPushButton **confirm, const char *confirmName)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(u"取消"_s);
    cancel->setObjectName(u"cancelButton"_s);
    ui::setRole(cancel, "button"_L1, "secondary"_L1);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    *confirm = new QPushButton(u"添加"_s);
    (*confirm)->setObjectName(QLatin1String(confirmName));
    ui::setRole(*confirm, "button"_L1, "primary"_L1);
    row->addWidget(*confirm);
    return row;
}

// "添加素材": a style for character materials, a name and an image file.
class AddMaterialDialog : public OverlayDialog {
public:
    AddMaterialDialog(QWidget *context, AppContext &app, Kind kind, int styleIndex)
        : OverlayDialog(context), m_app(app), m_kind(kind)
    {
        setObjectName(u"addMaterialDialog"_s);
        setAccessibleName(u"添加素材"_s);
        setPanelWidth(448);
        QVBoxLayout *l = panelLayout();
        l->addWidget(dialogTitle(u"添加素材"_s));
        if (kind == Kind::character) {
            l->addWidget(fieldLabel(u"选择风格"_s));
            m_styles = new QComboBox;
            m_styles->setObjectName(u"materialStyle"_s);
            m_styles->setAccessibleName(u"选择风格"_s);
            for (const AnimeStyle &s : app.styles().styles())
                m_styles->addItem(s.name);
            m_styles->setCurrentIndex(styleIndex >= 0 && styleIndex < m_styles->count() ? styleIndex : 0);
            l->addWidget(m_styles);
        }
        l->addWidget(fieldLabel(u"素材名称"_s));
        m_name = new QLineEdit;
        m_name->setObjectName(u"materialNameField"_s);
        m_name->setPlaceholderText(u"输入素材名称"_s);
        m_name->setAccessibleName(u"素材名称"_s);
        l->addWidget(m_name);
        l->addWidget(fieldLabel(u"选择图片"_s));
        m_area = new QStackedWidget;
        m_area->setFixedHeight(120);
        auto *pick = new PickTile(Glyph::addPhoto, u"点击选择图片"_s);
        pick->setObjectName(u"chooseMaterialImage"_s);
        connect(pick, &QAbstractButton::clicked, this, [this] { startDetached(chooseImage()); });
        m_area->addWidget(pick);
        auto *chosen = new QWidget;
        m_preview = new ImageView(chosen);
        ImageOptions options;
        options.fit = ImageFit::cover;
        options.cornerRadius = 12;
        m_preview->setOptions(std::move(options));
        auto *chosenLayout = new QVBoxLayout(chosen);
        chosenLayout->setContentsMargins(0, 0, 0, 0);
        chosenLayout->addWidget(m_preview);
        auto *change = spaceparts::cornerButton(Glyph::edit, u"更换图片"_s, "changeMaterialImage", chosen);
        connect(change, &QToolButton::clicked, this, [this] { startDetached(chooseImage()); });
        m_change = change;
        m_area->addWidget(chosen);
        l->addWidget(m_area);
        QPushButton *confirm = nullptr;
        l->addLayout(dialogButtons(this, &confirm, "confirmAddMaterial"));
        connect(confirm, &QPushButton::clicked, this, [this] {
            if (m_name->text().isEmpty() || m_path.isEmpty()) {
                Toast::show(this, u"请填写完整信息"_s);
                return;
            }
            accept();
        });
    }

    QString name() const { return m_name->text(); }
    QString path() const { return m_path; }
    int styleIndex() const { return m_styles ? m_styles->currentIndex() : -1; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        OverlayDialog::resizeEvent(event);
        spaceparts::placeTopRight(m_change);
    }

private:
    QCoro::Task<> chooseImage()
    {
        QPointer<AddMaterialDialog> self(this);
        LogService &log = m_app.log();
        QStringList files;
        QString failure;
        try {
            files = co_await m_app.desktop().chooseImageFiles(QString(), false);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        ORV_GUARD(self);
        if (!failure.isEmpty()) {
            log.error(u"选择图片失败"_s, failure);
            Toast::show(this, u"选择图片失败: "_s + failure, ToastColor::accent);
            co_return;
        }
        if (files.isEmpty())
            co_return;
        m_path = files.first();
        m_preview->setLocalFile(m_path);
        m_area->setCurrentIndex(1);
        spaceparts::placeTopRight(m_change);
        log.action(u"选择素材图片"_s, m_path);
    }

    AppContext &m_app;
    Kind m_kind;
    QComboBox *m_styles = nullptr;
    QLineEdit *m_name;
    QStackedWidget *m_area;
    ImageView *m_preview;
    QToolButton *m_change;
    QString m_path;
};

// "添加风格": a name, a description and one of eight colours.
class AddStyleDialog : public OverlayDialog {
public:
    explicit AddStyleDialog(QWidget *context) : OverlayDialog(context)
    {
        setObjectName(u"addStyleDialog"_s);
        setAccessibleName(u"添加风格"_s);
        setPanelWidth(398);
        QVBoxLayout *l = panelLayout();
        l->addWidget(dialogTitle(u"添加风格"_s));
        l->addWidget(fieldLabel(u"风格名称"_s));
        m_name = new QLineEdit;
        m_name->setObjectName(u"styleNameField"_s);
        m_name->setPlaceholderText(u"例如：科幻风格"_s);
        m_name->setAccessibleName(u"风格名称"_s);
        l->addWidget(m_name);
        l->addWidget(fieldLabel(u"风格描述"_s));
        m_description = new QLineEdit;
        m_description->setObjectName(u"styleDescriptionField"_s);
        m_description->setPlaceholderText(u"简短描述风格特点"_s);
        m_description->setAccessibleName(u"风格描述"_s);
        l->addWidget(m_description);
        l->addWidget(fieldLabel(u"选择颜色"_s));
        auto *swatches = new QWidget;
        auto *flow = new FlowLayout(swatches, 0, 0);
        const AnimeColorScheme s = ui::themeColors();
        const QColor colours[] = {s.primary,          s.accent,           s.secondary,        QColor(0xFF667EEA),
                                  QColor(0xFFFF9800), QColor(0xFF4CAF50), QColor(0xFFFF5722), QColor(0xFFE91E63)};
        for (int i = 0; i < 8; ++i) {
            auto *swatch = new Swatch(colours[i]);
            swatch->setObjectName(u"styleColor_"_s + QString::number(i));
            swatch->setChecked(i == 0);
            flow->addWidget(swatch);
            m_swatches << swatch;
        }
        l->addWidget(swatches);
        QPushButton *confirm = nullptr;
        l->addLayout(dialogButtons(this, &confirm, "confirmAddStyle"));
        connect(confirm, &QPushButton::clicked, this, [this] {
            if (m_name->text().isEmpty()) {
                Toast::show(this, u"请输入风格名称"_s);
                return;
            }
            accept();
        });
    }

    AnimeStyle style() const
    {
        QColor colour = m_swatches.first()->color();
        for (Swatch *s : m_swatches)
            if (s->isChecked())
                colour = s->color();
        const QString name = m_name->text();
        const QString description = m_description->text();
        return {spaces::styleIdFor(name), name, description.isEmpty() ? u"自定义风格"_s : description, colour};
    }

private:
    QLineEdit *m_name;
    QLineEdit *m_description;
    QList<Swatch *> m_swatches;
};

} // namespace

MaterialsLibraryWidget::MaterialsLibraryWidget(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(u"materialsLibrary"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildTabBar());
    m_pages = new QStackedWidget;
    m_pages->addWidget(_buildCharacterTab());
    m_panels[1] = new MaterialGridPanel(Kind::scene, u"场景素材"_s);
    m_panels[2] = new MaterialGridPanel(Kind::prop, u"物品素材"_s);
    m_pages->addWidget(m_panels[1]);
    m_pages->addWidget(m_panels[2]);
    column->addWidget(m_pages, 1);
    for (MaterialGridPanel *panel : m_panels) {
        const Kind kind = panel->kind();
        connect(panel->add, &QPushButton::clicked, this, [this, kind] { startDetached(_showAddMaterialDialog(kind)); });
        connect(panel->save, &QPushButton::clicked, this, [this] {
            startDetached(
                [](QCoro::Task<SaveReport> save) -> QCoro::Task<> { co_await std::move(save); }(_saveMaterials(true)));
        });
    }
    MaterialUploads &uploads = MaterialUploads::instance();
    connect(&uploads, &MaterialUploads::changed, this, &MaterialsLibraryWidget::render);
    connect(&uploads, &MaterialUploads::registered, this, &MaterialsLibraryWidget::applyRegistration);

    m_app.log().action(u"进入素材库"_s);
    _loadMaterials();
}

QWidget *MaterialsLibraryWidget::buildTabBar()
{
    auto *bar = new GlassCard(nullptr, 14);
    bar->setObjectName(u"materialTabs"_s);
    bar->setOpaque(true);
    bar->setContentsMargins(6, 6, 6, 6);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const struct {
        Glyph glyph;
        QString text;
        const char *name;
    } tabs[] = {{Glyph::person, u"角色素材"_s, "characterTab"},
                {Glyph::landscape, u"场景素材"_s, "sceneTab"},
                {Glyph::box, u"物品素材"_s, "propTab"}};
    for (int i = 0; i < 3; ++i) {
        auto *tab = new SpaceTab(tabs[i].glyph, tabs[i].text, true);
        tab->setObjectName(QLatin1String(tabs[i].name));
        tab->setChecked(i == 0);
        connect(tab, &QAbstractButton::toggled, this, [this, i](bool on) {
            if (on && i != currentTab())
                setCurrentTab(i);
        });
        row->addWidget(tab);
        m_tabs << tab;
    }
    return bar;
}

int MaterialsLibraryWidget::currentTab() const
{
    return m_pages->currentIndex();
}

void MaterialsLibraryWidget::setCurrentTab(int index)
{
    m_pages->setCurrentIndex(index);
    m_tabs[index]->setChecked(true);
}

QWidget *MaterialsLibraryWidget::_buildCharacterTab()
{
    auto *tab = new QWidget;
    auto *row = new QHBoxLayout(tab);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(buildStylePanel());
    m_panels[0] = new MaterialGridPanel(Kind::character, QString());
    row->addWidget(m_panels[0], 1);
    return tab;
}

QWidget *MaterialsLibraryWidget::buildStylePanel()
{
    auto *panel = new GlassCard;
    panel->setObjectName(u"stylePanel"_s);
    panel->setFixedWidth(200);
    panel->setContentsMargins(12, 14, 12, 12);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new PlainLabel(u"风格分类"_s);
    ui::setRole(title, "heading"_L1);
    header->addWidget(title, 1);
    auto *add = spaceparts::headerIconButton(Glyph::plus, ui::themeColors().primary, u"添加风格"_s, "addStyle");
    connect(add, &QToolButton::clicked, this, [this] { startDetached(_showAddStyleDialog()); });
    header->addWidget(add);
    column->addLayout(header);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"styleScroll"_s);
    scroll->setAccessibleName(u"风格分类"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_styleList = new QWidget;
    m_styleRows = new QVBoxLayout(m_styleList);
    m_styleRows->setContentsMargins(0, 0, 0, 0);
    m_styleRows->setSpacing(6);
    m_styleRows->addStretch(1);
    scroll->setWidget(m_styleList);
    m_styleList->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return panel;
}

MaterialsLibraryWidget::Material MaterialsLibraryWidget::make(MaterialRecord record)
{
    return {m_nextUid++, std::move(record)};
}

void MaterialsLibraryWidget::_loadMaterials()
{
    Preferences &prefs = m_app.preferences();
    bool complete = true;
    // Each key on its own: one that cannot be read does not hide the others, and is written again
    // only once its stored value is kept aside.
    for (int key = 0; key < 3; ++key) {
        const Setting<QString> &setting = settingOf(key);
        try {
            const std::optional<QString> text = setting.stored(prefs);
            if (!text)
                continue;
            if (key == 0) {
                QList<StyleList> styles;
                for (StyleMaterials &s : parseCharacterMaterials(*text)) {
                    StyleList list{s.styleId, {}};
                    for (MaterialRecord &r : s.materials)
                        list.materials.append(make(std::move(r)));
                    styles.append(std::move(list));
                }
                _characterMaterials = std::move(styles);
            } else {
                QList<Material> list;
                for (MaterialRecord &r : parseMaterialList(*text))
                    list.append(make(std::move(r)));
                (key == 1 ? _sceneMaterials : _propMaterials) = std::move(list);
            }
        } catch (...) {
            complete = false;
            m_writable[size_t(key)] = !UnreadableStoreBackup::preserve(prefs, setting.name()).isEmpty();
            m_app.log().error(u"加载素材库失败"_s, errorText(std::current_exception()));
        }
    }
    render();
    if (complete)
        m_app.log().info(u"素材库加载完成"_s);
}

bool MaterialsLibraryWidget::SaveReport::complete() const
{
    return std::all_of(failures.begin(), failures.end(), [](const QString &f) { return f.isEmpty(); });
}

QString MaterialsLibraryWidget::SaveReport::failureText() const
{
    QStringList parts;
    for (int key = 0; key < 3; ++key)
        if (!failures[size_t(key)].isEmpty())
            parts << settingOf(key).name() + u": "_s + failures[size_t(key)];
    return parts.join(u"; "_s);
}

QCoro::Task<MaterialsLibraryWidget::SaveReport> MaterialsLibraryWidget::_saveMaterials(bool announce)
{
    QPointer<MaterialsLibraryWidget> self(this);
    QPointer<Preferences> prefs(&m_app.preferences());
    QPointer<LogService> log(&m_app.log());
    // Rendered now: the lists may change while the writes run.
    QList<StyleMaterials> styles;
    for (const StyleList &s : std::as_const(_characterMaterials)) {
        StyleMaterials out{s.styleId, {}};
        for (const Material &m : s.materials)
            out.materials.append(m.record);
        styles.append(std::move(out));
    }
    const auto records = [](const QList<Material> &list) {
        QList<MaterialRecord> out;
        for (const Material &m : list)
            out.append(m.record);
        return out;
    };
    const QString texts[] = {dumpCharacterMaterials(styles), dumpMaterialList(records(_sceneMaterials)),
                             dumpMaterialList(records(_propMaterials))};
    const std::array<bool, 3> writable = m_writable;
    // Each list on its own: one that fails neither stops nor spoils the others.
    SaveReport report;
    for (int key = 0; key < 3; ++key) {
        const Setting<QString> &setting = settingOf(key);
        QString &failure = report.failures[size_t(key)];
        if (!writable[size_t(key)]) {
            failure = u"无法读取，未写入"_s;
            continue;
        }
        if (!prefs) {
            failure = u"存储已关闭"_s;
            continue;
        }
        try {
            co_await setting.write(*prefs, texts[key]);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    if (!log)
        co_return report;
    if (report.complete()) {
        log->info(u"素材库保存成功"_s);
        if (self && announce)
            Toast::show(self, u"素材保存成功!"_s, ToastColor::primary);
    } else {
        log->error(u"保存素材库失败"_s, report.failureText());
        if (self && announce)
            Toast::show(self, u"保存素材库失败: "_s + report.failureText(), ToastColor::accent);
    }
    co_return report;
}

QString MaterialsLibraryWidget::selectedStyleId() const
{
    const QList<AnimeStyle> &styles = m_app.styles().styles();
    if (_selectedStyleIndex < 0 || _selectedStyleIndex >= styles.size())
        return {};
    return styles[_selectedStyleIndex].id;
}

QList<MaterialsLibraryWidget::Material> *MaterialsLibraryWidget::selectedCharacterList(bool create)
{
    const QString id = selectedStyleId();
    if (id.isEmpty() && m_app.styles().styles().isEmpty())
        return nullptr;
    for (StyleList &s : _characterMaterials)
        if (s.styleId == id)
            return &s.materials;
    if (!create)
        return nullptr;
    _characterMaterials.append({id, {}});
    return &_characterMaterials.last().materials;
}

QList<MaterialsLibraryWidget::Material> MaterialsLibraryWidget::materialsOf(Kind kind) const
{
    switch (kind) {
    case Kind::character: {
        const QString id = selectedStyleId();
        for (const StyleList &s : _characterMaterials)
            if (s.styleId == id)
                return s.materials;
        return {};
    }
    case Kind::scene:
        return _sceneMaterials;
    case Kind::prop:
        return _propMaterials;
    }
    return {};
}

int MaterialsLibraryWidget::keyOf(quint64 uid) const
{
    const auto holds = [uid](const QList<Material> &list) {
        return std::any_of(list.begin(), list.end(), [uid](const Material &m) { return m.uid == uid; });
    };
    for (const StyleList &s : _characterMaterials)
        if (holds(s.materials))
            return 0;
    if (holds(_sceneMaterials))
        return 1;
    return holds(_propMaterials) ? 2 : -1;
}

MaterialsLibraryWidget::Material *MaterialsLibraryWidget::find(quint64 uid)
{
    for (StyleList &s : _characterMaterials)
        for (Material &m : s.materials)
            if (m.uid == uid)
                return &m;
    for (QList<Material> *list : {&_sceneMaterials, &_propMaterials})
        for (Material &m : *list)
            if (m.uid == uid)
                return &m;
    return nullptr;
}

void MaterialsLibraryWidget::render()
{
    const QList<AnimeStyle> &styles = m_app.styles().styles();
    if (_selectedStyleIndex >= styles.size())
        _selectedStyleIndex = 0;
    renderStyles();
    m_panels[0]->setTitle(styles.isEmpty() ? u"素材"_s : styles[_selectedStyleIndex].name + u"素材"_s);
    renderGrid(m_panels[0], materialsOf(Kind::character));
    renderGrid(m_panels[1], _sceneMaterials);
    renderGrid(m_panels[2], _propMaterials);
}

void MaterialsLibraryWidget::renderStyles()
{
    const QList<AnimeStyle> &styles = m_app.styles().styles();
    if (m_styleRowsFor != styles.size()) {
        m_styleRowsFor = int(styles.size());
        while (m_styleRows->count() > 1) {
            QLayoutItem *item = m_styleRows->takeAt(0);
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < styles.size(); ++i) {
            auto *row = new StyleRow(styles[i]);
            connect(row, &QAbstractButton::toggled, this, [this, i](bool on) {
                const QList<AnimeStyle> &all = m_app.styles().styles();
                if (on == (i == _selectedStyleIndex) || i >= all.size())
                    return;
                _selectedStyleIndex = i;
                render();
                m_app.log().action(u"选择风格"_s, all[i].name);
            });
            m_styleRows->insertWidget(i, row);
        }
    }
    for (int i = 0; i < m_styleRows->count() - 1; ++i)
        static_cast<QAbstractButton *>(m_styleRows->itemAt(i)->widget())->setChecked(i == _selectedStyleIndex);
}

void MaterialsLibraryWidget::renderGrid(MaterialGridPanel *panel, const QList<Material> &materials)
{
    panel->setCount(materials.size());
    MaterialUploads &uploads = MaterialUploads::instance();
    panel->grid->sync<MaterialCard>(
        materials, [](const Material &m) { return QString::number(m.uid); }, [](MaterialCard *) {},
        [this, &uploads](MaterialCard *card, const Material &m) {
            card->setMaterial(m.record, uploads.isUploading(spaces::materialUploadKey(m.record)));
            const quint64 uid = m.uid;
            card->onDelete = [this, uid] { startDetached(_deleteMaterial(uid)); };
            card->onUpload = [this, uid] { startDetached(_uploadMaterial(uid)); };
            card->onCopy = [this, uid] {
                if (Material *found = find(uid))
                    copyName(found->record);
            };
            card->onView = [this, uid] {
                if (Material *found = find(uid))
                    showImageViewer(this, ViewerImage{memberOf(found->record, "path").value_or(QString()), {}});
            };
        });
}

void MaterialsLibraryWidget::copyName(const MaterialRecord &record)
{
    const QString name = spaces::materialName(record);
    m_app.desktop().setClipboardText(name);
    Toast::show(this, u"已复制: "_s + name, ToastColor::primary, kCopiedToast);
    m_app.log().action(u"复制素材名称"_s, name);
}

QCoro::Task<> MaterialsLibraryWidget::_showAddMaterialDialog(Kind kind)
{
    QPointer<MaterialsLibraryWidget> self(this);
    QPointer<AddMaterialDialog> dialog = new AddMaterialDialog(this, m_app, kind, _selectedStyleIndex);
    const int result = co_await awaitDialog(dialog.data());
    ORV_GUARD(self);
    if (!dialog)
        co_return;
    const QString name = dialog->name();
    const QString path = dialog->path();
    const int styleIndex = dialog->styleIndex();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    MaterialRecord record = Json::object();
    record["name"] = toStd(name);
    record["path"] = toStd(path);
    if (kind == Kind::character) {
        const QList<AnimeStyle> &styles = m_app.styles().styles();
        if (styleIndex < 0 || styleIndex >= styles.size())
            co_return;
        const QString id = styles[styleIndex].id;
        QList<Material> *list = nullptr;
        for (StyleList &s : _characterMaterials)
            if (s.styleId == id)
                list = &s.materials;
        if (!list) {
            _characterMaterials.append({id, {}});
            list = &_characterMaterials.last().materials;
        }
        list->append(make(std::move(record)));
    } else {
        (kind == Kind::scene ? _sceneMaterials : _propMaterials).append(make(std::move(record)));
    }
    render();
    m_app.log().action(u"添加素材"_s, name);
}

QCoro::Task<> MaterialsLibraryWidget::_showAddStyleDialog()
{
    QPointer<MaterialsLibraryWidget> self(this);
    QPointer<AddStyleDialog> dialog = new AddStyleDialog(this);
    const int result = co_await awaitDialog(dialog.data());
    ORV_GUARD(self);
    if (!dialog)
        co_return;
    const AnimeStyle style = dialog->style();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    m_app.styles().addStyle(style);
    m_app.log().action(u"添加风格"_s, style.name);
    render();
    Toast::show(this, u"风格添加成功!"_s, ToastColor::primary);
}

QCoro::Task<> MaterialsLibraryWidget::_deleteMaterial(quint64 uid)
{
    Material *m = find(uid);
    if (!m)
        co_return;
    const QString name = memberOf(m->record, "name").value_or(QString());
    QPointer<MaterialsLibraryWidget> self(this);
    const bool yes = co_await confirm(this, u"确认删除"_s, u"确定要删除素材\""_s + name + u"\"吗？\n此操作无法撤销。"_s,
                                      u"删除"_s, ConfirmOptions{QLatin1StringView("destructive"), Glyph::warning});
    ORV_GUARD(self);
    if (!yes)
        co_return;
    // That very entry, from the one list that holds it, and where it was.
    std::optional<std::pair<Place, Material>> taken;
    const auto take = [&](QList<Material> &list, int key, const QString &styleId) {
        const auto at = std::find_if(list.begin(), list.end(), [uid](const Material &x) { return x.uid == uid; });
        if (taken || at == list.end())
            return;
        const qsizetype index = at - list.begin();
        taken.emplace(Place{key, styleId, index}, list.takeAt(index));
    };
    if (QList<Material> *list = selectedCharacterList(false))
        take(*list, 0, selectedStyleId());
    take(_sceneMaterials, 1, {});
    take(_propMaterials, 2, {});
    if (!taken)
        co_return;
    render();
    QPointer<LogService> log(&m_app.log());
    const SaveReport report = co_await _saveMaterials(false);
    const QString failure = report.failures[size_t(taken->first.key)];
    if (failure.isEmpty() && log)
        log->action(u"删除素材"_s, name.isEmpty() ? u"未命名"_s : name);
    ORV_GUARD(self);
    if (failure.isEmpty()) {
        Toast::show(this, u"素材已删除"_s, ToastColor::primary);
        co_return;
    }
    // The store still holds it: so does the page.
    restore(taken->first, std::move(taken->second));
    render();
    Toast::show(this, u"删除失败: "_s + failure, ToastColor::accent, kFailureToast);
}

void MaterialsLibraryWidget::restore(const Place &place, Material material)
{
    QList<Material> *list = place.key == 1 ? &_sceneMaterials : place.key == 2 ? &_propMaterials : nullptr;
    if (place.key == 0) {
        for (StyleList &s : _characterMaterials)
            if (s.styleId == place.styleId)
                list = &s.materials;
        if (!list) {
            _characterMaterials.append({place.styleId, {}});
            list = &_characterMaterials.last().materials;
        }
    }
    list->insert(std::min(place.index, list->size()), std::move(material));
}

QCoro::Task<> MaterialsLibraryWidget::_uploadMaterial(quint64 uid)
{
    Material *m = find(uid);
    if (!m)
        co_return;
    const std::optional<QString> path = memberOf(m->record, "path");
    if (!path || path->isEmpty()) {
        Toast::show(this, u"素材文件不存在"_s, ToastColor::accent);
        co_return;
    }
    const QString key = spaces::materialUploadKey(m->record);
    MaterialUploads &uploads = MaterialUploads::instance();
    if (!uploads.begin(key))
        co_return; // renders through the tracker's change
    const std::optional<QString> nameAtUpload = memberOf(m->record, "name");
    const QString name = spaces::materialName(m->record);
    QPointer<MaterialsLibraryWidget> self(this);
    QPointer<LogService> log(&m_app.log());
    QPointer<Preferences> prefs(&m_app.preferences());
    log->action(u"开始上传素材"_s, name);
    ApiService api = m_app.apiConfig().createApiService();

    QString failure;
    QString id;
    QString newName;
    try {
        const UploadCharacterResponse answer = co_await api.uploadCharacter(*path, name);
        id = answer.id;
        newName = spaces::registeredMaterialName(answer.username.isEmpty() ? name : answer.username);
        // Without an id nothing is registered that a prompt could name.
        if (id.isEmpty())
            failure = u"未返回角色ID"_s;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure.isEmpty()) {
        Material *held = self ? self->find(uid) : nullptr;
        if (held) {
            const int list = self->keyOf(uid);
            setRegistration(held->record, id, newName);
            self->render();
            const SaveReport report = co_await self->_saveMaterials(false);
            if (!report.failures[size_t(list)].isEmpty())
                failure = u"素材保存失败: "_s + report.failures[size_t(list)];
        } else {
            co_await storeLateRegistration(prefs, *path, nameAtUpload, id, newName);
            uploads.announce(*path, nameAtUpload.value_or(QString()), id, newName);
        }
    }
    uploads.end(key);
    if (!log)
        co_return;
    if (!failure.isEmpty()) {
        log->error(u"上传素材失败"_s, failure);
        if (self)
            Toast::show(self, u"上传失败: "_s + failure, ToastColor::accent, kFailureToast);
        co_return;
    }
    log->info(u"素材上传成功"_s, u"角色ID: "_s + id + u", 名称: "_s + newName);
    if (self)
        Toast::show(self, u"上传成功！角色名称已更新为: "_s + newName, ToastColor::primary, kUploadedToast);
}

void MaterialsLibraryWidget::applyRegistration(const QString &path, const QString &nameAtUpload, const QString &id,
                                               const QString &name)
{
    // A page opened while an earlier page's upload ran: its copy of the record learns the answer.
    const std::optional<QString> wanted = nameAtUpload.isEmpty() ? std::nullopt : std::optional(nameAtUpload);
    bool changed = false;
    const auto apply = [&](QList<Material> &list) {
        for (Material &m : list) {
            if (isUploadOf(m.record, path, wanted)) {
                setRegistration(m.record, id, name);
                changed = true;
                return true;
            }
        }
        return false;
    };
    bool done = false;
    for (StyleList &s : _characterMaterials)
        if (!done)
            done = apply(s.materials);
    if (!done && !apply(_sceneMaterials))
        apply(_propMaterials);
    if (changed)
        render();
}

} // namespace orv
