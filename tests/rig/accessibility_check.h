#pragma once

#include <QStringList>
#include <QTest>

class QWidget;

namespace orv::test {

// Every control a user can press or type in under root (buttons, text fields, combo boxes, check
// boxes, sliders, spin boxes; not the inner parts of such controls) must have an object name for
// tests and a name for screen readers. A button's name carries its visible text; an icon-only
// button needs a tooltip, and its name is that tooltip. Gives one line per fault.
QStringList accessibilityProblems(const QWidget *root);

} // namespace orv::test

#define ORV_VERIFY_ACCESSIBLE(root)                                                                                    \
    do {                                                                                                               \
        const QStringList orvProblems = orv::test::accessibilityProblems(root);                                        \
        QVERIFY2(orvProblems.isEmpty(), qPrintable(orvProblems.join(QLatin1Char('\n'))));                              \
    } while (false)
