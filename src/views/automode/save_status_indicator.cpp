#include "views/automode/save_status_indicator.h"

#include "models/auto_mode_project.h"
#include "platform/timings.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>

namespace orv {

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
    ui::setRole(text, QLatin1StringView("subtitle"));
    savingRow->addWidget(text);
    row->addWidget(m_saving);
    m_tick = new QLabel;
    m_tick->setObjectName(QStringLiteral("savedTick"));
    m_tick->setPixmap(glyphPixmap(Glyph::cloudDone, QColor(0xFF00E676), 20, devicePixelRatioF()));
    m_tick->setAccessibleName(QStringLiteral("已保存"));
    m_opacity = new QGraphicsOpacityEffect(m_tick);
    m_tick->setGraphicsEffect(m_opacity);
    row->addWidget(m_tick);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_saving->hide();
    m_tick->hide();
    hide();
}

qreal SaveStatusIndicator::tickOpacity() const
{
    return m_opacity->opacity();
}

void SaveStatusIndicator::setProject(const AutoModeProject &project)
{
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
    if (state == State::saved) {
        // Fades once from the moment it shows; a refresh in the saved state leaves it alone.
        m_fade->stop();
        m_fade->setDuration(int(timings().saveTickFade.count()));
        m_opacity->setOpacity(1.0);
        m_fade->start();
        ++m_fades;
    }
}

} // namespace orv
