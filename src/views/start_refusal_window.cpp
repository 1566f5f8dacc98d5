/*
 * Shows why a start was refused, as a title, the selectable reason and a close button, all put
 * together in the constructor with no further state to keep up.
 */
#include "views/start_refusal_window.h"

#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

// Both widgets are created without a parent; adding them to the layouts makes this window their
// owner.
StartRefusalWindow::StartRefusalWindow(const QString &reason, QWidget *parent)
    : QWidget(parent), m_reason(new PlainLabel(reason)), m_close(new QPushButton(QStringLiteral("关闭")))
{
    setObjectName(QStringLiteral("startRefusalWindow"));
    setWindowTitle(QStringLiteral("OrvaneAI 无法启动"));
    auto *title = new PlainLabel(QStringLiteral("OrvaneAI 无法启动"));
    title->setObjectName(QStringLiteral("startRefusalTitle"));
    ui::setRole(title, QLatin1StringView("dialogTitle"));
    m_reason->setObjectName(QStringLiteral("startRefusalReason"));
    m_reason->setWordWrap(true);
    // The folder and the process it names can be copied into a file manager or a terminal.
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setRole(m_reason, QLatin1StringView("dialogMessage"));
    m_close->setObjectName(QStringLiteral("startRefusalClose"));
    m_close->setDefault(true);
    ui::setRole(m_close, QLatin1StringView("button"), QLatin1StringView("primary"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(m_reason);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // With the width fixed, a long reason wraps and the window grows in height instead.
    setFixedWidth(440);
    // Gives the button the keyboard focus once the window is active, so Space closes it without a
    // mouse.
    m_close->setFocus();
}

} // namespace orv
