/*
 * Shows the materials library as three stacked pages of cards and turns clicks into requests to
 * it. Buttons and cards start detached coroutines, which ask the library to add, save, upload or
 * remove. Its changed signal comes back through m_refresh to render(), which redraws the style
 * list and all three grids from the library's present state. The page opens the library in its
 * constructor and closes it in its destructor. Materials are passed around by uid, since a pointer
 * from find() may not outlast a wait.
 */
#include "views/spaces/materials_library_widget.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "services/app/log_service.h"
#include "services/app/style_manager.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/glass_card.h"
#include "views/kit/image_viewer.h"
#include "views/kit/notice_toast.h"
#include "views/kit/toast.h"
#include "views/spaces/add_material_dialog.h"
#include "views/spaces/add_style_dialog.h"
#include "views/spaces/material_card.h"
#include "views/spaces/material_grid_panel.h"
#include "views/spaces/space_parts.h"
#include "views/spaces/space_tab.h"
#include "views/spaces/style_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

constexpr std::chrono::milliseconds kCopiedToast{2000};

} // namespace

MaterialsLibraryWidget::MaterialsLibraryWidget(AppContext &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_library(app.materials()), m_refresh([this] { render(); })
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
    // Runs after all three panels exist; the first one is made inside _buildCharacterTab().
    for (MaterialGridPanel *panel : m_panels) {
        const Kind kind = panel->kind();
        connect(panel->add, &QPushButton::clicked, this, [this, kind] { startDetached(_showAddMaterialDialog(kind)); });
        // The small coroutine awaits the save and drops its report. It takes the task as a
        // parameter and captures nothing: parameters live in the coroutine's frame, while captures
        // would go with the temporary lambda.
        connect(panel->save, &QPushButton::clicked, this, [this] {
            startDetached([](QCoro::Task<MaterialsLibrary::SaveReport> save) -> QCoro::Task<> {
                co_await std::move(save);
            }(m_library.save(true)));
        });
    }
    // Both signals are connected before open(), so whatever it reports reaches this page.
    connect(&m_library, &MaterialsLibrary::changed, &m_refresh, &RefreshCoalescer::request);
    connect(&m_library, &MaterialsLibrary::notice, this, [this](const Notice &notice) {
        // The state the message tells of shows with it.
        render();
        showNotice(this, notice);
    });

    m_app.log().action(u"进入素材库"_s);
    m_library.open();
    render();
}

MaterialsLibraryWidget::~MaterialsLibraryWidget()
{
    // What was not saved goes with the page.
    m_library.close();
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
    const char *names[] = {"characterTab", "sceneTab", "propTab"};
    for (int i = 0; i < 3; ++i) {
        const spaceparts::MaterialKindTab &kind = spaceparts::materialKindTabs()[i];
        auto *tab = new SpaceTab(kind.glyph, kind.label(), true);
        tab->setObjectName(QLatin1String(names[i]));
        // Checked before the connection is made: the handler reads currentTab(), and m_pages is
        // created only after the tab bar.
        tab->setChecked(i == 0);
        connect(tab, &QAbstractButton::toggled, this, [this, i](bool on) {
            // Ends the loop between tab and page. setCurrentTab(2) switches the page first and
            // then checks the tab; the toggled signal that follows finds page 2 already current
            // and does nothing.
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

// The page has to change before the tab is checked, as the tab's handler compares itself with the
// current page. The index is not tested and must be 0 to 2.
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
    m_stylePanel = new StylePanel;
    m_stylePanel->onAdd = [this] { startDetached(_showAddStyleDialog()); };
    m_stylePanel->onChosen = [this](int index) { chooseStyle(index); };
    row->addWidget(m_stylePanel);
    // Has no title yet, because that depends on the selected style; render() sets it.
    m_panels[0] = new MaterialGridPanel(Kind::character, QString());
    row->addWidget(m_panels[0], 1);
    return tab;
}

QString MaterialsLibraryWidget::selectedStyleId() const
{
    const QList<AnimeStyle> &styles = m_app.styles().styles();
    // With no styles at all the index is still 0, so this test also covers the empty list and
    // gives an empty id.
    if (_selectedStyleIndex < 0 || _selectedStyleIndex >= styles.size())
        return {};
    return styles[_selectedStyleIndex].id;
}

QList<MaterialsLibraryWidget::Material> MaterialsLibraryWidget::materialsOf(Kind kind) const
{
    return m_library.materials(kind, kind == Kind::character ? selectedStyleId() : QString());
}

// The index is put right first, since the style panel, the title and selectedStyleId() all use it.
// If index 4 is selected and only 3 styles are left, the selection goes back to 0. With no styles
// it is 0 as well but points at nothing, so the title needs its own test for an empty list.
void MaterialsLibraryWidget::render()
{
    const QList<AnimeStyle> &styles = m_app.styles().styles();
    if (_selectedStyleIndex >= styles.size())
        _selectedStyleIndex = 0;
    m_stylePanel->render(styles, _selectedStyleIndex);
    m_panels[0]->setTitle(styles.isEmpty() ? u"素材"_s : styles[_selectedStyleIndex].name + u"素材"_s);
    renderGrid(m_panels[0], materialsOf(Kind::character));
    renderGrid(m_panels[1], materialsOf(Kind::scene));
    renderGrid(m_panels[2], materialsOf(Kind::prop));
}

// Cards are matched to materials by uid, not by position, so a card's actions keep to their
// material when others are added or removed. The actions look the material up at the click and do
// nothing when it is gone.
void MaterialsLibraryWidget::renderGrid(MaterialGridPanel *panel, const QList<Material> &materials)
{
    panel->setCount(materials.size());
    panel->grid->sync<MaterialCard>(
        materials, [](const Material &m) { return QString::number(m.uid); },
        [this](MaterialCard *card) {
            // A card is one material's for its life: its actions name it by identity.
            card->onDelete = [this, card] { startDetached(_deleteMaterial(card->uid())); };
            // A QCoro task runs at once up to its first wait, so this render shows what upload()
            // has changed by then, such as the card's uploading state.
            card->onUpload = [this, card] {
                startDetached(m_library.upload(card->uid()));
                render();
            };
            card->onCopy = [this, card] {
                if (const Material *found = m_library.find(card->uid()))
                    copyName(found->record);
            };
            card->onView = [this, card] {
                if (const Material *found = m_library.find(card->uid()))
                    showImageViewer(this, m_app.pictures(), m_app.desktop(),
                                    ViewerImage{textMember(found->record, "path").value_or(QString()), {}});
            };
        },
        [this](MaterialCard *card, const Material &m) {
            card->setMaterial(m.uid, m.record, m_library.isUploading(m.record));
        },
        m_app.pictures());
}

void MaterialsLibraryWidget::chooseStyle(int index)
{
    const QList<AnimeStyle> &styles = m_app.styles().styles();
    // The list may be shorter by now than the one the panel was drawn from; a position past its
    // end is ignored.
    if (index >= styles.size())
        return;
    _selectedStyleIndex = index;
    render();
    m_app.log().action(u"选择风格"_s, styles[index].name);
}

void MaterialsLibraryWidget::copyName(const MaterialRecord &record)
{
    const QString name = materialName(record);
    m_app.desktop().setClipboardText(name);
    Toast::show(this, u"已复制: "_s + name, ToastColor::primary, kCopiedToast);
    m_app.log().action(u"复制素材名称"_s, name);
}

// The page and the dialog can both be destroyed while the dialog is open, hence the two QPointers:
// self is checked before any member is used, dialog before it is read.
QCoro::Task<> MaterialsLibraryWidget::_showAddMaterialDialog(Kind kind)
{
    QPointer<MaterialsLibraryWidget> self(this);
    QPointer<AddMaterialDialog> dialog = new AddMaterialDialog(this, m_app, kind, _selectedStyleIndex);
    const int result = co_await awaitDialog(dialog.data());
    ORV_GUARD(self);
    if (!dialog)
        co_return;
    // The answers are read before the result is looked at, so that the dialog is disposed of in
    // one place for accept and cancel alike.
    const QString name = dialog->name();
    const QString path = dialog->path();
    const int styleIndex = dialog->styleIndex();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    MaterialRecord record = Json::object();
    record["name"] = toStd(name);
    record["path"] = toStd(path);
    QString styleId;
    if (kind == Kind::character) {
        const QList<AnimeStyle> &styles = m_app.styles().styles();
        // The styles are read again after the wait, and an index that no longer fits adds nothing.
        // Scenes and props skip this and keep an empty style id.
        if (styleIndex < 0 || styleIndex >= styles.size())
            co_return;
        styleId = styles[styleIndex].id;
    }
    m_library.add(kind, styleId, std::move(record));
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
    // Called directly, because this page listens to the library's signals and not to the style
    // manager. The selection stays where it was; the new style is only listed.
    render();
    Toast::show(this, u"风格添加成功!"_s, ToastColor::primary);
}

QCoro::Task<> MaterialsLibraryWidget::_deleteMaterial(quint64 uid)
{
    const Material *material = m_library.find(uid);
    if (!material)
        co_return;
    // Copied out before the wait: the library may change while the question is open and leave the
    // pointer dangling. After the wait only the uid is used.
    const QString name = textMember(material->record, "name").value_or(QString());
    QPointer<MaterialsLibraryWidget> self(this);
    const bool yes = co_await confirm(this, u"确认删除"_s, u"确定要删除素材\""_s + name + u"\"吗？\n此操作无法撤销。"_s,
                                      u"删除"_s, ConfirmOptions{QLatin1StringView("destructive"), Glyph::warning});
    ORV_GUARD(self);
    if (yes)
        startDetached(m_library.remove(uid));
}

} // namespace orv
