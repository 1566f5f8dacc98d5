/*
 * Builds the settings page for the three model roles, one tab each, and saves them together. Each
 * role has a RoleView that holds both its chosen values and its controls; a null key field there
 * means that the role's page is not built yet. Values go from the configuration into the
 * RoleViews, from there into the controls through the render functions, and on saving back into
 * the configuration and the provider manager. A provider switch reaches the configuration at once,
 * the other fields only on saving. Pages are built late, so code that touches a role's controls
 * calls ensureBuilt or checks the key field first.
 */
#include "views/settings/api_settings_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_manager.h"
#include "views/kit/busy_button.h"
#include "views/kit/glass_card.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// The fixed texts and icons of one role. The Chinese strings are UTF-8 and have to go through
// QString::fromUtf8.
struct RoleText {
    // Prefix of the object names and part of the log lines; read as Latin-1, so it has to stay
    // plain ASCII.
    const char *key;   // "llm"
    const char *label; // in messages
    const char *tab;
    Glyph tabIcon;
    const char *cardTitle;
    Glyph cardIcon;
    const char *providerLabel;
    const char *urlHint;
};

const RoleText &textOf(ApiRole role)
{
    // Indexed by the enum value: the rows must stay in the order of ApiRole.
    static const RoleText table[] = {
        {"llm", "LLM", "LLM 模型", Glyph::chatBubble, "大语言模型配置", Glyph::brain, "LLM API 服务商",
         "https://api.openai.com/v1"},
        {"image", "图片", "图片模型", Glyph::image, "图片生成模型配置", Glyph::camera, "图片 API 服务商",
         "https://api.openai.com/v1"},
        {"video", "视频", "视频模型", Glyph::film, "视频生成模型配置", Glyph::videoCamera, "视频 API 服务商",
         "https://your-video-api.example.com/v1"},
    };
    return table[int(role)];
}

// The llm colour is fixed, the other two follow the theme at the time of the call. Video leaves
// the switch for the final return, so no path ends without a colour.
QColor roleColor(ApiRole role)
{
    const AnimeColorScheme s = ui::themeColors();
    switch (role) {
    case ApiRole::llm:
        return QColor(0x66, 0x7E, 0xEA);
    case ApiRole::image:
        return s.accent;
    case ApiRole::video:
        break;
    }
    return s.secondary;
}

// Object name of a role's control: the image role with "ApiKey" gives "imageApiKey".
QString name(ApiRole role, const char *part)
{
    return QLatin1String(textOf(role).key) + QLatin1String(part);
}

// A row's mark keeps its colour on the highlighted row (the style would tint it towards the
// highlight, where a mark in the highlight's own colour disappears).
void addMark(QIcon &icon, const QPixmap &pixmap)
{
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
}

// The mark of the chosen row: a filled circle in its colour with a white tick.
QIcon chosenMark(const QColor &color, int size)
{
    QIcon icon;
    // One pixmap for ordinary screens and one for double density. The coordinates stay logical, as
    // the painter follows the pixmap's device pixel ratio: at size 18 the circle runs from 1.5 to
    // 16.5 and the tick's pen is 2 wide in both.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
        p.setPen(QPen(Qt::white, size / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // At size 18 the tick goes from (5.4, 9.36) down to (7.92, 11.88) and up to (12.6, 6.66);
        // y grows downwards.
        p.drawPolyline(QPolygonF{{size * 0.3, size * 0.52}, {size * 0.44, size * 0.66}, {size * 0.7, size * 0.37}});
        // Painting has to end before the icon takes its copy of the pixmap.
        p.end();
        addMark(icon, pixmap);
    }
    return icon;
}

// The mark of a row that is not chosen.
QIcon emptyCircle(const QColor &color, int size)
{
    // A single pixmap at double density: size 18 gives 36 by 36 device pixels, with a ring from 2
    // to 16 in logical units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    p.end();
    QIcon icon;
    addMark(icon, pixmap);
    return icon;
}

QLabel *iconLabel(Glyph glyph, const QColor &color, int size)
{
    auto *label = new QLabel;
    // Rendered once, at the highest pixel ratio among the screens; the fixed size keeps a layout
    // from stretching the label.
    label->setPixmap(glyphPixmap(glyph, color, size, qApp->devicePixelRatio()));
    label->setFixedSize(size, size);
    return label;
}

PlainLabel *fieldLabel(const QString &text)
{
    auto *label = new PlainLabel(text);
    ui::setRole(label, QLatin1StringView("heading"));
    return label;
}

// The configuration has a separate setter for each role; this picks the one that belongs to the
// role.
void setProviderOf(ApiConfigManager &config, ApiRole role, const QString &id)
{
    switch (role) {
    case ApiRole::llm:
        config.setLlmProvider(id);
        return;
    case ApiRole::image:
        config.setImageProvider(id);
        return;
    case ApiRole::video:
        config.setVideoProvider(id);
        return;
    }
}

} // namespace

// The models offered for a role, in display order. The first one is also the default when the
// configuration names no model, so a list must not be empty and moving its first entry changes
// that default: gpt-4o for llm, sora-1.0-turbo for video.
QStringList ApiSettingsPanel::modelsOf(ApiRole role)
{
    switch (role) {
    case ApiRole::llm:
        return {QStringLiteral("gpt-4o"),
                QStringLiteral("gpt-4o-mini"),
                QStringLiteral("gpt-4-turbo"),
                QStringLiteral("gpt-4"),
                QStringLiteral("gpt-3.5-turbo"),
                QStringLiteral("claude-3-5-sonnet-20241022"),
                QStringLiteral("claude-3-5-haiku-20241022"),
                QStringLiteral("deepseek-chat"),
                QStringLiteral("deepseek-coder"),
                QStringLiteral("deepseek-reasoner"),
                QStringLiteral("gemini-2.0-flash-exp"),
                QStringLiteral("gemini-1.5-pro"),
                QStringLiteral("gemini-1.5-flash"),
                QStringLiteral("qwen-plus"),
                QStringLiteral("qwen-turbo"),
                QStringLiteral("qwen-max"),
                QStringLiteral("glm-4"),
                QStringLiteral("glm-4-flash")};
    case ApiRole::image:
        // The same list the configuration accepts when it loads.
        return GeeknowImageModels::availableModels();
    case ApiRole::video:
        break;
    }
    return {QStringLiteral("sora-1.0-turbo"), QStringLiteral("sora-2"),   QStringLiteral("veo_3_1"),
            QStringLiteral("veo_3_1-fast"),   QStringLiteral("kling-v1"), QStringLiteral("kling-v1-5"),
            QStringLiteral("gen-3-alpha"),    QStringLiteral("pika-1.0"), QStringLiteral("dream-machine")};
}

// The mark for unchosen rows is made in the initialiser list because the llm page, built in the
// body, already puts it on its rows. Loading comes last, as it writes into the controls that exist
// by then.
ApiSettingsPanel::ApiSettingsPanel(AppContext &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_notChosen(emptyCircle(QColor(255, 255, 255, 140), 18))
{
    setObjectName(QStringLiteral("apiSettingsPanel"));
    const AnimeColorScheme colors = m_app.theme().colors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(Glyph::api, colors.primary, 26));
    auto *title = new PlainLabel(QStringLiteral("API 设置"));
    title->setObjectName(QStringLiteral("apiSettingsTitle"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    header->addWidget(title, 1);
    m_save = new BusyButton(QStringLiteral("保存配置"));
    m_save->setObjectName(QStringLiteral("saveApiConfig"));
    m_save->setAccessibleName(QStringLiteral("保存配置"));
    m_save->setIcon(glyphIcon(Glyph::save, Qt::white, 18));
    connect(m_save, &QPushButton::clicked, this, [this] {
        // A press during a running save is ignored, so two saves from this button do not overlap.
        if (!m_save->isBusy())
            startDetached(_saveConfig());
    });
    header->addWidget(m_save);
    column->addLayout(header);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("apiRoleTabs"));
    m_tabs->setAccessibleName(QStringLiteral("模型类型"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_pages = new QStackedWidget;
    // Only the shown tab is made now: every widget costs several times more under the application
    // style sheet, and the other two are not seen before the first frame.
    for (ApiRole role : kApiRoles) {
        const RoleText &t = textOf(role);
        m_tabs->addTab(glyphIcon(t.tabIcon, roleColor(role), 18), QString::fromUtf8(t.tab));
        // The tab index, the page index and int(role) have to agree, since the tab handler and
        // ensureBuilt use one for the other. The empty widget keeps the place of a page that is
        // built later.
        m_pages->addWidget(role == ApiRole::llm ? _buildRolePanel(role) : new QWidget);
    }
    // Connected only after the tabs are added: adding the first tab already makes it current and
    // emits this signal. The handler builds the page before showing it, so a click on a tab does
    // not end on an empty placeholder.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        ensureBuilt(kApiRoles[index]);
        m_pages->setCurrentIndex(index);
    });
    column->addWidget(m_tabs);
    column->addWidget(m_pages, 1);

    _loadAllConfigs();
}

QWidget *ApiSettingsPanel::_buildRolePanel(ApiRole role)
{
    const RoleText &t = textOf(role);
    const QColor color = roleColor(role);
    RoleView &v = view(role);
    const QColor primary = m_app.theme().colors().primary;
    // The provider's mark has the role's colour, the model's mark the theme's primary one. Both
    // are kept in the view rather than drawn on demand, because renderProviders recognises a mark
    // by its cache key.
    v.chosenProvider = chosenMark(color, 18);
    v.chosenModel = chosenMark(primary, 18);
    QColor tint = primary;
    tint.setAlphaF(0.22);
    v.chosenModelTint = QBrush(tint);

    auto *card = new GlassCard;
    card->setObjectName(name(role, "Card"));
    auto *body = new QVBoxLayout(card);
    body->setContentsMargins(20, 18, 20, 18);
    body->setSpacing(8);
    auto *cardHeader = new QHBoxLayout;
    cardHeader->addWidget(iconLabel(t.cardIcon, color, 24));
    auto *cardTitle = new PlainLabel(QString::fromUtf8(t.cardTitle));
    ui::setRole(cardTitle, QLatin1StringView("dialogTitle"));
    cardHeader->addWidget(cardTitle, 1);
    body->addLayout(cardHeader);
    body->addSpacing(6);

    // Provider.
    auto *providerRow = new QHBoxLayout;
    providerRow->addWidget(iconLabel(Glyph::building, QColor(255, 255, 255, 170), 16));
    PlainLabel *providerLabel = fieldLabel(QString::fromUtf8(t.providerLabel));
    providerRow->addWidget(providerLabel, 1);
    body->addLayout(providerRow);
    v.providers = new QComboBox;
    v.providers->setObjectName(name(role, "Provider"));
    v.providers->setAccessibleName(QString::fromUtf8(t.providerLabel));
    // On Linux a screen reader takes a drop-down's name from its choice and its label from here.
    providerLabel->setBuddy(v.providers);
    v.providers->setIconSize(QSize(18, 18));
    for (const QString &id : ApiConfigManager::getSupportedProviders())
        v.providers->addItem(m_notChosen, ApiConfigManager::getProviderDisplayName(id), id);
    // The activated signal comes only from a choice by the user, so the setCurrentIndex call in
    // renderProviders does not lead back here.
    connect(v.providers, &QComboBox::activated, this, [this, role](int index) {
        const QString id = view(role).providers->itemData(index).toString();
        // Picking the provider already in use only refreshes the marks; it must not reset the base
        // URL or announce a switch.
        if (id == view(role).provider) {
            renderProviders(role);
            return;
        }
        _onProviderChanged(role, id);
    });
    body->addWidget(v.providers);
    body->addSpacing(6);

    // Key, shown as dots until the eye is pressed.
    body->addWidget(fieldLabel(QStringLiteral("API Key")));
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(6);
    v.key = new QLineEdit;
    v.key->setObjectName(name(role, "ApiKey"));
    v.key->setAccessibleName(QStringLiteral("API Key"));
    v.key->setPlaceholderText(QStringLiteral("输入 API Key"));
    v.key->setEchoMode(QLineEdit::Password);
    keyRow->addWidget(v.key, 1);
    v.eye = new QToolButton;
    v.eye->setObjectName(name(role, "ShowKey"));
    ui::setRole(v.eye, QLatin1StringView("iconButton"));
    v.eye->setIconSize(QSize(20, 20));
    // Only the flag changes here; renderKey derives the echo mode, the icon and the button's texts
    // from it.
    connect(v.eye, &QToolButton::clicked, this, [this, role] {
        view(role).showKey = !view(role).showKey;
        renderKey(role);
    });
    keyRow->addWidget(v.eye);
    body->addLayout(keyRow);
    body->addSpacing(6);

    body->addWidget(fieldLabel(QStringLiteral("Base URL")));
    v.baseUrl = new QLineEdit;
    v.baseUrl->setObjectName(name(role, "BaseUrl"));
    v.baseUrl->setAccessibleName(QStringLiteral("Base URL"));
    v.baseUrl->setPlaceholderText(QString::fromUtf8(t.urlHint));
    body->addWidget(v.baseUrl);
    body->addSpacing(6);

    // Model, from the role's list filtered by its own search text.
    body->addWidget(fieldLabel(QStringLiteral("选择模型")));
    v.searchField = new QLineEdit;
    v.searchField->setObjectName(name(role, "ModelSearch"));
    v.searchField->setAccessibleName(QStringLiteral("搜索模型"));
    v.searchField->setPlaceholderText(QStringLiteral("搜索模型..."));
    v.searchField->setClearButtonEnabled(true);
    // Qt's clear button has no text of its own; it is found by the name Qt gives its action.
    if (auto *clear = v.searchField->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(QStringLiteral("清除搜索"));
    QAction *magnifier =
        v.searchField->addAction(glyphIcon(Glyph::search, QColor(255, 255, 255, 150), 16), QLineEdit::LeadingPosition);
    // The action shows only an icon, so this text is what names it.
    magnifier->setText(QStringLiteral("搜索模型"));
    connect(v.searchField, &QLineEdit::textChanged, this, [this, role](const QString &text) {
        view(role).search = text;
        filterModels(role);
    });
    body->addWidget(v.searchField);
    v.models = new QListWidget;
    v.models->setObjectName(name(role, "ModelList"));
    v.models->setAccessibleName(QStringLiteral("模型列表"));
    v.models->setFixedHeight(180);
    v.models->setIconSize(QSize(18, 18));
    v.models->setSpacing(2);
    // The list's own selection is switched off; renderModels marks the chosen row by icon,
    // background and description instead, and clicks still arrive through itemClicked.
    v.models->setSelectionMode(QAbstractItemView::NoSelection);
    v.models->setFocusPolicy(Qt::NoFocus);
    // Every row is made once; the search only hides and shows them.
    for (const QString &model : modelsOf(role))
        new QListWidgetItem(m_notChosen, model, v.models);
    connect(v.models, &QListWidget::itemClicked, this, [this, role](QListWidgetItem *item) {
        // The row's text is the very model name that gets saved, so rows cannot show a prettier
        // label without storing the name elsewhere. The choice stays in the view until
        // _saveConfig.
        view(role).model = item->text();
        renderModels(role);
    });
    body->addWidget(v.models);
    v.current = new PlainLabel;
    v.current->setObjectName(name(role, "CurrentModel"));
    body->addWidget(v.current);

    auto *inner = new QWidget;
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 8, 8, 8);
    innerColumn->addWidget(card);
    // Keeps the card at the top when the area is taller than its content.
    innerColumn->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name(role, "Page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // It holds only controls, which Tab reaches (the area follows the focus): no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(inner);
    // These two come after setWidget, which turns the background fill of the inner widget on;
    // switching it off earlier would be undone.
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    return scroll;
}

// Copies the configuration of each role into its view and fills in defaults for an empty base URL
// or model. Key and URL are also kept as loaded values, because pages not built yet have no fields
// to hold them; ensureBuilt writes them in later.
void ApiSettingsPanel::_loadAllConfigs()
{
    const ApiConfigManager &config = m_app.apiConfig();
    for (ApiRole role : kApiRoles) {
        const RoleConfig &c = config.config(role);
        RoleView &v = view(role);
        v.provider = c.provider;
        v.loadedKey = c.apiKey;
        v.loadedBaseUrl = c.baseUrl.isEmpty() ? QString::fromLatin1(kGeeknowDefaultBaseUrl) : c.baseUrl;
        // A stored model that is not in the role's list is kept: no row gets the mark, but the
        // line below the list names it and a save writes it back.
        v.model = c.model.isEmpty() ? modelsOf(role).first() : c.model;
        if (v.key) {
            v.key->setText(v.loadedKey);
            v.baseUrl->setText(v.loadedBaseUrl);
        }
    }
    render();
    console::print(QStringLiteral("📋 [ApiSettingsPanel] 配置加载完成"));
    console::print(QStringLiteral("   - LLM Provider: ") + view(ApiRole::llm).provider);
    console::print(QStringLiteral("   - Image Provider: ") + view(ApiRole::image).provider);
    console::print(QStringLiteral("   - Video Provider: ") + view(ApiRole::video).provider);
}

// Roles without a page are passed over; ensureBuilt renders them when it makes their page.
void ApiSettingsPanel::render()
{
    for (ApiRole role : kApiRoles) {
        if (view(role).key)
            renderRole(role);
    }
}

// Replaces a role's placeholder with its real page, filled and rendered. Calling it again does
// nothing, which lets other methods call it freely before they touch the controls.
void ApiSettingsPanel::ensureBuilt(ApiRole role)
{
    RoleView &v = view(role);
    if (v.key)
        return;
    const int index = int(role);
    QWidget *placeholder = m_pages->widget(index);
    const int shown = m_pages->currentIndex();
    // The new page takes the placeholder's index and pushes the placeholder one further. If the
    // image placeholder at 1 is being shown, the insertion moves the current index to 2 and the
    // removal changes the current page again, so the remembered 1 is set at the end and now means
    // the new page.
    m_pages->insertWidget(index, _buildRolePanel(role));
    m_pages->removeWidget(placeholder);
    // removeWidget only takes the widget out of the stack and does not delete it.
    delete placeholder;
    m_pages->setCurrentIndex(shown);
    // Written here because renderRole leaves the texts of the key and URL fields alone.
    v.key->setText(v.loadedKey);
    v.baseUrl->setText(v.loadedBaseUrl);
    renderRole(role);
}

void ApiSettingsPanel::ensureAllBuilt()
{
    for (ApiRole role : kApiRoles)
        ensureBuilt(role);
}

// The zero timer lets this paint finish and builds the remaining pages from the event loop
// afterwards. Several paints may queue several calls, of which the later ones find the pages built
// and do nothing. With the panel as context, a call still pending is dropped when the panel is
// destroyed.
void ApiSettingsPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!view(ApiRole::image).key || !view(ApiRole::video).key)
        QTimer::singleShot(0, this, &ApiSettingsPanel::ensureAllBuilt);
}

// Brings a role's controls in line with its view. The page must exist, as the four functions use
// the controls without checking them.
void ApiSettingsPanel::renderRole(ApiRole role)
{
    renderProviders(role);
    renderKey(role);
    filterModels(role);
    renderModels(role);
}

void ApiSettingsPanel::renderProviders(ApiRole role)
{
    RoleView &v = view(role);
    const QColor dim(255, 255, 255, 140);
    for (int i = 0; i < v.providers->count(); ++i) {
        const bool current = v.providers->itemData(i).toString() == v.provider;
        const QIcon &mark = current ? v.chosenProvider : m_notChosen;
        // A row that already has the right mark is skipped. Copies of an icon share its cache key,
        // so the comparison holds for the marks kept in the view. The font is checked too because
        // each row starts with the unchosen mark and would otherwise be skipped before it ever got
        // its font and text colour.
        if (v.providers->itemData(i, Qt::FontRole).isValid() && v.providers->itemIcon(i).cacheKey() == mark.cacheKey())
            continue;
        QFont font = v.providers->font();
        font.setBold(current);
        v.providers->setItemIcon(i, mark);
        v.providers->setItemData(i, font, Qt::FontRole);
        v.providers->setItemData(i, current ? QColor(Qt::white) : dim, Qt::ForegroundRole);
    }
    // A provider that is not in the list gives -1 here, which leaves the drop-down without a
    // choice.
    v.providers->setCurrentIndex(v.providers->findData(v.provider));
}

void ApiSettingsPanel::renderKey(ApiRole role)
{
    RoleView &v = view(role);
    v.key->setEchoMode(v.showKey ? QLineEdit::Normal : QLineEdit::Password);
    const QString eyeText = v.showKey ? QStringLiteral("隐藏 API Key") : QStringLiteral("显示 API Key");
    // The tooltip doubles as the record of the state shown. It is empty on a new button, so the
    // first call sets the icon and the names.
    if (v.eye->toolTip() == eyeText)
        return;
    v.eye->setIcon(glyphIcon(v.showKey ? Glyph::eyeOff : Glyph::eye, QColor(255, 255, 255, 190), 20));
    v.eye->setToolTip(eyeText);
    v.eye->setAccessibleName(eyeText);
}

// Ignores case and matches anywhere in the name: "GPT-4o" leaves gpt-4o and gpt-4o-mini in the llm
// list. An empty search is contained in every name and shows all rows again. Hiding the chosen row
// does not change the choice.
void ApiSettingsPanel::filterModels(ApiRole role)
{
    RoleView &v = view(role);
    const QString needle = v.search.toLower();
    for (int i = 0; i < v.models->count(); ++i) {
        const bool hidden = !v.models->item(i)->text().toLower().contains(needle);
        if (v.models->isRowHidden(i) != hidden)
            v.models->setRowHidden(i, hidden);
    }
}

void ApiSettingsPanel::renderModels(ApiRole role)
{
    RoleView &v = view(role);
    for (int i = 0; i < v.models->count(); ++i) {
        QListWidgetItem *item = v.models->item(i);
        const bool current = item->text() == v.model;
        const QString mark = current ? QStringLiteral("当前选择") : QString();
        // The accessible description records whether a row is marked, so a click changes just the
        // old and the new row. A new row has no description and was made with the unchosen icon,
        // so it needs no work until it is chosen.
        if (item->data(Qt::AccessibleDescriptionRole).toString() == mark)
            continue;
        item->setIcon(current ? v.chosenModel : m_notChosen);
        item->setBackground(current ? v.chosenModelTint : QBrush());
        item->setData(Qt::AccessibleDescriptionRole, mark);
    }
    v.current->setText(QStringLiteral("当前选择: ") + v.model);
}

// Applies a switch of provider at once: view, drop-down and configuration, followed by a message
// and a log entry. The provider manager is not touched here; it follows on saving.
void ApiSettingsPanel::_onProviderChanged(ApiRole role, const QString &id)
{
    const RoleText &t = textOf(role);
    console::print(QStringLiteral("🔄 [ApiSettingsPanel] 切换 ") + QLatin1String(t.key) + QStringLiteral(" 供应商: ") +
                   id);
    // Needed for the base URL field below; it does nothing when the call comes from the drop-down
    // of a built page.
    ensureBuilt(role);
    RoleView &v = view(role);
    v.provider = id;
    // Only this provider brings its own URL; for another one the field keeps its text.
    if (id == QLatin1String("geeknow"))
        v.baseUrl->setText(QString::fromLatin1(kGeeknowDefaultBaseUrl));
    renderProviders(role);
    setProviderOf(m_app.apiConfig(), role, id);
    Toast::show(this,
                QString::fromUtf8(t.label) + QStringLiteral(" 服务已切换到 ") +
                    ApiConfigManager::getProviderDisplayName(id),
                ToastColor::secondary, std::chrono::seconds(2));
    m_app.log().info(QStringLiteral("供应商已切换"), QLatin1String(t.key) + QStringLiteral(" -> ") + id);
}

QCoro::Task<> ApiSettingsPanel::_saveConfig()
{
    // Keys and URLs are read from the fields below, so each page has to exist, even one whose tab
    // was never opened.
    ensureAllBuilt();
    // Takes the focus from a field of this panel before the values are read; focus elsewhere in
    // the application is left alone.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();

    // Gathers the gaps of all roles so that one message names them together, such as "图片 API Key,
    // 视频 Base URL". With a gap the save ends before the configuration is changed.
    QStringList missing;
    for (ApiRole role : kApiRoles) {
        const QString label = QString::fromUtf8(textOf(role).label);
        // Only a field with no character is missing: spaces are kept as typed.
        if (view(role).key->text().isEmpty())
            missing << label + QStringLiteral(" API Key");
        if (view(role).baseUrl->text().isEmpty())
            missing << label + QStringLiteral(" Base URL");
    }
    if (!missing.isEmpty()) {
        const QString names = missing.join(QStringLiteral(", "));
        m_app.log().warn(QStringLiteral("API配置不完整"), QStringLiteral("缺少: ") + names);
        Toast::show(this, QStringLiteral("以下配置缺失: ") + names, ToastColor::orange);
        co_return;
    }

    // Lives in the coroutine's frame, so updateApiManager can still read the values after the
    // wait, when the views may be gone.
    RoleConfig roles[3];
    ApiConfigManager &config = m_app.apiConfig();
    for (ApiRole role : kApiRoles) {
        const RoleView &v = view(role);
        roles[int(role)] = {v.provider, v.key->text(), v.baseUrl->text(), v.model};
        config.setConfig(role, roles[int(role)]);
    }
    // Both are taken before the suspension. The panel may be destroyed while the save runs, so
    // between co_await and the guard only locals are used, and the application is reached through
    // this pointer instead of m_app.
    QPointer<ApiSettingsPanel> self(this);
    AppContext *app = &m_app;
    m_save->setBusy(true);
    const SaveOutcome outcome = co_await config.saveConfig();
    if (outcome.ok)
        app->log().info(QStringLiteral("API配置已保存"));
    // Memory holds the new values even when the store refused them: announce them and let the
    // provider manager follow, so every service uses the same keys.
    app->apiConfig().notifyListeners();
    updateApiManager(*app, roles);
    // The steps above have to happen even if the panel has gone; the button and the messages below
    // need it alive.
    ORV_GUARD(self);
    m_save->setBusy(false);
    if (outcome.ok)
        Toast::show(this, QStringLiteral("API 配置已保存"), ToastColor::primary);
    else
        Toast::show(this, QStringLiteral("保存失败: ") + outcome.error, ToastColor::red);
}

// Hands the saved roles to the provider manager and prints the result. It takes the application as
// an argument and uses no member, because it can run after the panel is destroyed.
void ApiSettingsPanel::updateApiManager(AppContext &app, const RoleConfig (&roles)[3])
{
    console::print(QStringLiteral("🔄 [ApiSettingsPanel] 更新 ApiManager 配置"));
    const int count = app.apiManager().setUpRoles(roles, [](const ApiManager::RoleSetup &r) {
        // A role that fails is printed with its error and trace.
        if (!r.failure)
            return;
        console::print(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 更新 ApiManager 失败: ") + errorText(r.failure));
        console::print(QStringLiteral("📍 [Stack Trace]: ") + errorTrace(r.failure));
    });
    const QString summary = QStringLiteral("ApiManager 已更新 (%1/3 Providers)").arg(count);
    // Anything below three is reported as a warning: with two roles set up the line reads "(2/3
    // Providers)" and the list of providers is left out.
    if (count < 3) {
        console::print(QStringLiteral("⚠️ [ApiSettingsPanel] ") + summary);
        return;
    }
    console::print(QStringLiteral("✅ [ApiSettingsPanel] ") + summary);
    console::print(QStringLiteral("   - LLM: ") + roles[int(ApiRole::llm)].provider);
    console::print(QStringLiteral("   - Image: ") + roles[int(ApiRole::image)].provider);
    console::print(QStringLiteral("   - Video: ") + roles[int(ApiRole::video)].provider);
}

} // namespace orv
