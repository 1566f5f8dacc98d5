#pragma once

#include <QStringList>
#include <QTest>

class QWidget;

namespace orv::test {

// Every control a user can press or type in under root (buttons, pressable pictures and clips, text
// fields, combo boxes, check boxes, sliders, spin boxes, a line edit's icon buttons; not the inner
// parts of such controls)
// must have an object name for tests and a name for screen readers. A button's name carries its
// visible text; an icon-only button needs a tooltip, and its name is that tooltip. A drop-down
// needs a label besides its choice; a text field moves on with Tab. Every dialog has a name, and
// so has a scroll area that is a Tab stop. Text a shown widget paints itself must be read out:
// by a text role (not a plain container) whose name, description or value carries it. While an
// in-window dialog is shown, no control beneath it is enabled. Gives one line per fault.
QStringList accessibilityProblems(const QWidget *root);

} // namespace orv::test

#define ORV_VERIFY_ACCESSIBLE(root)                                                                                    \
    do {                                                                                                               \
        const QStringList orvProblems = orv::test::accessibilityProblems(root);                                        \
        QVERIFY2(orvProblems.isEmpty(), qPrintable(orvProblems.join(QLatin1Char('\n'))));                              \
    } while (false)
