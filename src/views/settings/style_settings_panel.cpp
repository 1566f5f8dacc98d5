/*
 * Shows a scrolling two-column grid of theme cards and lets the user try a theme and then mark it
 * as saved. Two ids hold the state: the previewed theme and the saved one. A tap sets the
 * previewed id, render() brings the cards, badges and save button into line with both ids, and the
 * theme manager is then asked to apply the theme. The cards' toggled signal is both the user's
 * input and a side effect of render(), so an id has to be set before render() runs.
 */
#include "views/settings/style_settings_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/glyph_label.h"
#include "views/settings/hover_button.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orv {

namespace {

// The id is plain Latin-1 and serves as the theme's key, the end of the card's object name and the
// value compared with the panel's two ids. The name and description are UTF-8 for display.
struct ThemePreset {
    const char *id;
    const char *name;
    const char *description;
};

// The order here is the order of the grid, two to a row, and render() finds a card's id by the
// same index.
const ThemePreset kThemePresets[] = {
    {"default", "Orvane默认", "暗色调搭配青绿与梦幻紫"}, {"sakura", "樱花粉韵", "柔和粉色系温馨风格"},
    {"ocean", "深海蔚蓝", "冷色调海洋深邃风格"},         {"sunset", "落日余晖", "暖色调黄昏渐变风格"},
    {"forest", "森林秘境", "自然绿色生机盎然"},          {"cyberpunk", "赛博朋克", "霓虹紫红科幻风格"},
};

// One preset, drawn in its own theme's colours whatever theme is applied. Checked while it is
// the previewed theme; it reads as its name and description, and its badge as its description.
class ThemeCard : public HoverButton {
public:
    // The colours are looked up once by the preset's id and kept. A later change of the applied
    // theme therefore leaves the card's own colours as they are.
    ThemeCard(const ThemePreset &preset)
        : m_description(QString::fromUtf8(preset.description)),
          m_colors(AnimeColorScheme::forTheme(QString::fromLatin1(preset.id)))
    {
        // Being checkable, the card flips its own state on a click before the panel hears of it;
        // the panel's toggled handler corrects that state where needed.
        setCheckable(true);
        setText(QString::fromUtf8(preset.name));
        setAccessibleName(text() + QStringLiteral("，") + m_description);
        setObjectName(QStringLiteral("themeCard_") + QString::fromLatin1(preset.id));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumSize(200, 125);
    }

    // An unchanged badge returns early, so render() can call this for all the cards and only those
    // whose badge differs are painted again.
    void setBadge(const QString &badge)
    {
        if (badge == m_badge)
            return;
        m_badge = badge;
        setAccessibleDescription(badge);
        update();
    }
    QString badge() const { return m_badge; }

    bool hasHeightForWidth() const override { return true; }
    // Keeps the card at 8 to 5: a width of 320 gives 200, the size hint, and 200 gives 125, the
    // minimum size.
    int heightForWidth(int width) const override { return qRound(width / 1.6); }
    QSize sizeHint() const override { return {320, 200}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor base = m_colors.background, one = m_colors.primary, two = m_colors.secondary;
        // The margin of 4 leaves room for the glow, whose widest pen is 8 and is centred on the
        // card's edge, so it reaches 4 outwards.
        const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
        const qreal radius = 16;
        QPainterPath shape;
        shape.addRoundedRect(card, radius, radius);

        if (isChecked()) {
            // A soft glow of the second colour around the card.
            for (int i = 4; i >= 1; --i) {
                // The widest pass is the faintest: i = 4 draws 8 wide at 0.08 and i = 1 draws 2
                // wide at 0.32. Laid over each other they fade away from the edge.
                p.setPen(QPen(withAlphaF(one, 0.08 * (5 - i)), i * 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(card, radius, radius);
            }
        }
        QLinearGradient fill(card.topLeft(), card.bottomRight());
        fill.setColorAt(0, base);
        fill.setColorAt(1, withAlphaF(base, 0.8));
        p.fillPath(shape, fill);
        p.save();
        // The clip gives the straight 6 high band the card's rounded top corners. The save and
        // restore around it keep the clip off the border and text drawn later.
        p.setClipPath(shape);
        QLinearGradient band(card.topLeft(), card.topRight());
        band.setColorAt(0, one);
        band.setColorAt(1, two);
        p.fillRect(QRectF(card.left(), card.top(), card.width(), 6), band);
        p.restore();
        p.setBrush(Qt::NoBrush);
        // Drawn after the fill and the band so that neither covers it. A checked card gets 2 of
        // its primary colour, the others a thin translucent white line.
        p.setPen(isChecked() ? QPen(one, 2) : QPen(QColor(255, 255, 255, 26), 1));
        p.drawPath(shape);

        // From the bottom up: swatches, description, badge and name.
        const qreal pad = 16;
        const qreal swatch = 18;
        // From here y is the top of the current row and moves upwards. On a 320 by 200 card the
        // bottom edge is at 196, so the swatches start at 196 - 16 - 18 = 162.
        qreal y = card.bottom() - pad - swatch;
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(one);
        p.drawEllipse(QRectF(card.left() + pad, y, swatch, swatch));
        p.setBrush(two);
        p.drawEllipse(QRectF(card.left() + pad + swatch + 8, y, swatch, swatch));

        QFont small = font();
        small.setPixelSize(12);
        const QFontMetrics sm(small);
        // Each row moves up by its own font height plus a gap, so a larger font pushes the rows
        // above it higher rather than overlapping them.
        y -= 8 + sm.height();
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 170));
        const qreal textWidth = card.width() - 2 * pad;
        p.drawText(QRectF(card.left() + pad, y, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(m_description, Qt::ElideRight, int(textWidth)));

        QFont title = font();
        title.setPixelSize(16);
        title.setWeight(QFont::Bold);
        const QFontMetrics tm(title);
        y -= 6 + tm.height();
        qreal x = card.left() + pad;
        if (!m_badge.isEmpty()) {
            QFont badgeFont = small;
            badgeFont.setWeight(QFont::DemiBold);
            const QFontMetrics bm(badgeFont);
            // The pill is 4 higher than its text and centred on the name's line: with line heights
            // of 20 and 15 it is 19 high and starts 0.5 below y. The extra 14 of width leaves 7 on
            // each side of the text.
            const QRectF pill(x, y + (tm.height() - bm.height() - 4) / 2.0, bm.horizontalAdvance(m_badge) + 14,
                              bm.height() + 4);
            p.setPen(QPen(withAlphaF(one, 0.6), 1));
            p.setBrush(withAlphaF(one, 0.2));
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            p.setFont(badgeFont);
            p.setPen(one);
            p.drawText(pill, Qt::AlignCenter, m_badge);
            // The name starts 8 after the pill and is elided to what is left of the row; without a
            // badge it has the full text width.
            x = pill.right() + 8;
        }
        p.setFont(title);
        p.setPen(Qt::white);
        p.drawText(QRectF(x, y, card.right() - pad - x, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(text(), Qt::ElideRight, int(card.right() - pad - x)));
    }

private:
    QString m_description;
    AnimeColorScheme m_colors;
    QString m_badge;
};

} // namespace

StyleSettingsPanel::StyleSettingsPanel(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("styleSettingsPanel"));
    auto *column = new QVBoxLayout(this);
    // The bottom margin is 0 because the scrolled grid brings 20 of its own, which lets the cards
    // run to the panel's edge while scrolling.
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_icon = new GlyphLabel(Glyph::palette, m_app.theme().colors().accent, 28);
    header->addWidget(m_icon);
    auto *title = new PlainLabel(QStringLiteral("风格设置"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    header->addWidget(title, 1);
    m_save = new QPushButton(QStringLiteral("保存风格"));
    m_save->setObjectName(QStringLiteral("styleSaveButton"));
    ui::setRole(m_save, QLatin1StringView("button"), QLatin1StringView("primary"));
    m_save->setIcon(glyphIcon(Glyph::save, Qt::white, 18));
    header->addWidget(m_save);
    column->addLayout(header);

    auto *line = new PlainLabel(QStringLiteral("选择喜欢的界面主题，打造专属创作空间"));
    ui::setRole(line, QLatin1StringView("dialogMessage"));
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(8);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("styleThemeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab walks the cards, and the area follows the focused one: no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *grid = new QWidget;
    auto *gridLayout = new QGridLayout(grid);
    // 16 between cards; each card keeps 4 of its own edge for the glow.
    gridLayout->setContentsMargins(0, 0, 0, 20);
    gridLayout->setSpacing(8);
    int index = 0;
    for (const ThemePreset &preset : kThemePresets) {
        auto *card = new ThemeCard(preset);
        const QString id = QString::fromLatin1(preset.id);
        // A card toggled by render() already agrees with _previewThemeId and is ignored here; only
        // a user's tap disagrees. Tapping the previewed card unchecks it, so on is false while the
        // ids match, and the preview is selected again, which checks it again. Without this test
        // the setChecked calls in render() would start previews of their own.
        connect(card, &QAbstractButton::toggled, this, [this, id](bool on) {
            if (on != (id == _previewThemeId))
                _selectThemePreview(id);
        });
        gridLayout->addWidget(card, index / 2, index % 2);
        m_cards.append(card);
        ++index;
    }
    // Six cards fill rows 0 to 2, so rowCount() is 3 and the empty row 3 takes the spare height,
    // which keeps the cards together at the top.
    gridLayout->setRowStretch(gridLayout->rowCount(), 1);
    scroll->setWidget(grid);
    scroll->viewport()->setAutoFillBackground(false);
    grid->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(scroll, 1);

    connect(m_save, &QPushButton::clicked, this, [this] { _saveTheme(); });
    // The application restyles itself on a theme change; only the painted icon follows here.
    connect(&m_app.theme(), &ThemeManager::changed, this, [this] { render(); });
    // Last, because render() uses the icon, the save button and the finished list of cards.
    _loadTheme();
}

void StyleSettingsPanel::_loadTheme()
{
    // Both ids start from the theme the manager reports, so the save button starts disabled. A
    // theme that was only previewed earlier counts as saved once the panel is opened anew with it
    // in force.
    _previewThemeId = _savedThemeId = m_app.theme().themeId();
    render();
}

// Derives everything from the two ids and the current theme colours and changes neither id, so it
// can run again at any time after construction.
void StyleSettingsPanel::render()
{
    m_icon->setGlyph(Glyph::palette, m_app.theme().colors().accent);
    m_save->setEnabled(_previewThemeId != _savedThemeId);
    for (int i = 0; i < m_cards.size(); ++i) {
        // The cast relies on m_cards holding nothing but ThemeCards, added in the order of
        // kThemePresets.
        auto *card = static_cast<ThemeCard *>(m_cards[i]);
        const QString id = QString::fromLatin1(kThemePresets[i].id);
        card->setChecked(id == _previewThemeId);
        // The saved mark is tested first and wins when both ids are the same. With "default" saved
        // and "ocean" previewed, those two cards carry the two marks and the other four have none.
        card->setBadge(id == _savedThemeId     ? QStringLiteral("已保存")
                       : id == _previewThemeId ? QStringLiteral("预览中")
                                               : QString());
    }
}

// The coroutine lambda captures nothing and takes the manager and the id as parameters. Parameters
// are kept in the coroutine's frame, while captures would go with the temporary lambda when the
// statement ends, possibly before setTheme is done.
void StyleSettingsPanel::_selectThemePreview(const QString &id)
{
    // Set before render(), whose setChecked calls fire the toggled handlers that compare against
    // this id.
    _previewThemeId = id;
    render();
    // Applies at once (the application root restyles on the change) and stores without waiting;
    // the theme manager prints a failed store.
    startDetached(
        [](ThemeManager *theme, QString id) -> QCoro::Task<> { co_await theme->setTheme(id); }(&m_app.theme(), id));
    m_app.log().action(QStringLiteral("预览主题"), id);
}

void StyleSettingsPanel::_saveTheme()
{
    // Only the id kept in this panel changes, as the preview has already handed the theme to the
    // manager. With both ids equal, render() moves the saved mark to this card and disables the
    // button until another theme is previewed.
    _savedThemeId = _previewThemeId;
    render();
    m_app.log().action(QStringLiteral("保存主题"), _savedThemeId);
    Toast::show(this, QStringLiteral("主题已保存"), ToastColor::primary);
}

} // namespace orv
