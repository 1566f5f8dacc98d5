/*
 * Fixes the stored JSON form of storyboard shots and the option tables for image and video
 * settings. Writing is compared with literal bytes and with the tree built from each shot's
 * toJson, using texts that strain escaping and UTF-8. Reading is checked from both sides: absent
 * and null members fall back to defaults, while one part of the wrong type fails the whole list.
 * No application object or shared state is needed.
 */
#include "models/image_size.h"
#include "models/storyboard_shot.h"
#include "models/video_size.h"

#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

class TestStoryboardShot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedFormHasTheNineMembersInOrder()
    {
        StoryboardShot a = StoryboardShot::added(1);
        a.videoTaskId = u"job-1"_s; // memory only
        a.videoStatus = u"queued"_s;
        StoryboardShot b;
        b.title = u"【分镜2】"_s;
        b.imageMode = false;
        b.imageHeight = 320;
        b.videoHeight = 150.5;
        b.imagePreview = u"data:image/png;base64,AA"_s;
        // Whole heights are written with a decimal part, as 200.0 and 320.0, and unset previews as
        // null. The job id and status set above must not appear.
        QCOMPARE(
            storyboardShotsText({a, b}),
            QByteArray(
                R"([{"title":"分镜 1","content":"在这里输入新的分镜内容...","imagePrompt":"","videoPrompt":"",)"
                R"("imageMode":true,"imageHeight":200.0,"videoHeight":200.0,"imagePreview":null,"videoPreview":null},)"
                R"({"title":"【分镜2】","content":"","imagePrompt":"","videoPrompt":"","imageMode":false,)"
                R"("imageHeight":320.0,"videoHeight":150.5,"imagePreview":"data:image/png;base64,AA",)"
                R"("videoPreview":null}])"));
    }

    // The list is written straight from the shots' texts (megabytes of previews): byte for byte what
    // the JSON tree wrote, so older versions read it as before.
    void theListIsWrittenAsTheTreeWroteIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"data:image/png;base64,iVBORw0KGgo+/="_s;
        // Mixes characters with short escapes, other control characters, and the slash and 0x7f,
        // which JSON lets stand unescaped.
        QTest::newRow("escapes") << u"\"quoted\" \\ back/slash\b\f\n\r\t\x01\x1f\x7f"_s;
        // Covers UTF-8 lengths of two bytes (é), three (分镜 and U+3000) and four (the emoji, a
        // surrogate pair in QString).
        QTest::newRow("wide") << u"分镜 é \u3000 😀"_s;
        // A high half, a letter, a low half and another high half: none of them forms a pair, so
        // none has a UTF-8 form of its own.
        QTest::newRow("lone surrogates") << (QString(QChar(0xD800)) + u'a' + QChar(0xDC00) + QChar(0xD83D));
        // A preview set to empty text differs from an unset one; this row sends the first through
        // imagePreview while videoPreview stays unset.
        QTest::newRow("empty") << QString();
    }
    void theListIsWrittenAsTheTreeWroteIt()
    {
        QFETCH(QString, text);
        StoryboardShot shot;
        shot.title = text;
        shot.content = text + text;
        shot.videoPrompt = text;
        shot.imageHeight = 320.5;
        // A height this large brings in the exponent form of numbers, which both ways of writing
        // must spell alike.
        shot.videoHeight = 1e300;
        shot.imagePreview = text;
        QList<StoryboardShot> shots{shot, StoryboardShot::added(2)};
        Json tree = Json::array();
        for (const StoryboardShot &s : std::as_const(shots))
            tree.push_back(s.toJson());
        QCOMPARE(storyboardShotsText(shots), dumpJson(tree));
        QCOMPARE(storyboardShotsText({}), QByteArray("[]"));
        QCOMPARE(toUtf8Exact(text), text.toUtf8());
        // The expected text takes the same trip through UTF-8, because lone surrogates do not
        // survive it. value(0) gives a default shot if the list is empty, so a failure shows as a
        // mismatch, not a crash.
        QCOMPARE(readStoryboardShots(storyboardShotsText(shots)).value(0).content,
                 QString::fromUtf8((text + text).toUtf8()));
    }

    void readsMissingAndNullMembersAsANewShot()
    {
        const QList<StoryboardShot> shots = readStoryboardShots(
            uR"([{"title":"t","imageHeight":320},{"content":null,"imagePrompt":null,"imageMode":false,"videoPreview":"v"}])"_s);
        QCOMPARE(shots.size(), 2);
        QCOMPARE(shots[0].title, u"t"_s);
        // An absent mode reads as true, so only the explicit false in the second shot turns it
        // off.
        QVERIFY(shots[0].imageMode);
        QCOMPARE(shots[0].imageHeight, 320.0);
        QCOMPARE(shots[0].videoHeight, 200.0);
        QVERIFY(!shots[0].imagePreview && !shots[0].videoPreview);
        QVERIFY(shots[1].title.isEmpty() && shots[1].content.isEmpty() && shots[1].imagePrompt.isEmpty());
        QVERIFY(!shots[1].imageMode);
        QCOMPARE(shots[1].videoPreview, std::optional<QString>(u"v"_s));
    }

    void anUnreadablePartFailsTheWholeList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"[{"_s;
        QTest::newRow("not a list") << u"{\"title\":\"a\"}"_s;
        QTest::newRow("an element that is no object") << u"[{\"title\":\"a\"},3]"_s;
        // The first shot is readable, yet the call throws instead of returning a shortened list.
        QTest::newRow("a number as title") << u"[{\"title\":\"a\"},{\"title\":7}]"_s;
        QTest::newRow("a text as height") << u"[{\"imageHeight\":\"200\"}]"_s;
        QTest::newRow("a text as mode") << u"[{\"imageMode\":\"true\"}]"_s;
    }
    void anUnreadablePartFailsTheWholeList()
    {
        QFETCH(QString, stored);
        QVERIFY_THROWS_EXCEPTION(Error, readStoryboardShots(stored));
    }

    void optionTables()
    {
        QCOMPARE(videoDurationOptions(), (QStringList{u"5秒"_s, u"10秒"_s, u"15秒"_s}));
        QCOMPARE(imageQualityOptions(), (QStringList{u"标准"_s, u"1K"_s, u"2K"_s, u"4K"_s}));
        QCOMPARE(videoDurationSeconds(u"15秒"_s), 15);
        QStringList sent;
        for (const QString &q : imageQualityOptions())
            sent << imageQualityParameter(q);
        // 1K, 2K and 4K all become hd, so this parameter alone cannot tell them apart.
        QCOMPARE(sent, (QStringList{u"standard"_s, u"hd"_s, u"hd"_s, u"hd"_s}));
    }
};

QTEST_APPLESS_MAIN(TestStoryboardShot)
#include "test_storyboard_shot.moc"
