#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "platform/work_folder.h"
#include "services/base/ffmpeg_service.h"
#include "services/base/http_client.h"
#include "services/base/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace orv {

QCoro::Task<> AutoModeProvider::finalizeVideo(QString projectId)
{
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    const QPointer self(this);
    const QList<SceneModel> scenes = p->scenes;
    QStringList files;
    QStringList skipped;
    // Why each passed-over shot gave no clip, for a join left with none.
    QStringList causes;
    // Downloaded clips live in a work folder of the merge, gone when it ends; one that a kill leaves
    // is removed at the next start.
    std::unique_ptr<QTemporaryDir> work;
    // The film this join made, removed unless its project takes it (deleted meanwhile, or the
    // application gone).
    QString made;
    const auto removeMade = qScopeGuard([&made] {
        if (!made.isEmpty())
            QFile::remove(made);
    });
    for (int i = 0; i < scenes.size(); ++i) {
        const SceneModel &s = scenes[i];
        // A clip saved earlier is joined from the disk: the service's address may have expired.
        if (s.localVideoPath && isOwnFile(*s.localVideoPath)) {
            files << *s.localVideoPath;
            continue;
        }
        if (!s.hasVideoUrl())
            continue;
        const QString url = *s.videoUrl;
        if (automode::isWebUrl(url)) {
            try {
                if (!work)
                    work = makeWorkFolder();
                const QString path =
                    work->filePath(QStringLiteral("video_%1_%2.mp4").arg(s.index).arg(automode::uniqueMillis()));
                co_await m_http.download(url, path, timings().downloadStall);
                ORV_GUARD(self);
                files << path;
            } catch (...) {
                console::printCaughtDetailed(QStringLiteral("下载视频失败（合并视频）"), std::current_exception());
                ORV_GUARD(self);
                skipped << QString::number(i + 1);
                causes << QStringLiteral("场景 %1 的视频未能下载: ").arg(i + 1) + errorText(std::current_exception());
            }
            // Deleted during the download: nothing more is fetched or joined.
            if (!isLive(p))
                co_return;
        } else if (isOwnFile(url)) {
            // Only files this application wrote go into the join list.
            files << url;
        } else {
            skipped << QString::number(i + 1);
            causes << QStringLiteral("场景 %1 的本地视频文件不存在或不在保存文件夹中").arg(i + 1);
        }
    }
    if (files.isEmpty())
        throw Exception(causes.isEmpty() ? QStringLiteral("没有可合并的视频文件")
                                         : QStringLiteral("没有可合并的视频文件:\n") + causes.join(QLatin1Char('\n')));
    FFmpegService ffmpeg;
    QString merged = co_await ffmpeg.concatVideos(files);
    // A single clip is handed back as it is: only one downloaded here is the join's own.
    const bool savedClip = files.contains(merged) && !(work && merged.startsWith(work->path() + QLatin1Char('/')));
    if (!savedClip)
        made = merged;
    ORV_GUARD(self);
    if (!isLive(p))
        co_return;
    if (!savedClip) {
        // The film lands beside the saved clips as a new file: the temporary folder is emptied by
        // reboots and cleaners. A film that cannot land there fails the step, which can be run again.
        const QString folder = finalVideoFolder();
        const QString target = QDir(folder).filePath(QFileInfo(merged).fileName());
        try {
            made = co_await runOnWorker([from = merged, folder, target] {
                if (!QDir().mkpath(folder))
                    throw IoError(QStringLiteral("Cannot create %1").arg(folder));
                return moveAsNewFile(from, target);
            });
        } catch (...) {
            throw Exception(QStringLiteral("最终视频未能保存到 ") + folder + QStringLiteral(": ") +
                            errorText(std::current_exception()));
        }
        ORV_GUARD(self);
        if (!isLive(p))
            co_return;
        merged = std::exchange(made, QString());
    }
    p->finalVideoUrl = merged;
    // A video missing shots is not reported as complete.
    if (!skipped.isEmpty())
        p->errorMessage =
            QStringLiteral("以下场景的视频无法获取，已在合并中跳过: 场景 ") + skipped.join(QStringLiteral("、"));
    markDirty(projectId);
    safeNotifyListeners();
}

QString AutoModeProvider::finalVideoFolder() const
{
    // Whether or not clips are saved automatically: the temporary folder is no place for the film.
    try {
        const QString folder = settings::videoSavePath.get(m_prefs);
        if (!folder.isEmpty())
            return folder;
    } catch (const TypeError &) {
    }
    return QFileInfo(m_boxes.path()).absolutePath();
}

} // namespace orv
