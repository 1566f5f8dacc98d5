#pragma once

#include "views/kit/overlay_dialog.h"

#include <QCoroTask>

namespace orv {

// "请先生成剧本" as a modal notice: a centred box over a clear barrier that takes every input for
// its time (timings().noScriptNotice), then fades out (noScriptNoticeFade) and closes itself.
class NoScriptNotice : public OverlayDialog {
    Q_OBJECT
public:
    explicit NoScriptNotice(QWidget *context);
    qreal opacity() const { return m_opacity; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fadeOut();

    QWidget *m_box;
    qreal m_opacity = 1.0;
};

// Shows the notice and waits until it has closed.
QCoro::Task<> showNoScriptNotice(QWidget *context);

} // namespace orv
