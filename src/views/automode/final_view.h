#pragma once

#include "views/automode/step_view.h"

#include <QCoroTask>
#include <QString>

class QStackedWidget;

namespace orv {

class AccentButton;
class ErrorCard;
class TintedBox;
class TintedText;

// The final step: the merge running, its failure with a way to run it again, or the merged
// video ready to play.
class FinalView : public StepView {
    Q_OBJECT
public:
    explicit FinalView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;

private:
    QWidget *buildProgressPage();
    QWidget *buildFailedPage();
    QWidget *buildDonePage();
    QCoro::Task<> retryMerge();

    QStackedWidget *m_pages;
    QWidget *m_progress;
    QWidget *m_failed;
    QWidget *m_done;
    ErrorCard *m_error;
    AccentButton *m_retry;
    AccentButton *m_play;
    TintedBox *m_warning;
    TintedText *m_warningText;
    QString m_finalVideo;
};

} // namespace orv
