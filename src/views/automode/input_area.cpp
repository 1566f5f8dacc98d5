#include "views/automode/input_area.h"

#include "models/auto_mode_project.h"
#include "views/kit/growing_text_edit.h"

#include <QHBoxLayout>

namespace orv {

InputArea::InputArea(AutoModeScreen &screen, QWidget *parent) : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("autoModeInputArea"));
    auto *row = new QHBoxLayout(this);
    m_field = new GrowingTextEdit(QString(), 1, 3);
    m_field->setObjectName(QStringLiteral("autoModeInput"));
    row->addWidget(m_field, 1);
}

void InputArea::render(const AutoModeProject &) {}

void InputArea::clear()
{
    m_field->clear();
}

} // namespace orv
