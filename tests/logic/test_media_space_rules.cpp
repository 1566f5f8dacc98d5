/*
 * Pins down the rules behind the image, video and material pages: option tables, button and notice
 * texts, what a video request sends, list order, playable files and log display. The rules are
 * called as plain functions with literal input, apart from the playable-file test, which makes
 * real files in a temporary folder. Larger cases are tables: a _data slot fills the rows and the
 * slot of the same name runs once for each. Some cells use small notations such as "-" for an
 * absent value, which the test body or the record helper turns into real input.
 */
#include "logic/media_space_rules.h"
#include "models/image_size.h"
#include "models/material_record.h"
#include "models/video_size.h"
#include "platform/time_util.h"
#include "services/media/drawing_batches.h"
#include "services/media/video_submissions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <limits>

using namespace orv;
using namespace orv::spaces;

namespace {

// A record with the given members; "-" leaves a member out, "#" puts a number there.
Json record(const QString &id, const QString &timeKey, const QString &time)
{
    // An empty id leaves the id member out too, which is how a row describes a video that has no
    // id.
    Json r = Json::object();
    if (!id.isEmpty())
        r["id"] = toStd(id);
    // The number is valid JSON but of the wrong type for a time, so it stands for an unreadable
    // time, not for an absent one.
    if (time == QStringLiteral("#"))
        r[toStd(timeKey)] = 20250101;
    else if (time != QStringLiteral("-"))
        r[toStd(timeKey)] = toStd(time);
    return r;
}

} // namespace

class TestMediaSpaceRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sharedTables()
    {
        QCOMPARE(imageQualityOptions(), (QStringList{QStringLiteral("标准"), QStringLiteral("1K"), QStringLiteral("2K"),
                                                     QStringLiteral("4K")}));
        // "标准" asks for standard, every other quality for hd.
        QStringList sent;
        for (const QString &q : imageQualityOptions())
            sent << imageQualityParameter(q);
        QCOMPARE(sent, (QStringList{QStringLiteral("standard"), QStringLiteral("hd"), QStringLiteral("hd"),
                                    QStringLiteral("hd")}));
        // The durations are choices of seconds, not seconds themselves.
        QCOMPARE(videoDurationOptions(),
                 (QStringList{QStringLiteral("5秒"), QStringLiteral("10秒"), QStringLiteral("15秒")}));
        QList<int> seconds;
        for (const QString &d : videoDurationOptions())
            seconds << videoDurationSeconds(d);
        QCOMPARE(seconds, (QList<int>{5, 10, 15}));
        // The order matters: landscape comes first and portrait second.
        QCOMPARE(videoSizes().first().sizeText(), QStringLiteral("1280x720"));
        QCOMPARE(videoSizes().at(1).sizeText(), QStringLiteral("720x1280"));
    }

    void drawingTexts_data()
    {
        QTest::addColumn<int>("successes");
        QTest::addColumn<int>("failures");
        // The empty text doubles as the mark for "no notice expected", so a row cannot ask for a
        // notice with an empty text.
        QTest::addColumn<QString>("text"); // empty: no message
        QTest::addColumn<int>("tone");
        QTest::newRow("all ok") << 3 << 0 << QStringLiteral("全部 3 张图片生成成功!") << int(NoticeTone::primary);
        QTest::newRow("all failed") << 0 << 3 << QStringLiteral("全部 3 张图片生成失败") << int(NoticeTone::accent);
        QTest::newRow("mixed") << 2 << 1 << QStringLiteral("2 张成功，1 张失败") << int(NoticeTone::orange);
        // The tone in this row is not looked at, because no notice comes back to compare it with.
        QTest::newRow("none tried") << 0 << 0 << QString() << 0;
    }
    void drawingTexts()
    {
        QFETCH(int, successes);
        QFETCH(int, failures);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const auto end = drawingBatchEnd(successes, failures);
        // Checked before the notice is read: a batch with no success and no failure must give no
        // value at all, not an empty notice.
        QCOMPARE(end.has_value(), !text.isEmpty());
        if (end)
            QCOMPARE(*end, (Notice{text, NoticeTone(tone)}));
    }

    // A stopped batch names what came back and what was never asked for.
    void stoppedDrawingTexts_data()
    {
        QTest::addColumn<int>("successes");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("text");
        // Parts whose count is zero are left out of the text: here no failures are mentioned, and
        // with 0, 0 and 4 only the missing part remains.
        QTest::newRow("two of three") << 2 << 0 << 1 << QStringLiteral("批量生成已停止：2 张成功，1 张未生成");
        QTest::newRow("one failed") << 1 << 1 << 3 << QStringLiteral("批量生成已停止：1 张成功，1 张失败，3 张未生成");
        QTest::newRow("only failures") << 0 << 2 << 1 << QStringLiteral("批量生成已停止：2 张失败，1 张未生成");
        QTest::newRow("none asked for") << 0 << 0 << 4 << QStringLiteral("批量生成已停止：4 张未生成");
    }
    void stoppedDrawingTexts()
    {
        QFETCH(int, successes);
        QFETCH(int, failures);
        QFETCH(int, missing);
        QFETCH(QString, text);
        // The tone is orange whatever the counts, even when nothing but failures came back.
        QCOMPARE(drawingBatchStopped(successes, failures, missing), (Notice{text, NoticeTone::orange}));
    }

    void buttonTextsAndReferences()
    {
        // One image gets the plain text; the count appears only from two on.
        QCOMPARE(drawingButtonText(1), QStringLiteral("生成图片"));
        QCOMPARE(drawingButtonText(2), QStringLiteral("批量生成 2 张"));
        QCOMPARE(drawingBusyText(2, 3), QStringLiteral("生成中 2/3..."));
        // The chooser's order, as many as fit, duplicates kept.
        const QStringList chosen{QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")};
        // The three calls fit a limit of nine references in all: with 7 present two more fit, so
        // "d" and the first "a" are taken; with 0 present all four fit; with 9 none do.
        QCOMPARE(referencesToAdd(7, chosen), (QStringList{QStringLiteral("d"), QStringLiteral("a")}));
        QCOMPARE(referencesToAdd(0, chosen), chosen);
        QCOMPARE(referencesToAdd(9, chosen), QStringList());
    }

    void placeholderIdsNeverRepeat()
    {
        // An id is made of a time and the index within the run. When the given time is not later
        // than the last one used, the last one plus 1 is taken: 1000, 1000, 1000, 1000, 900 become
        // 1000 to 1004. One object must issue all the ids, since it remembers that last time.
        PlaceholderIds ids;
        // Two runs of two videos within one millisecond, then a clock that went back.
        const QStringList issued{ids.next(1000, 0), ids.next(1000, 1), ids.next(1000, 0), ids.next(1000, 1),
                                 ids.next(900, 0)};
        QCOMPARE(issued, (QStringList{QStringLiteral("temp_1000_0"), QStringLiteral("temp_1001_1"),
                                      QStringLiteral("temp_1002_0"), QStringLiteral("temp_1003_1"),
                                      QStringLiteral("temp_1004_0")}));
        // A clock that is ahead of the last used time is taken as it is again, so 5000 does not
        // become 1005.
        QCOMPARE(ids.next(5000, 3), QStringLiteral("temp_5000_3"));
    }

    void videoSubmission_data()
    {
        QTest::addColumn<QString>("imagePath"); // "-": none
        QTest::addColumn<bool>("fromLibrary");
        QTest::addColumn<QString>("characterId"); // "-": none
        QTest::addColumn<QString>("name");        // "-": none
        QTest::addColumn<QString>("typed");
        // Holds a StartImage as int, since the enum is not passed through the table as its own
        // type; the test casts it back.
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("file"); // empty: none
        // The two spaces must arrive unchanged: the typed prompt is neither trimmed nor treated as
        // empty.
        QTest::newRow("text only, spaces count") << "-" << false << "-"
                                                 << "-"
                                                 << "  " << int(StartImage::none) << "  "
                                                 << "";
        // The picture does not come from the library, so the character id "c1" beside it has no
        // effect and the file itself is sent.
        QTest::newRow("local upload, empty prompt") << "/p/a.png" << false << "c1"
                                                    << "-"
                                                    << "" << int(StartImage::localFile) << ""
                                                    << "/p/a.png";
        // A library picture with a character id is sent as a character: its name goes before the
        // typed text, joined by a comma and a space, and no file is passed on.
        QTest::newRow("character with prompt") << "/p/a.png" << true << "c1"
                                               << "@hero"
                                               << "转身" << int(StartImage::character) << "@hero, 转身"
                                               << "";
        // With nothing typed the name stands alone, without a trailing comma.
        QTest::newRow("character, empty prompt") << "/p/a.png" << true << "c1"
                                                 << "@hero"
                                                 << "" << int(StartImage::character) << "@hero"
                                                 << "";
        // The name for unnamed materials is treated like any other and still goes in front of the
        // prompt.
        QTest::newRow("unnamed character") << "/p/a.png" << true << "c1"
                                           << "未命名"
                                           << "走" << int(StartImage::character) << "未命名, 走"
                                           << "";
        // An empty id counts as no character. The picture is then sent as a file and its name
        // stays out of the prompt.
        QTest::newRow("library file without id") << "/p/a.png" << true << ""
                                                 << "猫"
                                                 << "走" << int(StartImage::libraryFile) << "走"
                                                 << "/p/a.png";
        // Without a path there is no start image at all, so neither the character id nor the name
        // is used, although both are given.
        QTest::newRow("material without path") << "-" << true << "c1"
                                               << "@hero"
                                               << "走" << int(StartImage::none) << "走"
                                               << "";
    }
    void videoSubmission()
    {
        QFETCH(QString, imagePath);
        QFETCH(bool, fromLibrary);
        QFETCH(QString, characterId);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(int, source);
        QFETCH(QString, prompt);
        QFETCH(QString, file);
        // Only "-" becomes an absent value. An empty string stays a present but empty one, which
        // the row with the empty character id needs.
        const auto opt = [](const QString &s) { return s == QStringLiteral("-") ? std::nullopt : std::optional(s); };
        const VideoSubmission got = videoSubmissionFor(opt(imagePath), fromLibrary, opt(characterId), opt(name), typed);
        QCOMPARE(got,
                 (VideoSubmission{StartImage(source), prompt, file.isEmpty() ? std::nullopt : std::optional(file)}));
    }

    // Each row: active, failed and finished records as "id@time" (time "-" absent, "#" a number),
    // and the expected keys in order.
    void videoListOrder_data()
    {
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("videos");
        QTest::addColumn<QStringList>("keys");
        // The times differ in form: "T" or a space between date and time, with or without seconds
        // and fractions. Read correctly they run v2 on 2 March, then on 1 March f1 at 10:00:01, a1
        // at 10:00:00.5 and v1 just before 10:00. Comparing the raw texts would not do, as a space
        // sorts before "T".
        QTest::newRow("mixed forms, newest first")
            << QStringList{QStringLiteral("a1@2025-03-01T10:00:00.5")}
            << QStringList{QStringLiteral("f1@2025-03-01 10:00:01")}
            << QStringList{QStringLiteral("v1@2025-03-01 09:59:59.123456"), QStringLiteral("v2@2025-03-02T08:00")}
            << QStringList{QStringLiteral("video:v2"), QStringLiteral("failed:f1"), QStringLiteral("active:a1"),
                           QStringLiteral("video:v1")};
        // A word, a number and an empty text are all unreadable as times. Such entries go behind
        // every readable one and keep the input order: active, then failed, then videos.
        QTest::newRow("unreadable ones last, in their order")
            << QStringList{QStringLiteral("a1@gestern"), QStringLiteral("a2@2025-01-01T00:00:00")}
            << QStringList{QStringLiteral("f1@#")}
            << QStringList{QStringLiteral("v1@2024-12-31 23:59:59"), QStringLiteral("v2@")}
            << QStringList{QStringLiteral("active:a2"), QStringLiteral("video:v1"), QStringLiteral("active:a1"),
                           QStringLiteral("failed:f1"), QStringLiteral("video:v2")};
        // A record without the time member counts as made now, unlike one whose time is
        // unreadable. a1 and a2 name the same moment, as ".000" adds nothing, so the sort has to
        // be stable to keep a1 first.
        QTest::newRow("no time is now, so first; equal times stay in order")
            << QStringList{QStringLiteral("a1@2025-01-01T00:00:00"), QStringLiteral("a2@2025-01-01T00:00:00.000")}
            << QStringList{} << QStringList{QStringLiteral("v1@-")}
            << QStringList{QStringLiteral("video:v1"), QStringLiteral("active:a1"), QStringLiteral("active:a2")};
        // a1 is 09:00 in UTC because of its +01:00, so it comes after v1 at 10:00 UTC. v2 is a
        // fraction of a second later than v1, and its seven digits must be accepted. 30 February
        // and second 61 are unreadable, not rolled over to the next day or minute.
        QTest::newRow("zones count; impossible dates and seconds do not")
            << QStringList{QStringLiteral("a1@2025-03-01T10:00:00+01:00"), QStringLiteral("a2@2025-02-30T00:00:00")}
            << QStringList{QStringLiteral("f1@2025-03-01T10:00:61")}
            << QStringList{QStringLiteral("v1@2025-03-01T10:00:00Z"), QStringLiteral("v2@2025-03-01T10:00:00.1234567Z")}
            << QStringList{QStringLiteral("video:v2"), QStringLiteral("video:v1"), QStringLiteral("active:a1"),
                           QStringLiteral("active:a2"), QStringLiteral("failed:f1")};
        // The second record is the newer one and is listed first, yet the keys run video_0,
        // video_1. The number is therefore the place in the sorted list, not in the input.
        QTest::newRow("a video without id or url is known by its place")
            << QStringList{} << QStringList{}
            << QStringList{QStringLiteral("@2025-01-02T00:00:00"), QStringLiteral("@2025-01-03T00:00:00")}
            << QStringList{QStringLiteral("video:video_0"), QStringLiteral("video:video_1")};
    }
    void videoListOrder()
    {
        QFETCH(QStringList, active);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, videos);
        QFETCH(QStringList, keys);
        // Splits each spec at its first "@": the part before is the id, everything after it the
        // time. A spec that starts with "@" gives an empty id.
        const auto records = [](const QStringList &specs, const QString &timeKey) {
            QList<Json> out;
            for (const QString &s : specs)
                out << record(s.section(QLatin1Char('@'), 0, 0), timeKey, s.section(QLatin1Char('@'), 1));
            return out;
        };
        // A fixed "now", later than every time in the rows, keeps the result independent of the
        // day the test runs. Only records without a time make use of it.
        const qint64 now = parseIsoLocal(QStringLiteral("2026-06-01T12:00:00")).value();
        // Failed records carry their time under failedAt, the other two kinds under createdAt.
        const auto entries =
            videoListEntries(records(active, QStringLiteral("createdAt")), records(failed, QStringLiteral("failedAt")),
                             records(videos, QStringLiteral("createdAt")), now);
        QStringList got;
        for (const auto &e : entries)
            got << e.key;
        QCOMPARE(got, keys);
    }

    void failedTimeFallsBackToCreation()
    {
        // This failed record has createdAt but no failedAt, so its creation time must be shown
        // instead of the time passed as now, which is 0 here.
        Json f = record(QStringLiteral("f"), QStringLiteral("createdAt"), QStringLiteral("2025-05-05T05:05:05"));
        const auto entries = videoListEntries({}, {f}, {}, 0);
        QCOMPARE(entries.first().time, QStringLiteral("2025-05-05T05:05:05"));
    }

    void taskCardTexts()
    {
        // A task that has not reported anything yet shows 0 and a default status text, without
        // needing either member.
        QCOMPARE(taskProgress(Json::object()), 0);
        QCOMPARE(taskStatus(Json::object()), QStringLiteral("准备中"));
        QCOMPARE(taskProgress(Json{{"progress", 42}}), 42);
        // A stored progress is read as a number whatever its size, then kept within 0 to 100.
        QCOMPARE(taskProgress(Json{{"progress", 42.9}}), 42);
        // Values like this do not fit an int, and in C++ converting such a double is undefined, so
        // the range has to be applied before the conversion.
        QCOMPARE(taskProgress(Json{{"progress", 1e300}}), 100);
        QCOMPARE(taskProgress(Json{{"progress", -1e300}}), 0);
        // The largest unsigned value must end at 100; read as a signed number it would turn into
        // -1 and end at 0.
        QCOMPARE(taskProgress(Json{{"progress", std::numeric_limits<std::uint64_t>::max()}}), 100);
        QCOMPARE(taskProgress(Json{{"progress", std::numeric_limits<std::int64_t>::min()}}), 0);
        QCOMPARE(taskProgress(Json{{"progress", 250}}), 100);
        QCOMPARE(taskStatus(Json{{"status", "生成中 42%"}}), QStringLiteral("生成中 42%"));
    }

    void playableFiles_data()
    {
        // A name written "link>target" makes the target file and a link to it. An empty name makes
        // nothing.
        QTest::addColumn<QString>("name"); // made in a temporary folder; "dir/" makes a folder
        QTest::addColumn<bool>("playable");
        QTest::newRow("mp4") << "a.mp4" << true;
        QTest::newRow("upper-case MOV") << "b.MOV" << true;
        QTest::newRow("webm") << "c.webm" << true;
        QTest::newRow("mkv") << "d.mkv" << true;
        QTest::newRow("a program") << "run.sh" << false;
        QTest::newRow("no extension") << "clip" << false;
        // The extension alone is not enough: a folder is refused even when it is called dir.mp4.
        QTest::newRow("a folder named like a video") << "dir.mp4/" << false;
        QTest::newRow("missing") << "" << false;
        // The link's own name ends in .mp4, but what counts is the file it leads to, here run.sh.
        QTest::newRow("a link named like a video to a program") << "link.mp4>run.sh" << false;
        QTest::newRow("a link to a video") << "l2.mp4>a.mp4" << true;
    }
    void playableFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, playable);
        QTemporaryDir dir;
        // Every file holds the single byte "x", so a row marked playable shows that the content is
        // not examined.
        const auto make = [&](const QString &n) {
            QFile f(dir.filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        };
        // The default path is a good name with no file behind it, used as it is by the "missing"
        // row.
        QString path = dir.filePath(QStringLiteral("gone.mp4"));
        // The final slash only marks a folder in the table and is cut off, so the rule sees the
        // path dir.mp4 without it.
        if (name.endsWith(QLatin1Char('/'))) {
            path = dir.filePath(name.chopped(1));
            QVERIFY(QDir().mkpath(path));
        } else if (name.contains(QLatin1Char('>'))) {
            // The target is made before the link, so the link leads to an existing file when the
            // rule follows it.
            const QString target = name.section(QLatin1Char('>'), 1);
            make(target);
            path = dir.filePath(name.section(QLatin1Char('>'), 0, 0));
            QVERIFY(QFile::link(dir.filePath(target), path));
        } else if (!name.isEmpty()) {
            make(name);
            path = dir.filePath(name);
        }
        QCOMPARE(isPlayableVideoFile(path), playable);
        // No path at all is also refused, so callers may pass an optional path without testing it
        // first.
        QVERIFY(!isPlayableVideoFile(std::nullopt));
    }

    void materialRules()
    {
        // The "@" is added only when it is not there yet, so registering a name a second time does
        // not change it.
        QCOMPARE(registeredMaterialName(QStringLiteral("hero")), QStringLiteral("@hero"));
        QCOMPARE(registeredMaterialName(QStringLiteral("@hero")), QStringLiteral("@hero"));
        // Style ids are in lower case with underscores for spaces; text without either, such as
        // the Chinese name below, passes through unchanged.
        QCOMPARE(styleIdFor(QStringLiteral("Sci Fi Style")), QStringLiteral("sci_fi_style"));
        QCOMPARE(styleIdFor(QStringLiteral("科幻风格")), QStringLiteral("科幻风格"));
        QCOMPARE(materialName(Json::object()), QStringLiteral("未命名"));
        // The path identifies a material; an empty path counts as none and the name takes over.
        // With neither, the key is empty, so it cannot tell two such materials apart.
        QCOMPARE(materialUploadKey(Json{{"name", "n"}, {"path", "/p"}}), QStringLiteral("/p"));
        QCOMPARE(materialUploadKey(Json{{"name", "n"}, {"path", ""}}), QStringLiteral("n"));
        QCOMPARE(materialUploadKey(Json::object()), QString());
    }

    void logTimesAndColours()
    {
        // Built in local time, as the log shows local time. logTimeText takes microseconds, hence
        // the factor 1000 on Qt's milliseconds.
        const QDateTime early(QDate(2025, 1, 2), QTime(7, 3, 9, 450));
        QCOMPARE(logTimeText(early.toMSecsSinceEpoch() * 1000), QStringLiteral("07:03:09"));
        const QDateTime late(QDate(2025, 1, 2), QTime(23, 59, 0));
        // The extra 999 microseconds must not round the time up to the next second.
        QCOMPARE(logTimeText(late.toMSecsSinceEpoch() * 1000 + 999), QStringLiteral("23:59:00"));
        const QColor primary(0xFF123456);
        QCOMPARE(logLevelColor(QStringLiteral("INFO"), primary), QColor(0xFF4CAF50));
        QCOMPARE(logLevelColor(QStringLiteral("WARN"), primary), QColor(0xFFFF9800));
        QCOMPARE(logLevelColor(QStringLiteral("ERROR"), primary), QColor(0xFFF44336));
        // ACTION is the one level here that follows the given primary colour; the others are
        // fixed.
        QCOMPARE(logLevelColor(QStringLiteral("ACTION"), primary), primary);
        // The last number is the alpha: 138 of 255 is about 54% opaque white.
        QCOMPARE(logLevelColor(QStringLiteral("DEBUG"), primary), QColor(255, 255, 255, 138));
    }
};

QTEST_GUILESS_MAIN(TestMediaSpaceRules)
#include "test_media_space_rules.moc"
