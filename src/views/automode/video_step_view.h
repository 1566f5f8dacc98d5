#pragma once

#include "views/automode/step_view.h"

#include <QCoroTask>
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
    // "重新生成" is busy while the controller submits the shot's new job: until the shot holds its
    // id (or the call ended), not for the minutes the job runs.
    void showSubmitting(VideoShotCard *card);

    ErrorCard *m_error;
    SlideStack *m_stack;
    QWidget *m_notice;
    QWidget *m_listPage;
    StatusBanner *m_banner;
    CardList *m_list;
};

} // namespace orv
