/*
 * Checks typed settings, each a key with a fallback, against real preference stores on disk.
 * Values go in through a setting and come back through it or through the plain preferences, which
 * shows that both use the same keys and types. Every test takes its own store from freshPath, so
 * no value or refusal carries over to another.
 */
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/setting.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {
const Setting<QString> folder{"folder"_L1, u"/fallback"_s};
const Setting<bool> enabled{"enabled"_L1, true};
const Setting<qint64> seconds{"seconds"_L1, 10};
} // namespace

class TestSetting : public QObject {
    Q_OBJECT
    test::TestEnv env;
    int round = 0;

    // The counter goes up on each call, giving folders s1, s2 and so on.
    QString freshPath() { return env.makeDir(QStringLiteral("s%1").arg(++round)) + QStringLiteral("/p.sqlite"); }

private Q_SLOTS:
    void fallbackUntilSetThenStoredValueAfterReopen()
    {
        const QString path = freshPath();
        {
            Preferences prefs(path);
            QCOMPARE(folder.get(prefs), u"/fallback"_s);
            QCOMPARE(enabled.get(prefs), true);
            QCOMPARE(seconds.get(prefs), 10);
            QVERIFY(!folder.stored(prefs));
            const SaveOutcome a = test::await(folder.set(prefs, u"/saved"_s));
            // False is the opposite of the fallback, so a lost write would read as true after the
            // reopen.
            const SaveOutcome b = test::await(enabled.set(prefs, false));
            // 2 to the 40th does not fit in 32 bits, so a narrowed value would show.
            const SaveOutcome c = test::await(seconds.set(prefs, 1LL << 40));
            QVERIFY(a.ok && b.ok && c.ok);
            QVERIFY(a.error.isEmpty());
        }
        Preferences prefs(path);
        // The stored forms are the plain typed preferences under the declared names.
        QCOMPARE(prefs.getString(u"folder"_s), u"/saved"_s);
        QCOMPARE(enabled.get(prefs), false);
        QCOMPARE(seconds.get(prefs), 1LL << 40);
        test::await(folder.remove(prefs));
        QCOMPARE(folder.get(prefs), u"/fallback"_s);
    }

    void storedValueOfAnotherTypeIsATypeFailure()
    {
        Preferences prefs(freshPath());
        test::await(prefs.setString(u"enabled"_s, u"yes"_s));
        test::await(prefs.setBool(u"seconds"_s, true));
        QVERIFY_THROWS_EXCEPTION(TypeError, enabled.get(prefs));
        // A value of the wrong type throws here too; it does not pass for one that was never set.
        QVERIFY_THROWS_EXCEPTION(TypeError, seconds.stored(prefs));
    }

    void failedWriteIsReportedWithItsReason()
    {
        const QString path = freshPath();
        test::makeRefusingPreferences(path, "no space left");
        Preferences prefs(path);
        const SaveOutcome outcome = test::await(folder.set(prefs, u"/x"_s));
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(u"no space left"_s), qPrintable(outcome.error));
        // The same refusal reaches the caller in two ways: set returns it in the outcome, while
        // write throws it.
        QVERIFY_THROWS_EXCEPTION(IoError, test::await(enabled.write(prefs, false)));
    }
};

QTEST_GUILESS_MAIN(TestSetting)
#include "test_setting.moc"
