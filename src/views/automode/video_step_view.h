#pragma once

#include "views/automode/step_view.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

namespace orv {

class CardList;
class ErrorCard;
class SlideStack;
class VideoShotCard;
class StatusBanner;

// The video step: the project's failure, a banner counting finished and failed videos, and one
// card per shot with its prompt, image and video.
class VideoStepView : public StepView {
    Q_OBJECT
public:
    explicit VideoStepView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;

    CardList *list() const { return m_list; }

private:
    void wire(VideoShotCard *card);
    QCoro::Task<> regenerate(QPointer<VideoShotCard> card);

    ErrorCard *m_error;
    SlideStack *m_stack;
    QWidget *m_notice;
    QWidget *m_listPage;
    StatusBanner *m_banner;
    CardList *m_list;
    // Presses of "重新生成" whose job is not created yet, by position: the button is busy until
    // the shot holds its new job (or the call ended), not for the whole job.
    struct Submission {
        quint64 press = 0;
        bool called = false;
    };
    QHash<int, Submission> m_submitting;
    quint64 m_presses = 0;
};

} // namespace orv
