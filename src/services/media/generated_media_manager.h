#pragma once

#include "platform/folded_save.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

class HttpClient;
class LogService;
class Preferences;

// The images (image references) and videos (records with "id", "url", "createdAt" and, once
// auto-saved, "localPath"; "autoSavePending" and the file it lands as, "autoSaveTarget", while that
// download has not ended) generated outside any project, newest first, stored in
// settings::generatedImages and generatedVideos, with the optional auto-save into the save
// folders. The picture auto-saves under way are marked in settings::pendingImageSaves. An
// auto-save that a run left unfinished is done at the next load; one whose file had landed is
// only recorded. Either auto-save makes its missing folder, and keeps no copy of an item deleted
// before the copy landed.
class GeneratedMediaManager : public QObject {
    Q_OBJECT
public:
    using VideoRecord = Json;

    GeneratedMediaManager(Preferences &prefs, LogService &log, HttpClient &http, QObject *parent = nullptr);

    const QStringList &images() const { return m_images; }
    const QList<VideoRecord> &videos() const { return m_videos; }

    // Start-up; never fails to the caller.
    QCoro::Task<> loadMedia();
    // Returns once the image is listed; its list save and auto-save follow later.
    QCoro::Task<> addImage(QString image);
    void removeImage(const QString &image);
    void clearImages();
    // Completes after the record is stored and, with auto-save on, its file downloaded.
    QCoro::Task<> addVideo(VideoRecord video);
    // Matched by "id", else "url", else the whole record.
    void removeVideo(VideoRecord video);
    void clearVideos();

    // Starts the writes of list saves still waiting for their delay now, and the picture
    // auto-saves still waiting for theirs; call before quitting, then let the store work end
    // (drainStoreWork) and Preferences::waitForWrites().
    void flushPendingWrites();
    // The key a picture's auto-save mark names it by: its length and a hash of at most 4096 of
    // its characters spread over it (all of a short one), so a data URI of megabytes is not read whole.
    static QString imageMarkKey(const QString &image);
    // Whether a save or an automatic download is still under way (for the end of tests).
    bool isBusy() const { return m_busy > 0; }

Q_SIGNALS:
    void changed();
    // flushPendingWrites() was called: waiting auto-saves start now.
    void flushRequested();

private:
    // A picture's auto-save under way; `serial` tells two of one picture apart in this run.
    struct ImageSaveMark {
        quint64 serial = 0;
        QString image; // imageMarkKey
        QString target;
    };

    QCoro::Task<> saveMedia();
    void saveMediaDetached();
    QCoro::Task<> saveMediaLater();
    // With `wait`, after the auto-save delay (or the quit's flush, whichever comes first).
    QCoro::Task<> autoSaveImageLater(QString image, std::optional<quint64> mark, bool wait);
    QCoro::Task<> autoSaveImage(QString image, std::optional<quint64> mark);
    // Into `target` when the record planned one, else a new name in the save folder.
    QCoro::Task<std::optional<QString>> autoSaveVideo(QString url, std::optional<QString> target);
    // Downloads a listed record's clip and stores its local path; the attempt's end clears its mark.
    QCoro::Task<> autoSaveRecord(VideoRecord video);
    // Restarts the automatic downloads that an earlier run left unfinished, and records those
    // whose file had landed.
    void resumeAutoSaves();
    void resumeImageAutoSaves(const Json &stored);
    // The save folder while that auto-save is on (flag set, folder named), else nothing.
    std::optional<QString> videoSaveFolder() const;
    bool imageAutoSaveOn() const;
    // "<prefix><epoch ms>.<extension>" in `folder`, numbered when that file exists or another
    // auto-save of this run is on its way to it; reserved from now on, until the auto-save that
    // takes it ends.
    QString planTarget(const QString &folder, const QString &prefix, const QString &extension);
    // Makes a missing save folder (with its parents) and logs it; IoError when it cannot be made.
    void makeSaveFolder(const QString &folder, const QString &logMessage);
    // Removes the copy an auto-save just landed for an item deleted meanwhile.
    void dropLandedCopy(const QString &path);
    void setImageMarkTarget(std::optional<quint64> mark, const QString &target);
    void endImageMark(std::optional<quint64> mark);
    void writeImageMarks();
    // Matched by "id", else by "url"; -1 when none.
    qsizetype indexOfVideo(const VideoRecord &video) const;
    void writeListsNow();

    Preferences &m_prefs;
    LogService &m_log;
    HttpClient &m_http;
    QStringList m_images;
    QList<VideoRecord> m_videos;
    // Saves scheduled or under way whose write has not been started yet.
    int m_unwrittenSaves = 0;
    // Saves overlap; the one whose snapshot is newest is what the store keeps.
    SnapshotOrder m_saveOrder;
    int m_busy = 0;
    QList<ImageSaveMark> m_imageMarks;
    quint64 m_lastImageMark = 0;
    QSet<QString> m_plannedTargets;
};

} // namespace orv
