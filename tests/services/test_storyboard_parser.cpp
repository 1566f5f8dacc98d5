/*
 * Pins down how a free-text reply is cut into storyboard shots and which text is then sent as an
 * image or video request. parseShots() goes through the reply by lines: a header line opens a
 * shot, and the lines after it become its content. The table mostly covers the borders of that
 * rule, such as text before the first header, headers without content, line endings and unusual
 * white space. The second test builds shots by hand and checks the fallback from prompt to content
 * to a fixed text.
 */
#include "services/workspace/storyboard_parser.h"
#include "services/workspace/storyboard_rules.h"

#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

class TestStoryboardParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("contents");

        QTest::newRow("two bracketed headers")
            << u"【分镜1】\n教室里阳光明媚\n【分镜2】\n操场上风很大"_s << QStringList{u"【分镜1】"_s, u"【分镜2】"_s}
            << QStringList{u"教室里阳光明媚"_s, u"操场上风很大"_s};
        // The generated title has a space before the number, unlike the header in the reply. The
        // introduction does not shift the later titles, which are copied from their own lines.
        QTest::newRow("introduction before the first header is a shot of its own")
            << u"好的，以下是分镜：\n【分镜1】\n教室"_s << QStringList{u"分镜 1"_s, u"【分镜1】"_s}
            << QStringList{u"好的，以下是分镜："_s, u"教室"_s};
        QTest::newRow("text after the header belongs to the title")
            << u"【分镜1】 清晨的教室\n阳光洒进来"_s << QStringList{u"【分镜1】 清晨的教室"_s}
            << QStringList{u"阳光洒进来"_s};
        QTest::newRow("two headers in a row: the first is dropped")
            << u"【分镜1】\n【分镜2】\n操场"_s << QStringList{u"【分镜2】"_s} << QStringList{u"操场"_s};
        QTest::newRow("a last header without content is dropped")
            << u"【分镜1】\n教室\n【分镜2】"_s << QStringList{u"【分镜1】"_s} << QStringList{u"教室"_s};
        // The first header is dropped because another follows, the second because nothing does.
        // With no shot left, the fallback takes the trimmed reply as the content of one shot.
        QTest::newRow("headers alone: the whole reply is one shot")
            << u"  【分镜1】\n【分镜2】\n"_s << QStringList{u"分镜 1"_s} << QStringList{u"【分镜1】\n【分镜2】"_s};
        QTest::newRow("ASCII brackets, full-width and ASCII colons")
            << u"[分镜1]\na\n分镜2：天台\nb\n分镜3: 街道\nc"_s
            << QStringList{u"[分镜1]"_s, u"分镜2：天台"_s, u"分镜3: 街道"_s} << QStringList{u"a"_s, u"b"_s, u"c"_s};
        // The first line has 2 + 10 + 7 = 19 code units and opens a shot; the second has one more
        // and becomes that shot's content. The limit keeps ordinary sentences that start with the
        // same word from splitting a shot.
        QTest::newRow("without a colon, 19 code units are a header and 20 are content")
            << u"分镜一二三四五六七八九十一二三四五六七\n分镜一二三四五六七八九十一二三四五六七八"_s
            << QStringList{u"分镜一二三四五六七八九十一二三四五六七"_s}
            << QStringList{u"分镜一二三四五六七八九十一二三四五六七八"_s};
        // The hash line does not count as a header, so it becomes content ahead of the first one
        // and gets a generated title.
        QTest::newRow("leading hash signs are no header; asterisks stay in the title")
            << u"## 分镜1\n**【分镜1】**\n教室"_s << QStringList{u"分镜 1"_s, u"**【分镜1】**"_s}
            << QStringList{u"## 分镜1"_s, u"教室"_s};
        QTest::newRow("blank lines after a header go, blank lines inside content stay")
            << u"【分镜1】\n\n\n第一行\n\n第二行\n\n"_s << QStringList{u"【分镜1】"_s}
            << QStringList{u"第一行\n\n第二行"_s};
        // A line of spaces is not an empty line, so it opens a shot whose content is trimmed to
        // nothing afterwards. Truly empty lines, as in the row above, are skipped.
        QTest::newRow("a line of spaces before the first header is an empty shot")
            << u"   \n【分镜1】\n教室"_s << QStringList{u"分镜 1"_s, u"【分镜1】"_s}
            << QStringList{QString(), u"教室"_s};
        // QString::trimmed() removes U+3000 but not U+FEFF, so trimming with it alone would miss
        // the second header.
        QTest::newRow("ideographic-space and U+FEFF indentation is judged trimmed")
            << u"\u3000\u3000分镜1\n教室\n\uFEFF分镜2\n操场"_s << QStringList{u"分镜1"_s, u"分镜2"_s}
            << QStringList{u"教室"_s, u"操场"_s};
        QTest::newRow("CR line endings: none at the ends, kept inside")
            << u"【分镜1】\r\n教室\r\n黑板\r\n【分镜2】\r\n操场\r\n"_s << QStringList{u"【分镜1】"_s, u"【分镜2】"_s}
            << QStringList{u"教室\r\n黑板"_s, u"操场"_s};
        QTest::newRow("a lone CR before the first header is an empty shot")
            << u"\r\n【分镜1】\r\n教室"_s << QStringList{u"分镜 1"_s, u"【分镜1】"_s}
            << QStringList{QString(), u"教室"_s};
        // The CR makes the middle line non-empty, which counts as content and saves the first
        // header, although that content trims to nothing. Without the CR the header would be
        // dropped as in the row with two headers in a row.
        QTest::newRow("a lone CR between two headers keeps the first")
            << u"【分镜1】\r\n\r\n【分镜2】\r\n操场"_s << QStringList{u"【分镜1】"_s, u"【分镜2】"_s}
            << QStringList{QString(), u"操场"_s};
        QTest::newRow("no header at all: one trimmed shot")
            << u"\uFEFF 只有一段描述 \n第二行\u3000"_s << QStringList{u"分镜 1"_s}
            << QStringList{u"只有一段描述 \n第二行"_s};
        QTest::newRow("empty reply") << QString() << QStringList() << QStringList();
        // The fallback to one shot must not apply here, or the result would be a single shot with
        // no content.
        QTest::newRow("white space only") << u" \n\u3000\r\n\uFEFF"_s << QStringList() << QStringList();
    }
    void parsesReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, contents);
        const QList<StoryboardShot> shots = storyboard::parseShots(reply);
        QStringList gotTitles, gotContents;
        for (const StoryboardShot &s : shots) {
            gotTitles << s.title;
            gotContents << s.content;
            // The parser fills in title and content alone; a new shot has no prompts or previews
            // and starts in image mode.
            QVERIFY(s.imagePrompt.isEmpty() && s.videoPrompt.isEmpty() && s.imageMode);
            QVERIFY(!s.imagePreview && !s.videoPreview);
            QCOMPARE(s.imageHeight, 200.0);
        }
        // Comparing whole lists after the loop also catches a missing or surplus shot.
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotContents, contents);
    }

    void requestPromptFallsBackOnUntrimmedEmptiness_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("video");
        QTest::newRow("prompt") << u"p"_s << u"c"_s << u"p"_s << u"p"_s;
        QTest::newRow("content") << QString() << u"c"_s << u"c"_s << u"c"_s;
        QTest::newRow("neither") << QString() << QString() << u"一个美丽的场景"_s << u"一个美丽的视频场景"_s;
        // Two spaces are not empty, so they win over the content c; trimming before the test would
        // change what is sent.
        QTest::newRow("spaces are sent as they are") << u"  "_s << u"c"_s << u"  "_s << u"  "_s;
    }
    void requestPromptFallsBackOnUntrimmedEmptiness()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, content);
        StoryboardShot shot;
        // Both prompts get the same text, so the image and video columns differ just in the row
        // where prompt and content are both empty.
        shot.imagePrompt = shot.videoPrompt = prompt;
        shot.content = content;
        QTEST(storyboard::imageRequestPrompt(shot), "image");
        QTEST(storyboard::videoRequestPrompt(shot), "video");
    }
};

// No application object is created, so code tested here must work without an event loop.
QTEST_APPLESS_MAIN(TestStoryboardParser)
#include "test_storyboard_parser.moc"
