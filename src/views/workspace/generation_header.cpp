/*
 * Lays out the header of a list-making panel in two halves, title and template controls on the
 * left, script notice and generate button on the right, and lets arrange() put them side by side
 * or one above the other. The owner drives it through setState(), which decides the notice, the
 * button's busy and enabled states and the invisible tap area over the button. Clicks leave as
 * signals: generateRequested from the real button, noScriptTapped from the tap area. The event
 * filter keeps the two at the same place.
 */
#include "views/workspace/generation_header.h"

#include "views/kit/accent_button.h"
#include "views/kit/icons.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_box.h"
#include "views/kit/tinted_label.h"
#include "views/workspace/link_button.h"
#include "views/workspace/template_choice.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

const QColor kOrange(0xFF, 0x98, 0x00);

// Clear, over the disabled button: a tap there is answered rather than lost.
class TapArea : public QAbstractButton {
public:
    TapArea(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(u"noScriptTapArea"_s);
        setText(u"根据剧本生成"_s);
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required; this empty one
    // lets the disabled button below show through.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

GenerationHeader::GenerationHeader(QWidget *title, TemplateChoice *templates, std::function<QColor()> generateColor,
                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"generationHeader"_s);
    m_outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(8);
    m_left = new QWidget;
    m_row = new QHBoxLayout(m_left);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->addWidget(title);
    m_row->addWidget(templates->button());
    m_row->addWidget(templates->saveButton());
    m_row->addStretch(1);
    m_outer->addWidget(m_left, 1);
    m_right = new QWidget;
    auto *right = new QHBoxLayout(m_right);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    right->addStretch(1);
    m_outer->addWidget(m_right);

    auto *chip = new TintedBox(kOrange);
    chip->setObjectName(u"noScriptChip"_s);
    chip->setAccessibleName(u"请先生成剧本"_s);
    chip->setRadius(14);
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 4, 12, 4);
    chipRow->setSpacing(6);
    chipRow->addWidget(glyphLabel(Glyph::info, kOrange, 16, this));
    auto *chipText = new TintedLabel(u"请先生成剧本"_s, kOrange);
    chipText->setAccessibleName(chipText->text());
    chipRow->addWidget(chipText);
    m_chip = chip;
    right->addWidget(chip);

    m_generate = new AccentButton(u"根据剧本生成"_s);
    m_generate->setObjectName(u"generateListButton"_s);
    // The button pointer and the colour function are captured by value, as the callback still runs
    // after the constructor's parameters are gone.
    ui::followTheme(m_generate, [button = m_generate, generateColor] { button->setColor(generateColor()); });
    m_generate->setIcon(glyphIcon(Glyph::sparkles, Qt::white, 18));
    m_generate->setMinimumHeight(40);
    connect(m_generate, &QPushButton::clicked, this, &GenerationHeader::generateRequested);
    right->addWidget(m_generate);
    m_generate->installEventFilter(this);

    // A child of the right half but not in its layout, so it takes no room there; eventFilter()
    // gives it its geometry.
    auto *tap = new TapArea(m_right);
    connect(tap, &QAbstractButton::clicked, this, &GenerationHeader::noScriptTapped);
    m_tapArea = tap;
    m_tapArea->hide();
}

// The first extra goes in at index 3, the second at 4, so extras keep the order of the calls and
// stay left of the stretch. The 3 has to match the widgets the constructor puts in the row.
void GenerationHeader::addExtra(QWidget *widget)
{
    // After the title, the template button and its save icon.
    m_row->insertWidget(3 + m_extras++, widget);
    arrange();
}

void GenerationHeader::setTapWhenDisabled(bool tap)
{
    m_tap = tap;
    m_tapArea->setVisible(m_tap && !m_scriptPresent);
}

void GenerationHeader::setState(bool scriptPresent, bool generating)
{
    m_scriptPresent = scriptPresent;
    // Set before arrange(), because a hidden chip takes no room in the right half's size hint.
    m_chip->setVisible(!scriptPresent);
    arrange();
    m_generate->setBusy(generating, u"生成中..."_s);
    m_generate->setEnabled(scriptPresent && !generating);
    // Only a missing script brings the tap area up; while a list is being generated the button is
    // disabled too, but taps on it are not reported.
    m_tapArea->setVisible(m_tap && !scriptPresent);
    m_tapArea->raise();
}

void GenerationHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void GenerationHeader::arrange()
{
    // With halves of 400 and 250 and a spacing of 8, 658 are needed: a width of 700 keeps one row,
    // a width of 600 stacks them.
    const int needed = m_left->sizeHint().width() + m_outer->spacing() + m_right->sizeHint().width();
    const auto direction = needed > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_outer->direction() != direction)
        m_outer->setDirection(direction);
}

bool GenerationHeader::eventFilter(QObject *watched, QEvent *event)
{
    // Both widgets are children of the right half, so the button's geometry can be copied without
    // mapping. The event itself is passed on.
    if (watched == m_generate && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_tapArea->setGeometry(m_generate->geometry());
    return QWidget::eventFilter(watched, event);
}

} // namespace orv
