#include "logic/auto_mode_provider.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/step_indicator.h"

#include <QLabel>
#include <QTest>

using namespace orv;

class TestAutoModeScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

private Q_SLOTS:
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup() { rig.reset(); }

    void opensAStoredProjectWithoutItsPrefix()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::image, 2, QStringLiteral("42")));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("project_42")}});
        QCOMPARE(w.screen->projectId().value_or(QString()), QStringLiteral("42"));
        QCOMPARE(w.find<StepIndicator>(QStringLiteral("stepIndicator"))->currentStep(), AutoModeStep::image);
        QCOMPARE(w.find<QLabel>(QStringLiteral("autoModeTitle"))->text(), QStringLiteral("测试项目"));
    }
};

QTEST_MAIN(TestAutoModeScreen)
#include "test_auto_mode_screen.moc"
