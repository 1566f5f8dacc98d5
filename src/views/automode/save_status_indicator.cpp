/*
 * Shows how a project's save stands: a spinner with text, a cloud tick, or nothing. setProject
 * reduces the project to one state, and after the first call setState acts only when that state
 * changes, so repeated notifications do not disturb a running fade. Entering the saved state
 * starts an animation whose values are copied into the tick's opacity, and the tick paints itself
 * with that.
 */
#include "views/automode/save_status_indicator.h"

#include "models/auto_mode_project.h"
#include "platform/timings.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

namespace orv {

class SaveStatusIndicator::Tick : public QWidget {
public:
    Tick()
    {
        setFixedSize(22, 22);
        setAccessibleName(QStringLiteral("已保存"));
    }
    qreal opacity = 1.0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A tick that has faded out is still a visible widget and keeps its 22 pixel place in the
        // row; it only paints nothing.
        if (opacity <= 0)
            return;
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawPixmap(1, 1, glyphPixmap(Glyph::cloudDone, ui::statusColors().complete, 20, devicePixelRatioF()));
    }
};

SaveStatusIndicator::SaveStatusIndicator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("saveStatus"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_saving = new QWidget;
    auto *savingRow = new QHBoxLayout(m_saving);
    savingRow->setContentsMargins(0, 0, 0, 0);
    savingRow->setSpacing(6);
    m_spinner = new BusyIndicator(14);
    m_spinner->setColor(Qt::white);
    m_spinner->setLineWidth(2);
    savingRow->addWidget(m_spinner);
    auto *text = new QLabel(QStringLiteral("保存中..."));
    text->setObjectName(QStringLiteral("savingText"));
    ui::setRole(text, QLatin1StringView("subtitle"), QLatin1StringView("small"));
    savingRow->addWidget(text);
    row->addWidget(m_saving);
    m_tick = new Tick;
    m_tick->setObjectName(QStringLiteral("savedTick"));
    row->addWidget(m_tick);
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_tick->opacity = value.toReal();
        m_tick->update();
    });
    m_saving->hide();
    m_tick->hide();
    hide();
}

qreal SaveStatusIndicator::tickOpacity() const
{
    return m_tick->opacity;
}

void SaveStatusIndicator::setProject(const AutoModeProject &project)
{
    // The order decides: a running save wins over waiting changes, and a project without
    // lastModified shows nothing rather than a tick.
    if (project.isSaving)
        setState(State::saving);
    else if (project.hasUnsavedChanges || !project.lastModified)
        setState(State::hidden);
    else
        setState(State::saved);
}

void SaveStatusIndicator::setState(State state)
{
    const bool first = m_first;
    m_first = false;
    if (state == m_state && !first)
        return;
    m_state = state;
    m_saving->setVisible(state == State::saving);
    m_tick->setVisible(state == State::saved);
    setVisible(state != State::hidden);
    // Reached only on entering the state: saving, saved, saved starts one fade, and another
    // saving, saved starts a second.
    if (state == State::saved) {
        // Fades once from the moment it shows; a refresh in the saved state leaves it alone.
        m_fade->stop();
        // A running animation ignores start(), so without the stop a save that ends during a fade
        // would not begin a new one.
        m_fade->setDuration(int(timings().saveTickFade.count()));
        // A fade that ran to its end left the opacity at 0.
        m_tick->opacity = 1.0;
        m_tick->update();
        m_fade->start();
        ++m_fades;
    }
}

} // namespace orv
