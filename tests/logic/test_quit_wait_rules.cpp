/*
 * Checks the text that warns what quitting now would lose. Each row gives answer names and the
 * joined list expected from them, and the test puts that list between the fixed opening and
 * closing sentences.
 */
#include "logic/quit_wait_rules.h"

#include <QTest>

using namespace orv;

class TestQuitWaitRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each name once, in the order the requests were sent, with its count when there are several.
    void whatLeavingLosesNamesEachAnswerOnce_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("named");
        QTest::newRow("one") << QStringList{QStringLiteral("剧本")} << QStringLiteral("剧本");
        // A repeated name keeps its first place: 分镜图片 at places 1 and 3 becomes one entry with ×2,
        // ahead of 剧本.
        QTest::newRow("two of a kind between others")
            << QStringList{QStringLiteral("分镜图片"), QStringLiteral("剧本"), QStringLiteral("分镜图片")}
            << QStringLiteral("分镜图片 ×2、剧本");
    }
    void whatLeavingLosesNamesEachAnswerOnce()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, named);
        QCOMPARE(quitwait::lossText(answers),
                 QStringLiteral("立即退出将丢失：") + named +
                     QStringLiteral("。这些请求已经发出并计费，退出后它们的结果不会保存。"));
    }
};

QTEST_GUILESS_MAIN(TestQuitWaitRules)
#include "test_quit_wait_rules.moc"
