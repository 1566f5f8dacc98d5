/*
 * Shows a notice as a toast, translating its tone to a toast colour on the way.
 */
#include "views/kit/notice_toast.h"

#include "views/kit/toast.h"

namespace orv {

namespace {

ToastColor colorOf(NoticeTone tone)
{
    // With no default label, compilers that check enum switches can flag a tone added without a
    // case.
    switch (tone) {
    case NoticeTone::primary:
        return ToastColor::primary;
    case NoticeTone::accent:
        return ToastColor::accent;
    case NoticeTone::green:
        return ToastColor::green;
    case NoticeTone::red:
        return ToastColor::red;
    case NoticeTone::orange:
        return ToastColor::orange;
    case NoticeTone::plain:
        break;
    }
    // Reached by plain and by a value matching no case.
    return ToastColor::plain;
}

} // namespace

Toast *showNotice(QWidget *context, const Notice &notice)
{
    return Toast::show(context, notice.text, colorOf(notice.tone), notice.shown);
}

} // namespace orv
