/*
 * Lays out a card with a title, a fixed message, a text about what would be lost and a single
 * button. The constructor leaves the title and the loss text blank; setAnswers fills them and is
 * to be called again whenever the list of answers changes. A press of the button is not handled
 * here: leaveButton() hands the button out for that.
 */
#include "views/quit_wait_dialog.h"

#include "logic/quit_wait_rules.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

QuitWaitDialog::QuitWaitDialog(QWidget *context)
    : OverlayDialog(context), m_title(new PlainLabel), m_message(new PlainLabel), m_loss(new PlainLabel),
      m_leave(new QPushButton(QStringLiteral("立即退出")))
{
    setObjectName(QStringLiteral("quitWaitDialog"));
    setBarrierDismissible(false);
    setPanelWidth(440);
    m_title->setObjectName(QStringLiteral("quitWaitTitle"));
    ui::setRole(m_title, QLatin1StringView("dialogTitle"));
    m_message->setObjectName(QStringLiteral("quitWaitMessage"));
    m_message->setWordWrap(true);
    m_message->setText(QStringLiteral("结果到达并保存后，窗口会自动关闭。"));
    ui::setRole(m_message, QLatin1StringView("dialogMessage"));
    m_loss->setObjectName(QStringLiteral("quitWaitLoss"));
    m_loss->setWordWrap(true);
    ui::setRole(m_loss, QLatin1StringView("dialogMessage"));
    m_leave->setObjectName(QStringLiteral("quitNowButton"));
    m_leave->setAccessibleName(m_leave->text());
    m_leave->setDefault(true);
    ui::setRole(m_leave, QLatin1StringView("button"), QLatin1StringView("destructive"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_leave);
    panelLayout()->addWidget(m_title);
    panelLayout()->addWidget(m_message);
    panelLayout()->addWidget(m_loss);
    panelLayout()->addSpacing(6);
    panelLayout()->addLayout(buttons);
}

void QuitWaitDialog::setAnswers(const QStringList &answers)
{
    // An unchanged list needs no new texts. The title is checked as well because an empty list on
    // the first call equals the initial m_answers, and the card would otherwise stay blank.
    if (answers == m_answers && !m_title->text().isEmpty())
        return;
    m_answers = answers;
    const QString title = quitwait::waitingTitle(int(answers.size()));
    m_title->setText(title);
    setWindowTitle(title);
    m_loss->setText(quitwait::lossText(answers));
}

} // namespace orv
