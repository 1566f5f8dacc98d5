#pragma once

#include "views/automode/step_view.h"

namespace orv {

class CardList;
class ErrorCard;
class SlideStack;
class StatusBanner;

// The image step: the project's failure, a banner with how far the shot images have come and one
// card per shot; "暂无场景" while there are no shots.
class ImageStepView : public StepView {
    Q_OBJECT
public:
    explicit ImageStepView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;

    CardList *shotList() const { return m_list; }

private:
    void restFarPictures();

    ErrorCard *m_error;
    SlideStack *m_stack;
    QWidget *m_notice;
    QWidget *m_shots;
    StatusBanner *m_banner;
    CardList *m_list;
    bool m_pagesAdded = false;
};

} // namespace orv
