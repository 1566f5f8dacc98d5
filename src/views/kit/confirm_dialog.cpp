#include "views/kit/confirm_dialog.h"

#include "services/app/theme_manager.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

ConfirmDialog::ConfirmDialog(QWidget *context, const QString &title, const QString &message,
                             const QString &confirmText, bool destructive)
    : OverlayDialog(context), m_destructive(destructive), m_title(new PlainLabel(title)),
      m_message(new PlainLabel(message)), m_cancel(new QPushButton(QStringLiteral("取消"))),
      m_confirm(new QPushButton(confirmText))
{
    setObjectName(QStringLiteral("confirmDialog"));
    setPanelWidth(400);
    m_title->setObjectName(QStringLiteral("confirmTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; background: transparent;"));
    m_message->setObjectName(QStringLiteral("confirmMessage"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); font-size: 14px; background: transparent;"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFlat(true);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    panelLayout()->addWidget(m_title);
    panelLayout()->addWidget(m_message);
    panelLayout()->addSpacing(6);
    panelLayout()->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(&ThemeManager::instance(), &ThemeManager::changed, this, &ConfirmDialog::restyleButtons);
    restyleButtons();
}

void ConfirmDialog::restyleButtons()
{
    const AnimeColorScheme scheme = ThemeManager::instance().colors();
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: rgba(255,255,255,170); }"
                                           "QPushButton:hover { color: white; }"));
    const QColor fill = m_destructive ? QColor::fromRgba(0xFFF44336) : scheme.primary;
    m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; padding: 8px 18px; }"
                                            "QPushButton:hover { background: %2; }")
                                 .arg(cssColor(fill), cssColor(fill.lighter(115))));
}

QCoro::Task<bool> confirm(QWidget *context, QString title, QString message, QString confirmText, bool destructive)
{
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(context, title, message, confirmText, destructive);
    const int result = co_await awaitDialog(dialog.data());
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace orv
