#include "logic/auto_mode_helpers.h"
#include "logic/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/timings.h"
#include "platform/work_folder.h"
#include "services/generation/http_client.h"
#include "services/media/ffmpeg_service.h"

#include <QDir>
#include <QFileInfo>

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
    // Downloaded clips live in a work folder of the merge, gone when it ends; one that a kill leaves
    // is removed at the next start.
    std::unique_ptr<QTemporaryDir> work;
    for (int i = 0; i < scenes.size(); ++i) {
        const SceneModel &s = scenes[i];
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
            }
        } else if (isOwnFile(url)) {
            // Only files this application wrote go into the join list.
            files << url;
        } else {
            skipped << QString::number(i + 1);
        }
    }
    if (files.isEmpty())
        throw Exception(QStringLiteral("没有可合并的视频文件"));
    FFmpegService ffmpeg;
    QString merged = co_await ffmpeg.concatVideos(files);
    ORV_GUARD(self);
    if (work && QFileInfo(merged).absolutePath() == QFileInfo(work->path()).absoluteFilePath()) {
        // A single downloaded clip is the video itself: it leaves the work folder first, as a new
        // file beside whatever the temporary folder holds.
        merged = landAsNewFile(merged, QDir(QDir::tempPath()).filePath(QFileInfo(merged).fileName()));
    }
    if (!isLive(p))
        co_return;
    p->finalVideoUrl = merged;
    // A video missing shots is not reported as complete.
    if (!skipped.isEmpty())
        p->errorMessage =
            QStringLiteral("以下场景的视频无法获取，已在合并中跳过: 场景 ") + skipped.join(QStringLiteral("、"));
    markDirty(projectId);
    safeNotifyListeners();
}

} // namespace orv
