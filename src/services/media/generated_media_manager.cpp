/*
 * Holds the generated images and videos in memory, stores both lists in the preferences and saves
 * copies of new items to the user's folders. A change alters the list first, emits changed() and
 * then saves in a detached coroutine, where numbered snapshots keep an older save from overwriting
 * a newer one. m_unwrittenSaves counts saves not yet handed to the store, and flushPendingWrites()
 * relies on it. An item added while automatic saving is on gets a stored mark, inside the record
 * for a video and in a list of its own for an image, from which loadMedia() resumes. Coroutines
 * may outlive the manager, so they test a QPointer after waits.
 */
#include "services/media/generated_media_manager.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/signal_wait.h"
#include "platform/stable_hash.h"
#include "platform/store_work.h"
#include "platform/time_util.h"
#include "platform/timings.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/base/http_client.h"
#include "services/base/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace orv {

namespace {

// Counts a coroutine of the manager while its frame lives. A frame that ends after its manager
// went (a guard returned) leaves the count alone.
struct BusyMark {
    // `count` must be a member of `owner`: the QPointer tells whether the counter still exists.
    BusyMark(QObject *owner, int &count) : m_owner(owner), m_count(&count) { ++*m_count; }
    ~BusyMark()
    {
        if (m_owner)
            --*m_count;
    }
    // A copy would count down twice for one count up.
    BusyMark(const BusyMark &) = delete;
    BusyMark &operator=(const BusyMark &) = delete;

private:
    QPointer<QObject> m_owner;
    int *m_count;
};

} // namespace

namespace {

// A plain failure's own message, else the failure's text form: what the log's details show.
QString logText(std::exception_ptr e)
{
    // Rethrowing is how the type behind an exception_ptr is found, so that the handlers below can
    // choose by it.
    try {
        std::rethrow_exception(e);
    } catch (const Exception &ex) {
        return ex.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

const Setting<QString> &kImagesKey = settings::generatedImages;
const Setting<QString> &kVideosKey = settings::generatedVideos;
const Setting<QString> &kImageMarksKey = settings::pendingImageSaves;
const QString kTag = QStringLiteral("[GeneratedMediaManager] ");

// Set on a video record while its automatic download has not ended: a run that ends first leaves
// the download to the next run's load.
constexpr const char *kAutoSavePending = "autoSavePending";
// Beside the mark, the file the download lands as, stored before it lands: a run cut off between
// the landing and the record's save leaves the next run a file to record, not a clip to download.
constexpr const char *kAutoSaveTarget = "autoSaveTarget";

// Takes what stands between "data:image/" and the next semicolon: "data:image/jpeg;base64,..."
// captures "jpeg" and gives "jpg". A type that is neither JPEG nor WebP, or no match at all, gives
// "png".
QString imageExtensionFromDataUri(const QString &uri)
{
    static const QRegularExpression pattern(QStringLiteral("data:image/([^;]+)"));
    const auto match = pattern.match(uri);
    if (!match.hasMatch())
        return QStringLiteral("png");
    const QString type = match.captured(1);
    if (type.contains(QLatin1String("jpeg")) || type.contains(QLatin1String("jpg")))
        return QStringLiteral("jpg");
    if (type.contains(QLatin1String("webp")))
        return QStringLiteral("webp");
    return QStringLiteral("png");
}

// Searches the whole address, not just its end, so "a.jpg?x=1" still gives "jpg". The match is
// case-sensitive, and "png" is the fallback.
QString imageExtensionFromUrl(const QString &url)
{
    if (url.contains(QLatin1String(".jpg")) || url.contains(QLatin1String(".jpeg")))
        return QStringLiteral("jpg");
    if (url.contains(QLatin1String(".webp")))
        return QStringLiteral("webp");
    return QStringLiteral("png");
}

// An empty string counts as text. The key is tested first because reading a missing key from a
// const Json is not allowed.
bool hasText(const Json &record, const char *key)
{
    return record.contains(key) && record[key].is_string();
}

// Keeps a planned file name reserved while a coroutine of the manager lives.
struct TargetReservation {
    TargetReservation(QObject *owner, QSet<QString> &planned, QString target)
        : m_owner(owner), m_planned(&planned), m_target(std::move(target))
    {
        // planTarget() may have entered the name already; a set holds it once, and this object
        // takes over its removal.
        m_planned->insert(m_target);
    }
    ~TargetReservation()
    {
        // By now the file has either landed, and planTarget() finds it on the disk, or the name is
        // free to be used again.
        if (m_owner)
            m_planned->remove(m_target);
    }
    TargetReservation(const TargetReservation &) = delete;
    TargetReservation &operator=(const TargetReservation &) = delete;

private:
    QPointer<QObject> m_owner;
    QSet<QString> *m_planned;
    QString m_target;
};

// For log lines: a missing or null value reads "null", a string comes without quotes, and anything
// else as its JSON text, so an id of 7 reads "7".
QString textOf(const Json &record, const char *key)
{
    if (!record.contains(key) || record[key].is_null())
        return QStringLiteral("null");
    return record[key].is_string() ? toQ(record[key].get<std::string>()) : toQ(record[key].dump());
}

} // namespace

GeneratedMediaManager::GeneratedMediaManager(Preferences &prefs, LogService &log, HttpClient &http, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_log(log), m_http(http)
{
}

QCoro::Task<> GeneratedMediaManager::loadMedia()
{
    // Each list on its own: one that cannot be read is kept aside and hides nothing of the other.
    const auto load = [this](const Setting<QString> &key, const auto &take) {
        // The try block is inside the helper, so an unreadable list does not stop the loads that
        // follow it.
        try {
            if (const auto stored = key.stored(m_prefs)) {
                const Json list = parseJson(stored->toUtf8());
                requireArray(list, key.label());
                take(list);
            }
        } catch (...) {
            m_log.error(QStringLiteral("加载生成媒体失败"), errorText(std::current_exception()));
            UnreadableStoreBackup::preserve(m_prefs, key.name());
        }
    };
    load(kImagesKey, [this](const Json &list) {
        // Filled aside and assigned only when each item has passed: one bad item throws and leaves
        // m_images as it was, not half loaded.
        QStringList images;
        for (const Json &item : list)
            images << asString(item, "image");
        m_images = images;
    });
    load(kVideosKey, [this](const Json &list) {
        QList<VideoRecord> videos;
        for (const Json &item : list) {
            // The rest of the class looks up keys in these records, so an item that is no object
            // makes the whole list count as unreadable.
            requireObject(item, "video");
            videos << item;
        }
        m_videos = videos;
    });
    // Stays an empty array when the marks are absent or unreadable, and then no image save is
    // resumed.
    Json imageMarks = Json::array();
    load(kImageMarksKey, [&imageMarks](const Json &list) { imageMarks = list; });
    Q_EMIT changed();
    // Both resumes need the lists in place: one walks m_videos, the other matches the stored marks
    // against m_images.
    resumeAutoSaves();
    resumeImageAutoSaves(imageMarks);
    co_return;
}

// Goes through the loaded videos whose download had not ended. A file already at the planned place
// is simply entered in the record; otherwise the download starts again under the same planned
// name.
void GeneratedMediaManager::resumeAutoSaves()
{
    bool recorded = false;
    for (VideoRecord &video : m_videos) {
        const auto mark = video.find(kAutoSavePending);
        // Only a JSON true counts as a mark. A record without an address has nothing to download,
        // and one with a local path is done.
        if (mark == video.end() || *mark != true || !hasText(video, "url") || hasText(video, "localPath"))
            continue;
        if (hasText(video, kAutoSaveTarget)) {
            const QString target = toQ(video[kAutoSaveTarget].get<std::string>());
            // The clip had landed whole (a file has its name only then); its record was not saved.
            if (QFileInfo(target).isFile()) {
                video.erase(kAutoSavePending);
                video.erase(kAutoSaveTarget);
                video["localPath"] = toStd(target);
                m_log.info(QStringLiteral("视频本地路径已更新"), target);
                recorded = true;
                continue;
            }
        }
        m_log.info(QStringLiteral("继续上次未完成的视频自动保存"), QStringLiteral("id: ") + textOf(video, "id"));
        startDetached(autoSaveRecord(video));
    }
    // One signal and one save cover all the records completed in the loop.
    if (recorded) {
        Q_EMIT changed();
        saveMediaDetached();
    }
}

// Matches stored marks to listed pictures by key, because a mark holds a short key and not the
// picture's text.
void GeneratedMediaManager::resumeImageAutoSaves(const Json &stored)
{
    if (stored.empty())
        return;
    QHash<QString, qsizetype> listed;
    for (qsizetype i = 0; i < m_images.size(); ++i) {
        const QString key = imageMarkKey(m_images[i]);
        // The same picture may be listed twice; the first position wins, so equal pictures at 0
        // and 3 resolve to 0.
        if (!listed.contains(key))
            listed.insert(key, i);
    }
    for (const Json &item : stored) {
        QString key;
        QString target;
        // Each mark is read in its own try block: a damaged one is logged and skipped, and the
        // others still resume.
        try {
            requireObject(item, "image save");
            key = readString(item, "image");
            target = readString(item, "target");
        } catch (...) {
            m_log.error(QStringLiteral("加载生成媒体失败"), errorText(std::current_exception()));
            continue;
        }
        // Landed before the run ended; or the picture is no longer listed (its list never landed,
        // or it was deleted): nothing left to do.
        if (!target.isEmpty() && QFileInfo(target).isFile())
            continue;
        const auto found = listed.constFind(key);
        if (found == listed.constEnd())
            continue;
        // Serials are not stored, so a resumed mark gets a new one. Its target starts empty,
        // because autoSaveImage() plans a fresh file name.
        const quint64 serial = ++m_lastImageMark;
        m_imageMarks.append({serial, key, {}});
        m_log.info(QStringLiteral("继续上次未完成的图片自动保存"),
                   QStringLiteral("第 ") + QString::number(*found + 1) + QStringLiteral(" 张"));
        // False skips the wait that a newly added picture gets before its save.
        startDetached(autoSaveImageLater(m_images[*found], serial, false));
    }
    // The marks as this run holds them: those done or gone are dropped from the store.
    writeImageMarks();
}

// Builds a short key from the length and a hash, over the whole text up to 4096 characters and
// over 4096 evenly spread ones beyond that. Keys are stored and compared in a later run, so with a
// change to the sampling or the hash the marks already stored would match nothing.
QString GeneratedMediaManager::imageMarkKey(const QString &image)
{
    constexpr qsizetype kSamples = 4096;
    QString sample;
    if (image.size() <= kSamples) {
        sample = image;
    } else {
        sample.reserve(kSamples);
        // The first and last characters are both sampled. For 8191 characters the index is i *
        // 8190 / 4095, which is every second one from 0 to 8190.
        for (qsizetype i = 0; i < kSamples; ++i)
            sample += image[i * (image.size() - 1) / (kSamples - 1)];
    }
    return QString::number(image.size()) + QLatin1Char(':') + stableHash(sample);
}

// Writes the complete list of marks each time, so a mark removed in memory vanishes from the store
// as well. The text is built before the write starts, and a failed write is only logged.
void GeneratedMediaManager::writeImageMarks()
{
    Json list = Json::array();
    for (const ImageSaveMark &m : std::as_const(m_imageMarks)) {
        Json item = Json::object();
        item["image"] = toStd(m.image);
        // Left out until a file name is planned; resumeImageAutoSaves() takes an empty target as
        // no file to look for.
        if (!m.target.isEmpty())
            item["target"] = toStd(m.target);
        list.push_back(std::move(item));
    }
    startDetached(kImageMarksKey.write(m_prefs, QString::fromUtf8(dumpJson(list))),
                  [self = QPointer(this)](std::exception_ptr e) {
                      if (self)
                          self->m_log.error(QStringLiteral("保存生成媒体失败"), errorText(e));
                  });
}

// Finds the mark by serial and not by key, since the same picture added twice has two marks with
// equal keys. Without a mark, or with one already ended, nothing happens.
void GeneratedMediaManager::setImageMarkTarget(std::optional<quint64> mark, const QString &target)
{
    for (ImageSaveMark &m : m_imageMarks) {
        if (mark && m.serial == *mark) {
            m.target = target;
            writeImageMarks();
            return;
        }
    }
}

// The store is written only if a mark was really removed, so calling this without a mark costs
// nothing.
void GeneratedMediaManager::endImageMark(std::optional<quint64> mark)
{
    if (mark && m_imageMarks.removeIf([&](const ImageSaveMark &m) { return m.serial == *mark; }) > 0)
        writeImageMarks();
}

// Creates missing parent folders too. A failure is thrown as IoError, which the auto-save that
// called this catches and logs.
void GeneratedMediaManager::makeSaveFolder(const QString &folder, const QString &logMessage)
{
    if (QFileInfo::exists(folder))
        return;
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Cannot create directory, path = '") + folder + QLatin1Char('\''));
    m_log.info(logMessage, folder);
}

void GeneratedMediaManager::dropLandedCopy(const QString &path)
{
    // A new file of this auto-save (never one that was there before): its item was deleted while
    // it came in.
    if (QFile::remove(path))
        m_log.info(QStringLiteral("已删除的媒体不再保存到本地"), path);
    else
        m_log.warn(QStringLiteral("无法删除已删除媒体的本地副本"), path);
}

// Names the file by the current millisecond and adds a number while the name is taken:
// image_1000.png, then image_1000_1.png, then image_1000_2.png. The set is asked as well as the
// disk, because a planned file does not exist there until it lands.
QString GeneratedMediaManager::planTarget(const QString &folder, const QString &prefix, const QString &extension)
{
    const QString stem = QDir(folder).filePath(prefix + QString::number(nowMillis()));
    const QString suffix = QLatin1Char('.') + extension;
    QString target = stem + suffix;
    for (int n = 1; m_plannedTargets.contains(target) || QFileInfo::exists(target); ++n)
        target = stem + QLatin1Char('_') + QString::number(n) + suffix;
    // Stays reserved until a TargetReservation for it ends. This bridges the time in addVideo()
    // between planning the name and the start of the download.
    m_plannedTargets.insert(target);
    return target;
}

// Waits for nothing: when it returns, the picture is listed, while its save and its local copy go
// on in coroutines of their own. New pictures go to the front.
QCoro::Task<> GeneratedMediaManager::addImage(QString image)
{
    try {
        m_images.prepend(image);
        m_log.info(QStringLiteral("添加图片到列表"), QStringLiteral("当前图片数: ") + QString::number(m_images.size()));
        Q_EMIT changed();
        // Counted now although saveMediaLater() first waits, so a flush during that wait knows the
        // list is unwritten.
        ++m_unwrittenSaves;
        startDetached(saveMediaLater());
        // Marked before its list is written (the store writes in order): a list that holds the
        // picture has its mark beside it until the auto-save ends.
        std::optional<quint64> mark;
        if (imageAutoSaveOn()) {
            mark = ++m_lastImageMark;
            m_imageMarks.append({*mark, imageMarkKey(image), {}});
            writeImageMarks();
        }
        // Started even when automatic saving is off: autoSaveImage() reads the settings again
        // after the wait and returns if there is nothing to do.
        startDetached(autoSaveImageLater(image, mark, true));
    } catch (...) {
        m_log.error(QStringLiteral("添加图片失败"), errorText(std::current_exception()));
    }
    co_return;
}

// Takes out the first equal entry only. A save under way for the picture finds it missing from
// m_images and drops its copy, unless an equal entry remains.
void GeneratedMediaManager::removeImage(const QString &image)
{
    m_images.removeOne(image);
    Q_EMIT changed();
    saveMediaDetached();
}

void GeneratedMediaManager::clearImages()
{
    m_images.clear();
    Q_EMIT changed();
    saveMediaDetached();
}

QCoro::Task<> GeneratedMediaManager::addVideo(VideoRecord video)
{
    const BusyMark busy(this, m_busy);
    // Anything but an object becomes an empty one, so that the key lookups and assignments below
    // work.
    if (!video.is_object())
        video = Json::object();
    // A null id counts as none, and a video without an id is not checked for duplicates.
    const bool hasId = video.contains("id") && !video["id"].is_null();
    if (hasId) {
        for (const VideoRecord &existing : std::as_const(m_videos)) {
            if (existing.contains("id") && existing["id"] == video["id"]) {
                m_log.warn(QStringLiteral("视频已存在，跳过添加"), QStringLiteral("id: ") + textOf(video, "id"));
                co_return;
            }
        }
    }
    if (!video.contains("createdAt"))
        video["createdAt"] = toStd(formatIsoLocal(nowMicros()));
    const bool hasUrl = hasText(video, "url");
    if (hasUrl) {
        // Mark and file name go into the record before it is listed, so the first save already
        // stores them with the video.
        if (const auto folder = videoSaveFolder()) {
            video[kAutoSavePending] = true;
            video[kAutoSaveTarget] = toStd(planTarget(*folder, QStringLiteral("video_"), QStringLiteral("mp4")));
        }
    }
    m_videos.prepend(video);
    Q_EMIT changed();
    // saveMedia() counts down but never up, so each caller has to add its save beforehand.
    ++m_unwrittenSaves;
    const QPointer self(this);
    // Awaited so that the marked record has gone through its save before the download begins.
    // saveMedia() logs its own failures, so the download follows even if the store could not be
    // written.
    co_await saveMedia();
    ORV_GUARD(self);
    if (hasUrl)
        co_await autoSaveRecord(video);
}

// Gives the folder only if automatic saving is on and a path is set; an unreadable setting also
// gives none.
std::optional<QString> GeneratedMediaManager::videoSaveFolder() const
{
    try {
        const QString folder = settings::videoSavePath.get(m_prefs);
        if (settings::autoSaveVideos.get(m_prefs) && !folder.isEmpty())
            return folder;
    } catch (...) {
        // the auto-save itself reports the unreadable setting
    }
    return std::nullopt;
}

bool GeneratedMediaManager::imageAutoSaveOn() const
{
    try {
        return settings::autoSaveImages.get(m_prefs) && !settings::imageSavePath.get(m_prefs).isEmpty();
    } catch (...) {
        return false; // the auto-save itself reports the unreadable setting
    }
}

// Finds where a record stands now, by id or, without one, by url. A video without an id must have
// a url, which the callers of autoSaveRecord() check first. Gives -1 when it is no longer listed.
qsizetype GeneratedMediaManager::indexOfVideo(const VideoRecord &video) const
{
    const bool byId = video.contains("id") && !video["id"].is_null();
    for (qsizetype i = 0; i < m_videos.size(); ++i) {
        const VideoRecord &r = m_videos[i];
        if (byId ? (r.contains("id") && r["id"] == video["id"]) : (r.contains("url") && r["url"] == video["url"]))
            return i;
    }
    return -1;
}

// Downloads a listed video and writes the outcome into its record. It works from its own copy and
// looks the record up again after the wait, because additions and removals shift positions
// meanwhile.
QCoro::Task<> GeneratedMediaManager::autoSaveRecord(VideoRecord video)
{
    const BusyMark busy(this, m_busy);
    const QPointer self(this);
    std::optional<QString> target;
    std::optional<TargetReservation> reserved;
    // Deleted before its download started: no copy is made (its pending mark went with it).
    if (indexOfVideo(video) < 0)
        co_return;
    if (hasText(video, kAutoSaveTarget)) {
        target = toQ(video[kAutoSaveTarget].get<std::string>());
        // A target from the record may come from an earlier run, when the set of planned names was
        // a different one, so it is reserved again here.
        reserved.emplace(this, m_plannedTargets, *target);
    }
    const auto saved = co_await autoSaveVideo(toQ(video["url"].get<std::string>()), target);
    ORV_GUARD(self);
    // Cut off by the quit: the pending mark is left to the next load.
    if (!saved && m_http.isClosed())
        co_return;
    // The position found before the download may no longer hold. If the video was deleted in the
    // meantime, the new file goes too.
    const qsizetype found = indexOfVideo(video);
    if (found < 0) {
        if (saved) {
            m_log.warn(QStringLiteral("无法找到视频以更新本地路径"), QStringLiteral("id: ") + textOf(video, "id"));
            dropLandedCopy(*saved);
        }
        co_return;
    }
    // The attempt has ended, whatever its outcome: the next run does not try again.
    VideoRecord &record = m_videos[found];
    // erase() returns how many keys it removed, so this tells whether the record changes even when
    // nothing was saved.
    const bool wasPending = record.erase(kAutoSavePending) > 0;
    record.erase(kAutoSaveTarget);
    if (saved) {
        record["localPath"] = toStd(*saved);
        m_log.info(QStringLiteral("视频本地路径已更新"), *saved);
    } else if (!wasPending) {
        // No file and no mark: apart from a leftover target the record is as before, as when
        // automatic saving is off.
        co_return;
    }
    // `record` must not be used past this point: the list can change while the save waits.
    ++m_unwrittenSaves;
    co_await saveMedia();
    ORV_GUARD(self);
    // Listeners are told only when there is a local path to show; the removal of a mark is of no
    // interest to them.
    if (saved)
        Q_EMIT changed();
}

// Matches by id, without one by url, and without either by the whole record. It takes a copy of
// the video, so the log lines at the end still have its id after the entry is gone.
void GeneratedMediaManager::removeVideo(VideoRecord video)
{
    const bool byId = video.contains("id") && !video["id"].is_null();
    const bool byUrl = !byId && video.contains("url") && !video["url"].is_null();
    console::print(kTag + QStringLiteral("🗑️ 准备删除视频:"));
    console::print(QStringLiteral("  - ID: ") + textOf(video, "id"));
    console::print(QStringLiteral("  - URL: ") + textOf(video, "url"));
    console::print(QStringLiteral("  - 删除前视频总数: ") + QString::number(m_videos.size()));
    qsizetype index = -1;
    // Stops at the first match, so one call removes at most one video.
    for (qsizetype i = 0; i < m_videos.size() && index < 0; ++i) {
        const VideoRecord &r = m_videos[i];
        if (byId    ? (r.contains("id") && r["id"] == video["id"])
            : byUrl ? (r.contains("url") && r["url"] == video["url"])
                    : r == video)
            index = i;
    }
    if (index < 0) {
        console::print(kTag + QStringLiteral("✗ 未找到视频"));
        m_log.warn(QStringLiteral("删除视频失败：未找到匹配的视频"),
                   QStringLiteral("id: ") + textOf(video, "id") + QStringLiteral(", url: ") + textOf(video, "url"));
        return;
    }
    m_videos.removeAt(index);
    console::print(kTag + QStringLiteral("✓ 找到视频，索引: ") + QString::number(index));
    console::print(kTag + QStringLiteral("✓ 删除后视频总数: ") + QString::number(m_videos.size()));
    Q_EMIT changed();
    saveMediaDetached();
    m_log.action(QStringLiteral("删除视频"), QStringLiteral("id: ") + textOf(video, "id"));
}

void GeneratedMediaManager::clearVideos()
{
    m_videos.clear();
    Q_EMIT changed();
    saveMediaDetached();
}

// The signal comes first: it wakes image saves that are still in their delay, so they begin now.
// The lists are then written only if some save has not yet been handed to the store.
void GeneratedMediaManager::flushPendingWrites()
{
    Q_EMIT flushRequested();
    if (m_unwrittenSaves == 0)
        return;
    writeListsNow();
}

// Encodes both lists on the calling thread without waiting, so both writes are under way when it
// returns; the ordinary path through saveMedia() pauses between its steps.
void GeneratedMediaManager::writeListsNow()
{
    // Covers all counted saves at once. Those still running check for a count above zero before
    // they count down, so it cannot go negative.
    m_unwrittenSaves = 0;
    // Newer than every snapshot taken so far: those saves must not write after this one.
    m_saveOrder.handOn(m_saveOrder.next());
    Json images = Json::array();
    for (const QString &i : std::as_const(m_images))
        images.push_back(toStd(i));
    Json videos = Json::array();
    for (const VideoRecord &v : std::as_const(m_videos))
        videos.push_back(v);
    auto onError = [self = QPointer(this)](std::exception_ptr e) {
        if (self)
            self->m_log.error(QStringLiteral("保存生成媒体失败"), errorText(e));
    };
    startDetached(kImagesKey.write(m_prefs, QString::fromUtf8(dumpJson(images))), onError);
    startDetached(kVideosKey.write(m_prefs, QString::fromUtf8(dumpJson(videos))), onError);
}

// Pairs the count with the save, as saveMedia() expects of its callers.
void GeneratedMediaManager::saveMediaDetached()
{
    ++m_unwrittenSaves;
    startDetached(saveMedia());
}

// Stores a snapshot of both lists in steps: copy, encode the images, encode the videos, then
// write. The pauses and workers keep the event loop free, and in exchange a newer save can
// overtake this one, which the version check before the writes settles.
QCoro::Task<> GeneratedMediaManager::saveMedia()
{
    const BusyMark busy(this, m_busy);
    // Its lists are encoded on workers between pauses before they are written.
    const PendingStoreWork pending(this);
    // The caller has counted this save in m_unwrittenSaves.
    const QPointer self(this);
    bool counted = true;
    // Takes this save out of the count once, whichever way it ends: overtaken, handed to the store
    // or failed. The test for zero matters after writeListsNow() has reset the count.
    auto written = [&] {
        if (counted && m_unwrittenSaves > 0)
            --m_unwrittenSaves;
        counted = false;
    };
    try {
        // Copies, so changes made during the pauses do not mix into this save; they bring a save
        // of their own.
        const QStringList images = m_images;
        const QList<VideoRecord> videos = m_videos;
        // Saves overlap; one that took its snapshot earlier must not write over a later one.
        const quint64 version = m_saveOrder.next();
        m_log.info(QStringLiteral("开始保存媒体数据"), QStringLiteral("图片: ") + QString::number(images.size()) +
                                                           QStringLiteral(", 视频: ") + QString::number(videos.size()));
        co_await delay(timings().mediaSaveStep);
        ORV_GUARD(self);
        m_log.info(QStringLiteral("编码图片列表..."));
        // Data URIs make these lists large: encode away from the event loop.
        const QString imagesText = co_await runOnWorker([images] {
            Json list = Json::array();
            for (const QString &i : images)
                list.push_back(toStd(i));
            return QString::fromUtf8(dumpJson(list));
        });
        ORV_GUARD(self);
        m_log.info(QStringLiteral("图片列表编码完成，大小: ") + QString::number(imagesText.size()) +
                   QStringLiteral(" 字符"));
        co_await delay(timings().mediaSaveStep);
        ORV_GUARD(self);
        const QString videosText = co_await runOnWorker([videos] {
            Json list = Json::array();
            for (const VideoRecord &v : videos)
                list.push_back(v);
            return QString::fromUtf8(dumpJson(list));
        });
        ORV_GUARD(self);
        co_await delay(timings().mediaSaveStep);
        ORV_GUARD(self);
        // If saves 4 and 5 overlap and 5 gets here first, 4 is refused and ends without writing,
        // because its lists are older.
        if (!m_saveOrder.handOn(version)) {
            written();
            co_return;
        }
        // Both writes are started before either is awaited, so a flush cannot come between the two
        // lists.
        auto imagesWrite = kImagesKey.write(m_prefs, imagesText);
        auto videosWrite = kVideosKey.write(m_prefs, videosText);
        // The store has the data from here on, so the save stops counting as unwritten before its
        // writes finish.
        written();
        co_await std::move(imagesWrite);
        co_await std::move(videosWrite);
        ORV_GUARD(self);
        m_log.info(QStringLiteral("媒体数据保存完成"));
    } catch (...) {
        ORV_GUARD(self);
        written();
        m_log.error(QStringLiteral("保存生成媒体失败"), errorText(std::current_exception()));
    }
}

// Puts off the save of an added picture. The count was raised by addImage(), so a flush during the
// delay writes the lists itself and this save follows later.
QCoro::Task<> GeneratedMediaManager::saveMediaLater()
{
    const BusyMark busy(this, m_busy);
    const QPointer self(this);
    try {
        co_await delay(timings().mediaSaveDelay, this);
        ORV_GUARD(self);
        co_await saveMedia();
    } catch (...) {
        ORV_GUARD(self);
        m_log.error(QStringLiteral("异步保存媒体列表失败"), errorText(std::current_exception()));
    }
}

QCoro::Task<> GeneratedMediaManager::autoSaveImageLater(QString image, std::optional<quint64> mark, bool wait)
{
    const BusyMark busy(this, m_busy);
    // A quit waits for it, within its limit; what the quit cuts off, the mark leaves to the next load.
    const PendingStoreWork pending(this);
    const QPointer self(this);
    try {
        if (wait) {
            // Continues at the flush signal or when the delay is over, whichever comes first.
            co_await awaitSignal(this, &GeneratedMediaManager::flushRequested, timings().mediaAutoSaveDelay);
            ORV_GUARD(self);
        }
        co_await autoSaveImage(image, mark);
        ORV_GUARD(self);
    } catch (...) {
        ORV_GUARD(self);
        m_log.error(QStringLiteral("异步自动保存图片失败"), errorText(std::current_exception()));
    }
    // A download the quit cut off has not ended: its mark is left to the next load.
    if (m_http.isClosed())
        co_return;
    // Reached after success, failure, a deleted picture or a switched-off setting alike, because
    // autoSaveImage() logs its errors and returns. One attempt is made, and the next run does not
    // repeat it.
    endImageMark(mark);
}

// Writes one picture to the save folder, decoding a data URI or downloading an address. After its
// waits it asks again whether the picture is still listed, so that a deleted one leaves no file.
QCoro::Task<> GeneratedMediaManager::autoSaveImage(QString image, std::optional<quint64> mark)
{
    const QPointer self(this);
    try {
        const bool enabled = settings::autoSaveImages.get(m_prefs);
        const QString folder = settings::imageSavePath.get(m_prefs);
        if (!enabled || folder.isEmpty())
            co_return;
        co_await delay(timings().mediaSaveStep);
        ORV_GUARD(self);
        if (!m_images.contains(image))
            co_return; // deleted meanwhile: nothing is written for it
        const bool dataUri = image.startsWith(QLatin1String("data:image/"));
        QByteArray bytes;
        if (dataUri) {
            try {
                const qsizetype marker = image.indexOf(QLatin1String("base64,"));
                if (marker < 0)
                    throw Exception(QStringLiteral("无效的Base64数据URI"));
                // Skips the 7 characters of "base64,". In "data:image/png;base64,AAAA" the marker
                // is at 15, so the payload starts at 22.
                const QString payload = image.mid(marker + 7);
                bytes = co_await runOnWorker([payload] {
                    auto decoded =
                        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                    // With this option a single invalid character makes the whole decode fail, so
                    // no damaged picture is written. The error thrown on the worker is caught and
                    // logged by the inner handler.
                    if (!decoded)
                        throw FormatError(QStringLiteral("Invalid character"));
                    return *decoded;
                });
            } catch (...) {
                ORV_GUARD(self);
                m_log.error(QStringLiteral("解析base64图片数据失败"), logText(std::current_exception()));
                co_return;
            }
            ORV_GUARD(self);
            // The picture may have been deleted while the worker decoded it; this stops before a
            // folder or file is made.
            if (!m_images.contains(image))
                co_return;
        }
        makeSaveFolder(folder, QStringLiteral("创建图片保存目录"));
        const QString name = planTarget(folder, QStringLiteral("image_"),
                                        dataUri ? imageExtensionFromDataUri(image) : imageExtensionFromUrl(image));
        // Holds the name until this try block is left, whether by success, return or exception.
        const TargetReservation reserved(this, m_plannedTargets, name);
        // Known before it lands: a run cut off after the landing finds the file there.
        setImageMarkTarget(mark, name);
        QString saved;
        if (dataUri) {
            saved = co_await runOnWorker(
                [name, bytes] { return writeWholeFile(name, bytes, kDefaultFilePermissions, Landing::newFile); });
            ORV_GUARD(self);
        } else {
            try {
                saved = co_await m_http.download(image, name, timings().downloadStall, Landing::newFile);
            } catch (const NetworkError &e) {
                // A status other than 0 means that the server answered: 404 becomes "下载图片失败: 404".
                // Without one the original error is passed on, as its own text says more.
                if (const int status = e.status())
                    throw Exception(QStringLiteral("下载图片失败: ") + QString::number(status));
                throw;
            }
            ORV_GUARD(self);
        }
        // The deletion came while the file was being written, so the file just made is removed
        // again.
        if (!m_images.contains(image)) {
            dropLandedCopy(saved);
            co_return;
        }
        m_log.info(QStringLiteral("图片已自动保存"), saved);
    } catch (...) {
        ORV_GUARD(self);
        m_log.error(QStringLiteral("自动保存图片失败"), logText(std::current_exception()));
    }
}

// Gives the path of the landed file, or none when saving is off, no folder is set or the download
// failed. Failures are logged here and not thrown, and the record is left to autoSaveRecord().
QCoro::Task<std::optional<QString>> GeneratedMediaManager::autoSaveVideo(QString url, std::optional<QString> target)
{
    const QPointer self(this);
    try {
        const bool enabled = settings::autoSaveVideos.get(m_prefs);
        const QString folder = settings::videoSavePath.get(m_prefs);
        m_log.info(QStringLiteral("检查视频自动保存设置"),
                   QStringLiteral("启用: ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral(", 路径: ") + folder);
        if (!enabled) {
            m_log.warn(QStringLiteral("视频自动保存未启用"), QStringLiteral("请在保存设置中启用自动保存"));
            co_return std::nullopt;
        }
        if (folder.isEmpty()) {
            m_log.warn(QStringLiteral("视频保存路径未设置"), QStringLiteral("请在保存设置中设置视频保存路径"));
            co_return std::nullopt;
        }
        // A record that planned no file (an older version's) gets a name now.
        std::optional<TargetReservation> reserved;
        // A target passed in is already reserved by autoSaveRecord(); only a name planned here
        // needs its own reservation.
        if (!target) {
            target = planTarget(folder, QStringLiteral("video_"), QStringLiteral("mp4"));
            reserved.emplace(this, m_plannedTargets, *target);
        }
        // Made from the target's own path and not from `folder`: the setting may have changed
        // since the name was planned.
        makeSaveFolder(QFileInfo(*target).path(), QStringLiteral("创建视频保存目录"));
        m_log.info(QStringLiteral("开始下载视频"), url);
        // The clip takes its name only when whole; until then it is a hidden file beside it.
        QString saved;
        try {
            saved = co_await m_http.download(url, *target, timings().downloadStall, Landing::newFile);
        } catch (const NetworkError &e) {
            // An answer with an error status ends here with its number in the log; an error
            // without a status goes on to the general handler below.
            if (const int status = e.status()) {
                ORV_GUARD(self, std::nullopt);
                m_log.error(QStringLiteral("下载视频失败"), QStringLiteral("状态码: ") + QString::number(status));
                co_return std::nullopt;
            }
            throw;
        }
        ORV_GUARD(self, std::nullopt);
        m_log.info(QStringLiteral("视频已自动保存"), saved);
        co_return saved;
    } catch (...) {
        ORV_GUARD(self, std::nullopt);
        m_log.error(QStringLiteral("自动保存视频失败"), errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

} // namespace orv
