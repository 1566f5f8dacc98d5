/*
 * Shows a menu on the left and the panel of the selected entry beside it. The table kEntries sets
 * the order, and one index runs through the table, the menu items and the buttons. A button
 * toggled by the user leads to select, which changes m_selected and has showPanel replace the
 * panel; markSelected then makes the checked states match m_selected again. Just one panel exists
 * at a time, so whatever a panel holds only in its members is lost when another entry is chosen.
 */
#include "views/settings/settings_page.h"

#include "context/app_context.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/settings/api_settings_panel.h"
#include "views/settings/prompt_settings_panel.h"
#include "views/settings/save_settings_panel.h"
#include "views/settings/style_settings_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// Used for the menu's fixed width and for the position of the dividing line, which must agree.
constexpr int kMenuWidth = 240;

// Gives every panel type a function of the same signature, because the address of a constructor
// cannot be stored in the table. The panel has no parent until showPanel adds it to the layout.
template <class Panel> QWidget *makePanel(AppContext &app)
{
    return new Panel(app);
}

// The entries in their order: the menu's and the panel each shows. Colours come from the theme
// when the page opens, or are fixed.
struct Entry {
    const char *objectName;
    Glyph icon;
    QString title;
    QString subtitle;
    // A pointer to member lets the constant table name a colour without having a scheme;
    // makeMenuItems reads it from the one it is given.
    QColor AnimeColorScheme::*themeColor; // none: `color`
    QColor color;
    QWidget *(*make)(AppContext &);
};
// The position of an entry is the index that select and _buildContent take, so moving an entry
// moves its button and its panel together.
const Entry kEntries[] = {
    {"settingsEntryApi",
     Glyph::api,
     QStringLiteral("API 设置"),
     QStringLiteral("配置模型接口"),
     &AnimeColorScheme::primary,
     {},
     &makePanel<ApiSettingsPanel>},
    {"settingsEntryPrompt",
     Glyph::textSnippet,
     QStringLiteral("提示词设置"),
     QStringLiteral("管理生成提示词"),
     &AnimeColorScheme::secondary,
     {},
     &makePanel<PromptSettingsPanel>},
    {"settingsEntryStyle",
     Glyph::palette,
     QStringLiteral("风格设置"),
     QStringLiteral("界面主题风格"),
     &AnimeColorScheme::accent,
     {},
     &makePanel<StyleSettingsPanel>},
    {"settingsEntrySave", Glyph::folderOpen, QStringLiteral("保存设置"), QStringLiteral("自动保存路径"), nullptr,
     QColor(0xFF, 0x98, 0x00), &makePanel<SaveSettingsPanel>},
};

// Keeps the order and number of kEntries, on which the shared index depends. The first entry gets
// s.primary; the last has a null themeColor and gets its fixed orange.
QList<SettingsPage::MenuItem> makeMenuItems(const AnimeColorScheme &s)
{
    QList<SettingsPage::MenuItem> items;
    for (const Entry &e : kEntries)
        items.append({e.icon, e.title, e.subtitle, e.themeColor ? s.*e.themeColor : e.color});
    return items;
}

// One menu entry: an icon square tinted with the entry's colour, the title and the subtitle; the
// selected one is highlighted in its colour.
class MenuEntry : public QAbstractButton {
public:
    MenuEntry(const SettingsPage::MenuItem &item, QWidget *parent) : QAbstractButton(parent), m_item(item)
    {
        setText(item.title);
        setAccessibleName(item.title);
        setAccessibleDescription(item.subtitle);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the entry when the pointer enters or leaves, which the underMouse
        // branch of paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setCheckable(true); // the selection is the checked state, also for assistive tools
        setFixedHeight(64);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor c = m_item.color;
        const bool selected = isChecked();
        if (selected) {
            QLinearGradient g(box.topLeft(), box.topRight());
            g.setColorAt(0, withAlphaF(c, 0.22));
            g.setColorAt(1, withAlphaF(c, 0.06));
            p.setBrush(g);
            p.setPen(QPen(withAlphaF(c, 0.5), 1));
            p.drawRoundedRect(box, 12, 12);
        } else if (underMouse()) {
            p.setBrush(QColor(255, 255, 255, 12));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(box, 12, 12);
        }
        // With the fixed height of 64 the square sits at y = 12. The 22 px icon is placed 9 px
        // inside it, which centres it: 9 + 22 + 9 = 40.
        const QRectF square(12, (height() - 40) / 2.0, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaF(c, selected ? 0.32 : 0.16));
        p.drawRoundedRect(square, 10, 10);
        p.drawPixmap(QPointF(square.x() + 9, square.y() + 9), glyphPixmap(m_item.icon, c, 22, devicePixelRatioF()));

        // The square ends at 52, so the text starts at 64. The menu's margins leave an entry 240 -
        // 24 = 216 px, hence 216 - 64 - 8 = 144 px for text; what is longer is elided.
        const int textX = int(square.right()) + 12;
        const int textW = width() - textX - 8;
        QFont title = font();
        title.setPixelSize(15);
        title.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(title);
        p.setPen(selected ? c : QColor(255, 255, 255, 178));
        const QFontMetrics tm(title);
        // The title ends 1 px above the middle and the subtitle starts 2 px below it, so the pair
        // stays around the centre whatever the font's height.
        p.drawText(QRect(textX, height() / 2 - tm.height() - 1, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(m_item.title, Qt::ElideRight, textW));
        QFont sub = font();
        sub.setPixelSize(12);
        p.setFont(sub);
        p.setPen(QColor(255, 255, 255, 110));
        const QFontMetrics sm(sub);
        p.drawText(QRect(textX, height() / 2 + 2, textW, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(m_item.subtitle, Qt::ElideRight, textW));
    }

private:
    SettingsPage::MenuItem m_item;
};

} // namespace

SettingsPage::SettingsPage(AppContext &app, QWidget *parent)
    : GradientBackground(parent), m_app(app), m_items(makeMenuItems(app.theme().colors()))
{
    setObjectName(QStringLiteral("settingsPage"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *menu = new QWidget;
    menu->setObjectName(QStringLiteral("settingsMenu"));
    menu->setFixedWidth(kMenuWidth);
    auto *column = new QVBoxLayout(menu);
    column->setContentsMargins(12, 16, 12, 16);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("settingsBack"));
    ui::setRole(back, QLatin1StringView("iconButton"));
    back->setIcon(glyphIcon(Glyph::back, Qt::white, 22));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("返回"));
    back->setAccessibleName(QStringLiteral("返回"));
    // The navigator is looked up at the click, not when the page is built; if none is found, the
    // button does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (PageNavigator *nav = PageNavigator::of(this))
            nav->close(this);
    });
    header->addWidget(back);
    auto *title = new PlainLabel(QStringLiteral("设置"));
    title->setObjectName(QStringLiteral("settingsTitle"));
    ui::setRole(title, QLatin1StringView("dialogTitle"));
    header->addWidget(title, 1);
    column->addLayout(header);
    column->addSpacing(12);
    for (int i = 0; i < m_items.size(); ++i) {
        auto *entry = new MenuEntry(m_items[i], menu);
        entry->setObjectName(QLatin1String(kEntries[i].objectName));
        // markSelected's own toggles agree with the selection; the user's (also a screen reader's) do not.
        connect(entry, &QAbstractButton::toggled, this, [this, i](bool on) {
            // With entry 0 selected, a click on entry 2 gives on = true while 2 == m_selected is
            // false, so select(2) runs. A click on entry 0 unchecks it, which also disagrees, and
            // select(0) checks it again.
            if (on != (i == m_selected))
                select(i);
        });
        column->addWidget(entry);
        m_entries << entry;
    }
    column->addStretch();
    row->addWidget(menu);
    row->addSpacing(1); // the dividing line is painted here

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    row->addWidget(content, 1);

    m_app.log().action(QStringLiteral("进入设置页面"));
    // Comes last, since it needs m_content for the panel and m_entries for the marking.
    showPanel();
}

QWidget *SettingsPage::_buildContent(int index)
{
    return kEntries[index].make(m_app);
}

// An index out of range is ignored. Choosing the current entry again is logged but keeps its
// panel, and with it any edits not yet saved.
void SettingsPage::select(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_app.log().action(QStringLiteral("切换设置页"), m_items[index].title);
    if (index != m_selected || !m_panel) {
        m_selected = index;
        showPanel();
    }
    // Needed when the panel was kept: the click has just unchecked the selected button.
    markSelected();
}

void SettingsPage::showPanel()
{
    // Deleted at once, so the old and the new panel are never in the layout together; a deleted
    // widget leaves its layout by itself. Coroutines still running for the old panel must
    // therefore check that it is alive.
    delete m_panel.data();
    m_panel = _buildContent(m_selected);
    m_content->addWidget(m_panel);
    markSelected();
}

void SettingsPage::markSelected()
{
    // A click toggles a checkable button: the selected entry is put back every time.
    for (int i = 0; i < m_entries.size(); ++i)
        m_entries[i]->setChecked(i == m_selected);
}

void SettingsPage::paintEvent(QPaintEvent *event)
{
    // The gradient is painted first, as it would otherwise cover the line. The line fills x = 240,
    // the 1 px gap the constructor left between menu and content.
    GradientBackground::paintEvent(event);
    QPainter p(this);
    p.fillRect(QRect(kMenuWidth, 0, 1, height()), QColor(255, 255, 255, 26));
}

} // namespace orv
