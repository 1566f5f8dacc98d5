/*
 * Lets the user paste a script and hands it back once it can be used. The constructor lays out a
 * heading, the editor and one button on an opaque card. A press on the button runs generate(),
 * which copies the editor's text to m_script and accepts the dialog after two checks, while the
 * close button goes through reject() and leaves m_script as it was. A caller therefore reads
 * script() after acceptance. The tile of the heading is also available to other code through
 * storyboardTile().
 */
#include "views/workspace/storyboard_script_dialog.h"

#include "services/app/theme_manager.h"
#include "services/generation/api_config_manager.h"
#include "views/kit/glass_card.h"
#include "views/kit/icons.h"
#include "views/kit/painted_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// Corner radius and glyph follow the side, so the tile keeps its proportions: a side of 44 gives a
// radius of 11 and a glyph 22 pixels high. The theme's colours are read at each paint, which is
// why a repaint is enough when the theme changes.
class GradientTile : public QWidget {
    static inline const QString kGlyph = QStringLiteral("🎬");

public:
    explicit GradientTile(int side) : m_side(side)
    {
        setFixedSize(side, side);
        ui::setPaintedText(this, kGlyph);
        ui::repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme colors = ui::themeColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, colors.primary);
        g.setColorAt(1, colors.secondary);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), m_side / 4.0, m_side / 4.0);
        QFont f = font();
        f.setPixelSize(m_side / 2);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, kGlyph);
    }

private:
    int m_side;
};

// A thin white line under the header.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

} // namespace

// The tile comes without a parent; the layout or widget it is put into takes ownership.
QWidget *storyboardTile(int side)
{
    return new GradientTile(side);
}

StoryboardScriptDialog::StoryboardScriptDialog(QWidget *context, const ApiConfigManager &config)
    : OverlayDialog(context), m_config(config)
{
    setObjectName(u"storyboardScriptDialog"_s);
    setAccessibleName(u"分镜生成"_s);
    // The box is the dialog's only background, opaque: the page's texts would run into its own.
    setPanelBackground(false);
    panelLayout()->setContentsMargins(0, 0, 0, 0);
    auto *box = new GlassCard(nullptr, 24);
    box->setOpaque(true);
    panelLayout()->addWidget(box);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(storyboardTile(44));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new PlainLabel(u"分镜生成"_s);
    ui::setRole(title, "dialogTitle"_L1);
    titles->addWidget(title);
    titles->addWidget(new TintedText(u"将剧本转化为视觉语言"_s, QColor(255, 255, 255, 150)));
    header->addLayout(titles, 1);
    auto *close = new QToolButton;
    close->setObjectName(u"scriptDialogClose"_s);
    close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 200), 20));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(32, 32);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(u"关闭"_s);
    close->setAccessibleName(close->toolTip());
    ui::setRole(close, "iconButton"_L1);
    // reject() closes without touching m_script, so pasted text is not passed on.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new Divider);
    column->addSpacing(4);

    column->addWidget(new TintedLabel(u"剧本内容"_s, ui::themeColors().primary));
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(u"scriptEditor"_s);
    m_editor->setPlaceholderText(u"粘贴完整剧本内容..."_s);
    m_editor->setAccessibleName(u"剧本内容"_s);
    // Tab leaves the editor for the next control instead of typing a tab character into the
    // script.
    m_editor->setTabChangesFocus(true);
    // Room for eight lines in the editor's own font plus 24 pixels, but at least 200: a line
    // spacing of 20 gives 184, so 200 holds, and a spacing of 25 gives 224.
    const int eightLines = 8 * m_editor->fontMetrics().lineSpacing() + 24;
    m_editor->setMinimumHeight(std::max(200, eightLines));
    m_editor->setMaximumHeight(400);
    column->addWidget(m_editor, 1);
    column->addSpacing(8);

    auto *generate = new QPushButton(u"生成分镜描述"_s);
    generate->setObjectName(u"generateStoryboardsButton"_s);
    generate->setIcon(glyphIcon(Glyph::sparkles, Qt::white, 18));
    generate->setIconSize(QSize(18, 18));
    generate->setFixedHeight(52);
    generate->setCursor(Qt::PointingHandCursor);
    connect(generate, &QPushButton::clicked, this, &StoryboardScriptDialog::generate);
    column->addWidget(generate);
}

void StoryboardScriptDialog::resizeEvent(QResizeEvent *event)
{
    OverlayDialog::resizeEvent(event);
    // 80 % of the window's width, at most 80 % of its height.
    panel()->setFixedWidth(width() * 4 / 5);
    // The width is fixed but the height only capped, so the box may be lower than the limit.
    // Multiplying first keeps the integer arithmetic right, since 4 / 5 alone would be 0: a height
    // of 700 gives 560.
    panel()->setMaximumHeight(height() * 4 / 5);
}

// Both early returns leave the dialog open with the text still in the editor. With no text and no
// configured model, only the message about the text appears.
void StoryboardScriptDialog::generate()
{
    const QString text = m_editor->toPlainText();
    // White space counts as text; it goes to the model as it is.
    if (text.isEmpty()) {
        Toast::show(this, u"请先输入剧本内容"_s);
        return;
    }
    // A value here is the message to show; an empty optional means the model can be used.
    if (const auto missing = m_config.unconfiguredMessage(ApiRole::llm)) {
        Toast::show(this, *missing);
        return;
    }
    // Stored before accept(), because whoever waits for the dialog to finish may read script() at
    // once.
    m_script = text;
    accept();
}

} // namespace orv
