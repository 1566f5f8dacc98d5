/*
 * Exercises the log, theme and style services against a real Preferences store, covering both what
 * they hold in memory and what they persist. Saves are coroutines whose SaveOutcome is awaited,
 * while log entries reach listeners through the event loop, so the order of calls and awaits is
 * part of what is tested. Several tests build a second manager on the same store to see what
 * survives a restart. One test swaps in a store that refuses writes and checks that the error is
 * returned and printed while the in-memory state stays.
 */
#include "platform/json.h"
#include "platform/preferences.h"
#include "services/app/log_service.h"
#include "services/app/style_manager.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace orv;

class TestLogTheme : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;

private Q_SLOTS:
    void init()
    {
        prefs = std::make_unique<Preferences>(env.makeDir(QStringLiteral("p")) + QStringLiteral("/p.sqlite"));
    }
    // Dropping the store here means that the next init() does not open a new one while the old one
    // still exists.
    void cleanup() { prefs.reset(); }

    void logKeepsNewestThousandAndStreamsEveryEntry()
    {
        LogService log(*prefs);
        QList<LogEntry> seen;
        connect(&log, &LogService::entryAdded, this, [&](const LogEntry &e) { seen.append(e); });
        // With 1001 entries and room for 1000, message 1 falls out and the list runs from 2 to
        // 1001. The signal still has to arrive 1001 times, because the limit applies to the kept
        // list and not to the stream.
        for (int i = 1; i <= 1001; ++i)
            log.info(QString::number(i));
        QVERIFY(seen.isEmpty()); // delivered after the current task
        const auto snapshot = log.logs();
        QCOMPARE(snapshot.size(), 1000);
        QCOMPARE(snapshot.first().message, QStringLiteral("2"));
        QCOMPARE(snapshot.last().message, QStringLiteral("1001"));
        QTRY_COMPARE(seen.size(), 1001);
        log.warn(QStringLiteral("later"));
        QCOMPARE(snapshot.size(), 1000);
        log.clear();
        QVERIFY(log.logs().isEmpty());
        // The warning was still waiting for delivery when clear() ran, and it must arrive all the
        // same: 1001 + 1 = 1002.
        test::settle();
        QCOMPARE(seen.size(), 1002); // clearing sends nothing
    }

    void savedLogForm()
    {
        LogService log(*prefs);
        QVERIFY(test::await(log.saveLogs()).ok);
        QCOMPARE(prefs->getString(QStringLiteral("system_logs")).value(), QStringLiteral("[]"));
        log.action(QStringLiteral("剧本生成成功"));
        log.error(QStringLiteral("失败"), QStringLiteral("细节"));
        test::await(log.saveLogs());
        const Json saved = parseJson(prefs->getString(QStringLiteral("system_logs"))->toUtf8());
        QCOMPARE(saved.size(), size_t(2));
        // The first key shows that members are written in insertion order; sorted keys would put
        // details before timestamp.
        QCOMPARE(QString::fromStdString(saved[0].begin().key()), QStringLiteral("timestamp"));
        QVERIFY(saved[0]["details"].is_null());
        QCOMPARE(QString::fromStdString(saved[0]["level"]), QStringLiteral("ACTION"));
        QCOMPARE(QString::fromStdString(saved[1]["details"]), QStringLiteral("细节"));
        const QString ts = QString::fromStdString(saved[0]["timestamp"]);
        // The fraction has three or six digits and no zone suffix follows: seconds of 05.678 or
        // 05.678901 match, 05.6789 does not.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                     .match(ts)
                     .hasMatch(),
                 qPrintable(ts));
    }

    void themeLoadSetAndUnknownIds()
    {
        ThemeManager theme(*prefs);
        test::await(theme.loadTheme());
        QCOMPARE(theme.themeId(), QStringLiteral("default"));
        QCOMPARE(theme.colors().primary.rgba(), 0xFF39C5BBu);
        // Alpha 0x1A is 26 of 255, so this colour is about one tenth opaque.
        QCOMPARE(theme.colors().glassBg.alpha(), 0x1A);

        QRgb seenPrimary = 0;
        // Starts as true so that the later check for false also proves that the handler ran.
        bool storedWhenNotified = true;
        connect(&theme, &ThemeManager::changed, this, [&] {
            seenPrimary = theme.colors().primary.rgba();
            storedWhenNotified = prefs->contains(QStringLiteral("app_theme")) &&
                                 prefs->getString(QStringLiteral("app_theme")) == QStringLiteral("ocean");
        });
        // The task is not awaited yet, but setTheme() has already switched the colours and emitted
        // changed() by the time it returns. The outcome of the write comes with the await below.
        auto pending = theme.setTheme(QStringLiteral("ocean"));
        QCOMPARE(seenPrimary, 0xFF1E90FFu);
        QVERIFY(!storedWhenNotified); // listeners hear before the write
        QVERIFY(test::await(std::move(pending)).ok);

        // An unknown id falls back to the default colours but is still stored and returned as the
        // current id, so themeId() does not tell which palette is in use.
        test::await(theme.setTheme(QStringLiteral("no-such-theme")));
        QCOMPARE(theme.colors().primary.rgba(), 0xFF39C5BBu);
        ThemeManager reloaded(*prefs);
        test::await(reloaded.loadTheme());
        QCOMPARE(reloaded.themeId(), QStringLiteral("no-such-theme"));
    }

    void storedThemeOfWrongTypeKeepsDefault()
    {
        test::await(prefs->setInt(QStringLiteral("app_theme"), 3));
        test::ConsoleCapture console;
        ThemeManager theme(*prefs);
        test::await(theme.loadTheme());
        QCOMPARE(theme.themeId(), QStringLiteral("default"));
        QVERIFY(console.contains(QStringLiteral("加载主题失败: ")));
    }

    void failedSavesAreReportedAndPrinted()
    {
        // The old store goes first, then the file is prepared, and Preferences opens it last.
        prefs.reset();
        const QString path = env.makeDir(QStringLiteral("refusing")) + QStringLiteral("/p.sqlite");
        test::makeRefusingPreferences(path);
        prefs = std::make_unique<Preferences>(path);
        test::ConsoleCapture console;
        LogService log(*prefs);
        log.info(QStringLiteral("x"));
        const SaveOutcome logs = test::await(log.saveLogs());
        QVERIFY(!logs.ok);
        QVERIFY2(logs.error.contains(QStringLiteral("disk is full")), qPrintable(logs.error));
        QVERIFY(console.lines().contains(QStringLiteral("保存日志失败: ") + logs.error));
        // A failed save must not cost the entry held in memory.
        QCOMPARE(log.logs().size(), 1);

        ThemeManager theme(*prefs);
        const SaveOutcome themed = test::await(theme.setTheme(QStringLiteral("ocean")));
        QVERIFY(!themed.ok);
        QVERIFY(themed.error.contains(QStringLiteral("disk is full")));
        QVERIFY(console.lines().contains(QStringLiteral("保存主题失败: ") + themed.error));
        QCOMPARE(theme.themeId(), QStringLiteral("ocean")); // the choice holds for this session
    }

    void addedStyleIsWrittenButNotReadBack()
    {
        {
            StyleManager styles(*prefs);
            styles.addStyle(
                {QStringLiteral("mine"), QStringLiteral("我的"), QStringLiteral("描述"), QColor::fromRgba(0xFF010203)});
            // addStyle() hands back nothing to await here, so the flush makes sure its write has
            // landed before the text is read.
            test::await(prefs->flush());
            const Json saved = parseJson(prefs->getString(QStringLiteral("custom_styles"))->toUtf8());
            // Three built-in styles come first and the added one is fourth, at index 3.
            QCOMPARE(saved.size(), size_t(4));
            QCOMPARE(QString::fromStdString(saved[0]["id"]), QStringLiteral("xianxia"));
            // 0xFF010203 is 4278256131, too large for a signed 32-bit integer, so the colour is
            // read as 64 bits and must be stored as a positive number.
            QCOMPARE(saved[3]["color"].get<qint64>(), qint64(0xFF010203));
        }
        QCOMPARE(StyleManager(*prefs).styles().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestLogTheme)
#include "test_log_theme.moc"
