/*
 * Checks the small pure helpers behind auto mode: reading character and shot lists out of a
 * model's free-text answer, judging addresses, turning names into file names, handing out rising
 * numbers and trimming error texts. Qt Test runs a slot once for each row of the slot with the
 * same name plus _data, so a new case is normally a new row, and QFETCH must use the column names
 * and types declared there. The cases share no state. Only the file name test touches the disk, in
 * a folder made by its own TestEnv.
 */
#include "platform/checked_file.h"
#include "services/automode/auto_mode_helpers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace orv;
using namespace orv::automode;

class TestAutoModeHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void characterAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("names"); // empty + error set: must fail
        QTest::addColumn<QString>("error");
        QTest::newRow("fenced with prose")
            << QStringLiteral("好的，角色如下：\n```json\n[{\"name\":\"小明\",\"prompt\":\"蓝发\"}]\n```\n希望有帮助")
            << QStringList{QStringLiteral("小明")} << QString();
        // Two fallbacks in one row: the first item has no name and gets the placeholder 未命名角色, and
        // the second has a null prompt, so its description "x" is used instead.
        QTest::newRow("description fallback")
            << QStringLiteral("[{\"description\":\"d\"},{\"name\":\"B\",\"prompt\":null,\"description\":\"x\"}]")
            << QStringList{QStringLiteral("未命名角色"), QStringLiteral("B")} << QString();
        // An empty array is a valid answer giving zero characters. With the error column empty
        // too, this row must succeed, unlike the other rows with no names.
        QTest::newRow("empty list") << QStringLiteral("[]") << QStringList{} << QString();
        // With two separate arrays the whole answer is refused; neither A nor B may be picked on
        // its own.
        QTest::newRow("two arrays") << QStringLiteral("[{\"name\":\"A\"}] 以及 [{\"name\":\"B\"}]") << QStringList{}
                                    << QStringLiteral("FormatException");
        QTest::newRow("no array") << QStringLiteral("抱歉，我无法完成") << QStringList{}
                                  << QStringLiteral("Exception: 模型的回答中没有角色列表（JSON 数组），请重新生成");
        QTest::newRow("number name") << QStringLiteral("[{\"name\":5}]") << QStringList{}
                                     << QStringLiteral("TypeError");
        QTest::newRow("item not object") << QStringLiteral("[\"A\"]") << QStringList{} << QStringLiteral("TypeError");
        QTest::newRow("object prompt") << QStringLiteral("[{\"name\":\"A\",\"prompt\":{}}]") << QStringList{}
                                       << QStringLiteral("TypeError");
    }
    void characterAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        try {
            const auto list = parseCharacterList(answer);
            // Reached only when parsing did not throw, so a row that names an error fails here.
            QVERIFY2(error.isEmpty(), "expected a failure");
            QStringList got;
            for (const auto &c : list)
                got << c.name;
            QCOMPARE(got, names);
            // Only the "description fallback" row has two names, so the size picks it out. Its
            // second prompt has to come from the description.
            if (names.size() == 2)
                QCOMPARE(list[1].prompt, QStringLiteral("x"));
        } catch (const Error &e) {
            // This check has to come first: every string starts with the empty string, so without
            // it the prefix check below would pass an unexpected failure in a row that should
            // succeed.
            QVERIFY2(!error.isEmpty(), qPrintable(e.toString()));
            QVERIFY2(e.toString().startsWith(error), qPrintable(e.toString()));
        }
    }

    void sceneAnswersNumberByPosition()
    {
        // The stored numbers 5, 6 and 7 are ignored and the shots become 0, 1 and 2 by position.
        // The second shot uses the alternative keys description and prompt, and the third has
        // neither, which gives an empty script and not an error.
        const auto list =
            parseSceneList(QStringLiteral("分镜：[{\"index\":5,\"script\":\"a\",\"imagePrompt\":\"pa\"},{\"index\":6,"
                                          "\"description\":\"b\",\"prompt\":\"pb\"},{\"index\":7}]"));
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].index, 0);
        QCOMPARE(list[2].index, 2);
        QCOMPARE(list[1].script, QStringLiteral("b"));
        QCOMPARE(list[1].imagePrompt, QStringLiteral("pb"));
        QCOMPARE(list[2].script, QString());
        QVERIFY_THROWS_EXCEPTION(Exception, parseSceneList(QStringLiteral("no list")));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("image");
        QTest::newRow("https") << QStringLiteral("https://cdn.example.com/a.png") << true << true;
        QTest::newRow("HTTP upper") << QStringLiteral("HTTP://cdn.example.com/a.png") << true << true;
        // An inline image is usable as a picture although it is no web address, which is why the
        // two answers are separate columns.
        QTest::newRow("data image") << QStringLiteral("data:image/png;base64,AAAA") << false << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false << false;
        // Begins with the letters http but has no scheme, so a bare prefix test would wrongly
        // accept it.
        QTest::newRow("http prefix path") << QStringLiteral("httpfoo/bar.png") << false << false;
        QTest::newRow("local") << QStringLiteral("/home/u/a.png") << false << false;
        QTest::newRow("data text") << QStringLiteral("data:text/html;base64,AAAA") << false << false;
        QTest::newRow("no host") << QStringLiteral("http:///x") << false << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, web);
        QFETCH(bool, image);
        QCOMPARE(isWebUrl(address), web);
        QCOMPARE(isUsableImageAddress(address), image);
    }

    void characterNamesStayInsideTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("separators") << QStringLiteral("../../etc/passwd");
        QTest::newRow("backslash") << QStringLiteral("..\\..\\win");
        QTest::newRow("reserved") << QStringLiteral("CON");
        // Windows reserves device names such as NUL even when an extension follows, so looking at
        // the whole name alone is not enough.
        QTest::newRow("reserved ext") << QStringLiteral("nul.txt");
        QTest::newRow("dots") << QStringLiteral("..");
        QTest::newRow("windows chars") << QStringLiteral("a<b>c:d\"e|f?g*h");
        QTest::newRow("chinese") << QStringLiteral("小明");
        // Names a model gives can be long: cut between characters to what a file name can hold.
        QTest::newRow("70 chinese") << QString(70, QChar(0x4E2D));
        QTest::newRow("300 chinese") << QString(300, QChar(0x4E2D));
        // Each emoji takes two UTF-16 units in a QString. After 49 single-unit characters, a cut
        // at 50 units would keep only the first half of an emoji.
        QTest::newRow("emoji at the cut") << QString(49, QChar(0x4E2D)) + QString::fromUtf8("😀😀😀");
    }
    void characterNamesStayInsideTheirFolder()
    {
        QFETCH(QString, name);
        const QString safe = safeFileComponent(name);
        QVERIFY(!safe.isEmpty());
        for (const QChar c : QStringLiteral("/\\<>:\"|?*"))
            QVERIFY(!safe.contains(c));
        // These two contain none of the characters tested above, yet they name the folder itself
        // and its parent.
        QVERIFY(safe != QLatin1String(".") && safe != QLatin1String(".."));
        // An unpaired surrogate turns into a replacement character on the way to UTF-8, so the
        // round trip would no longer match.
        QCOMPARE(QString::fromUtf8(safe.toUtf8()), safe); // no half of a character
        test::TestEnv env;
        const QString folder = env.makeDir(QStringLiteral("chars"));
        // Named as a character picture is, written as every file is (beside it under a temporary
        // name first), and numbered as a name already taken would be.
        const QString path =
            QDir(folder).filePath(QStringLiteral("character_%1_%2_99.png").arg(safe).arg(uniqueMillis()));
        QVERIFY(isInsideFolder(path, folder));
        // Really writing the file puts the length to the file system's own limit. Getting the same
        // path back shows that the name was used as given.
        QCOMPARE(writeWholeFile(path, "png", kDefaultFilePermissions, Landing::newFile), path);
    }

    void millisNeverRepeat()
    {
        qint64 last = 0;
        // A tight loop asks many times within one millisecond, so the bare clock would repeat;
        // every value must still be greater than the one before.
        for (int i = 0; i < 2000; ++i) {
            const qint64 v = uniqueMillis();
            QVERIFY(v > last);
            last = v;
        }
    }

    void apiMessageIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Both the leading type name and the trailing status go, while the 500 inside the message
        // itself stays.
        QTest::newRow("status") << QStringLiteral("ApiException: 图片生成失败: 500 (Status: 500)")
                                << QStringLiteral("图片生成失败: 500");
        QTest::newRow("no status") << QStringLiteral("ApiException: 超时") << QStringLiteral("超时");
        QTest::newRow("other") << QStringLiteral("Exception: x") << QStringLiteral("Exception: x");
        // A text with a line break comes back whole, with even its prefix and status left in
        // place.
        QTest::newRow("multiline") << QStringLiteral("ApiException: a\nb (Status: 500)")
                                   << QStringLiteral("ApiException: a\nb (Status: 500)");
    }
    void apiMessageIsCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cutApiMessage(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestAutoModeHelpers)
#include "test_auto_mode_helpers.moc"
