/*
 * Keeps a number within a fixed range and lets the user move it by one with two buttons. Both
 * step() and setValue() clamp and then refresh the display through showValue(), but only step()
 * emits changed(). An owner can thus store the number on changed() and write it back with
 * setValue() without starting a loop.
 */
#include "views/spaces/count_stepper.h"

#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"

#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

QToolButton *stepButton(Glyph glyph, const QString &tip, const char *name)
{
    auto *b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, Qt::white, 18, 2), QIcon::Normal);
    // The disabled picture is supplied too, as a fainter white, so that QIcon does not derive one
    // from the normal picture.
    icon.addPixmap(glyphPixmap(glyph, QColor(255, 255, 255, 60), 18, 2), QIcon::Disabled);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    ui::setRole(b, "iconButton"_L1, "overlay"_L1);
    return b;
}

} // namespace

// The count starts at the minimum, and no signal tells of it. The minimum must not be above the
// maximum, since std::clamp is undefined for such a range.
CountStepper::CountStepper(const QString &unit, int minimum, int maximum, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_value(minimum),
      m_minus(stepButton(Glyph::minus, u"减少数量"_s, "countMinus")),
      m_plus(stepButton(Glyph::plus, u"增加数量"_s, "countPlus")), m_box(new PlainLabel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_box->setObjectName(u"countValue"_s);
    m_box->setAlignment(Qt::AlignCenter);
    m_box->setFixedWidth(60);
    ui::setRole(m_box, "notes"_L1);
    auto *word = new PlainLabel(unit);
    word->setObjectName(u"countUnit"_s);
    row->addWidget(m_minus);
    row->addWidget(m_box);
    row->addWidget(m_plus);
    row->addWidget(word);
    row->addStretch(1);
    connect(m_minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(1); });
    showValue();
}

void CountStepper::setValue(int value)
{
    // A value outside the range is pulled to its nearest end: with 1 to 9, 12 becomes 9 and 0
    // becomes 1.
    m_value = std::clamp(value, m_minimum, m_maximum);
    showValue();
}

void CountStepper::step(int by)
{
    const int next = std::clamp(m_value + by, m_minimum, m_maximum);
    // At an end of the range the clamped value equals the old one, so nothing is emitted.
    if (next == m_value)
        return;
    // Value and display are updated before the signal, so a slot that reads value() or calls
    // setValue() meets the new state.
    m_value = next;
    showValue();
    Q_EMIT changed(m_value);
}

void CountStepper::showValue()
{
    const QString text = QString::number(m_value);
    if (m_box->text() != text)
        m_box->setText(text);
    // With equal minimum and maximum both buttons are disabled.
    m_minus->setEnabled(m_value > m_minimum);
    m_plus->setEnabled(m_value < m_maximum);
}

} // namespace orv
