#pragma once

#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

class HttpClient;
class LogService;
class Preferences;

// The images (image references) and videos (records with "id", "url", "createdAt" and, once
// auto-saved, "localPath"; "autoSavePending" while that download has not ended) generated outside
// any project, newest first, stored in settings::generatedImages and generatedVideos, with the
// optional auto-save into the save folders. A download that a run left unfinished is done at the
// next load.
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

    // Starts the writes of list saves still waiting for their delay now; call before quitting,
    // then Preferences::waitForWrites().
    void flushPendingWrites();
    // Whether a save or an automatic download is still under way (for the end of tests).
    bool isBusy() const { return m_busy > 0; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> saveMedia();
    void saveMediaDetached();
    QCoro::Task<> saveMediaLater();
    QCoro::Task<> autoSaveImageLater(QString image);
    QCoro::Task<> autoSaveImage(QString image);
    QCoro::Task<std::optional<QString>> autoSaveVideo(QString url);
    // Downloads a listed record's clip and stores its local path; the attempt's end clears its mark.
    QCoro::Task<> autoSaveRecord(VideoRecord video);
    // Restarts the automatic downloads that an earlier run left unfinished.
    void resumeAutoSaves();
    bool videoAutoSaveOn() const;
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
    quint64 m_saveSequence = 0;
    quint64 m_lastIssuedSave = 0;
    int m_busy = 0;
};

} // namespace orv
