/*
 * Lays out a question card with two buttons and turns its outcome into an awaitable bool. The
 * buttons end the dialog through accept and reject, confirm() waits for that result code, and only
 * Accepted becomes true. The options affect looks alone, not the result.
 */
#include "views/kit/confirm_dialog.h"

#include "services/app/theme_manager.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

ConfirmDialog::ConfirmDialog(QWidget *context, const QString &title, const QString &message, const QString &confirmText,
                             ConfirmOptions options)
    : OverlayDialog(context), m_title(new PlainLabel(title)), m_message(new PlainLabel(message)),
      m_cancel(new QPushButton(QStringLiteral("取消"))), m_confirm(new QPushButton(confirmText))
{
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setPanelWidth(400);
    // An empty variant leaves the panel with the look it already has.
    if (!options.panel.isEmpty())
        ui::setVariant(panel(), options.panel);
    m_title->setObjectName(QStringLiteral("confirmTitle"));
    ui::setRole(m_title, QLatin1StringView("dialogTitle"));
    m_message->setObjectName(QStringLiteral("confirmMessage"));
    m_message->setWordWrap(true);
    ui::setRole(m_message, QLatin1StringView("dialogMessage"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    ui::setRole(m_cancel, QLatin1StringView("button"), QLatin1StringView("secondary"));
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    // Enter then presses the confirming button, also for a destructive question, unless the focus
    // is on another button that takes it.
    m_confirm->setDefault(true);
    ui::setRole(m_confirm, QLatin1StringView("button"), options.variant);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    // "destructive" gives the failure colour, "accent" and "accentFilled" share a prefix and give
    // the accent, and other variants fall back to primary.
    if (options.icon) {
        // A pixmap cannot take its colour from the sheet; the dialog lives shorter than a theme.
        const QColor tint = options.variant == QLatin1StringView("destructive")       ? ui::statusColors().failure
                            : options.variant.startsWith(QLatin1StringView("accent")) ? ui::themeColors().accent
                                                                                      : ui::themeColors().primary;
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("confirmIcon"));
        icon->setPixmap(glyphPixmap(*options.icon, tint, 24, devicePixelRatioF()));
        titleRow->addWidget(icon);
    }
    titleRow->addWidget(m_title, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    // The labels and buttons were made without a parent; adding the rows to the panel's layout is
    // what gives them one, and with it an owner.
    panelLayout()->addLayout(titleRow);
    panelLayout()->addWidget(m_message);
    panelLayout()->addSpacing(6);
    panelLayout()->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// The strings and options come by value, so the coroutine's frame holds its own copies while it is
// suspended. The context is a bare pointer, used here only before the wait.
QCoro::Task<bool> confirm(QWidget *context, QString title, QString message, QString confirmText, ConfirmOptions options)
{
    // The dialog can be destroyed during the wait, for instance along with its parent; the guarded
    // pointer then turns null and the clean-up below is skipped.
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(context, title, message, confirmText, options);
    const int result = co_await awaitDialog(dialog.data());
    if (dialog)
        dialog->deleteLater();
    // Reads the saved code and not the dialog, which may be gone by now.
    co_return result == QDialog::Accepted;
}

} // namespace orv
