#include "rig/app_rig.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "views/anime_app.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QTest>

using namespace orv;

class TestAnimeApp : public QObject {
    Q_OBJECT
    test::AppRig rig;

private Q_SLOTS:

    void onlyPausedInactiveAndDetachedSave()
    {
        AnimeApp root(rig.context());
        test::ConsoleCapture console;
        for (const char *state : {"inactive", "hidden", "paused", "resumed"})
            root._handleAppLifecycleChange(QString::fromLatin1(state));
        QStringList started;
        for (const auto &line : console.lines()) {
            if (line.startsWith(QStringLiteral("[AnimeApp] 应用生命周期变化: ")))
                started << line;
        }
        QCOMPARE(started, (QStringList{QStringLiteral("[AnimeApp] 应用生命周期变化: inactive，开始保存所有项目..."),
                                       QStringLiteral("[AnimeApp] 应用生命周期变化: paused，开始保存所有项目...")}));
        QTRY_VERIFY(!console.contains(QStringLiteral("保存所有项目失败")));
    }

    void themeChangeRestylesTheRunningWindow()
    {
        AnimeApp root(rig.context());
        root.resize(800, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCOMPARE(root.windowTitle(), QStringLiteral("OrvaneAI动漫制作"));
        // The first frame needs the palette only; the fonts and the sheet follow right after it.
        QTRY_COMPARE(qApp->styleSheet(), styleSheetFor(rig.context().theme().colors()));
        test::await(rig.context().theme().setTheme(QStringLiteral("ocean")));
        QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), 0xFF0A1420u);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("rgba(30,144,255,255)")));
        test::await(rig.context().theme().setTheme(QStringLiteral("default")));
        QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), 0xFF0A0A14u);
    }
};

QTEST_MAIN(TestAnimeApp)
#include "test_anime_app.moc"
