/*
 * Builds the command lines for ffmpeg and ffprobe, runs them through runProcess() and turns the
 * results into clips, frames and joined videos. A clip or joined video is written in a work folder
 * and reaches the shared temporary folder through moveOut() only after the exit code and the
 * file's size have been checked. Joining first goes through conformClips(), which re-encodes
 * inputs that differ from the first, since a stream copy can't reconcile different streams.
 * convertImageToVideo() and concatVideos() log a failure and rethrow it, whereas extractFrame()
 * turns it into false.
 */
#include "services/base/ffmpeg_service.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/process_clock.h"
#include "platform/time_util.h"
#include "platform/timings.h"
#include "platform/work_folder.h"
#include "services/base/media_probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orv {

namespace {

const QString kTag = QStringLiteral("[FFmpegService] ");

void say(const QString &text)
{
    console::print(kTag + text);
}

[[noreturn]] void fail(const QString &message)
{
    throw Exception(message);
}

QString executableName(const QString &base)
{
#ifdef Q_OS_WIN
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}

// Beside the executable first, then the search path; an absolute path or the bare name.
QString locateProgram(const QString &base, bool verbose)
{
    const QString bundled = QDir(QCoreApplication::applicationDirPath()).filePath(executableName(base));
    if (verbose)
        say(QStringLiteral("检查打包的 FFmpeg: ") + bundled);
    const QFileInfo info(bundled);
    if (info.isFile() && info.isExecutable()) {
        if (verbose)
            say(QStringLiteral("✅ 找到打包的 FFmpeg: ") + bundled);
        return info.absoluteFilePath();
    }
    // findExecutable() tries the platform's executable suffixes itself, so it gets the plain base
    // name and not executableName().
    const QString onPath = QStandardPaths::findExecutable(base);
    if (verbose) {
        say(QStringLiteral("⚠️ 未找到打包的 FFmpeg，尝试使用系统 FFmpeg"));
        say(QStringLiteral("使用系统 FFmpeg: ") + (onPath.isEmpty() ? base : onPath));
    }
    // With nothing found the bare name comes back. runProcess() refuses it because it isn't
    // absolute and sets failedToStart, which lets callers answer with installHint().
    return onPath.isEmpty() ? base : onPath;
}

// A name in `folder` that no other run of this or another process is using: time and a random
// part. Nothing is created under it until the output is whole (moveOut).
QString uniqueName(const QString &folder, const QString &prefix, const QString &suffix)
{
    QString path;
    do {
        // For example, time 1700000000000, random value 0x9f3a1c and suffix "_4242.mp4" give
        // temp_output_1700000000000_9f3a1c_4242.mp4. removeLeftoverClips() parses this form, so a
        // change here must be matched in its patterns.
        path = QDir(folder).filePath(prefix + QString::number(nowMillis()) + QLatin1Char('_') +
                                     QString::number(QRandomGenerator::global()->generate(), 16) + suffix);
    } while (QFileInfo::exists(path));
    return path;
}

// Moves a finished output out of its work folder to `path`, never over a file that another run
// took meanwhile (then to a fresh name of the same form). Gives the final path.
QString moveOut(const QString &output, QString path, const QString &prefix, const QString &suffix)
{
    QFile file(output);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // QFile::rename() refuses an existing target, so nothing is overwritten. Where a plain
        // rename isn't possible, as across file systems, Qt copies the file and removes the
        // source.
        if (file.rename(path))
            return path;
        // A failure with no file at the target isn't a name clash, so another name wouldn't help
        // and the loop ends in the error.
        if (!QFileInfo::exists(path))
            break;
        path = uniqueName(QFileInfo(path).absolutePath(), prefix, suffix);
    }
    throw IoError(QStringLiteral("无法保存文件: ") + path + QStringLiteral(" (") + file.errorString() +
                  QLatin1Char(')'));
}

// The end of a converted clip's name: the id of the process that made it, so a later start can
// tell what a killed or quitting run left.
QString clipSuffix()
{
    return QLatin1Char('_') + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".mp4");
}

// Whether ffmpeg left a non-empty file: an empty one is what an interrupted or failed run leaves.
bool hasOutput(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Any failure to start counts as a missing program: a path that isn't absolute as well as a file
// the system won't execute.
bool isMissingProgram(const FFmpegService::ProcessResult &r)
{
    return r.failedToStart;
}

// The failure of a run: what failed, then why (its exit code, or why it was ended) and the end of
// its output, where ffmpeg says what went wrong.
[[noreturn]] void failRun(const QString &what, const FFmpegService::ProcessResult &r, bool withStdout = true)
{
    // A stopped run has exit code -1, which explains nothing, so the stop reason takes its place
    // in the message.
    QString text = what + (r.stopReason.isEmpty() ? QStringLiteral(" (Exit Code: %1)").arg(r.exitCode)
                                                  : QStringLiteral("（%1）").arg(r.stopReason));
    text += QStringLiteral("\nstderr: ") + r.stderrText;
    if (withStdout)
        text += QStringLiteral("\nstdout: ") + r.stdoutText;
    fail(text);
}

// Every ffmpeg run reports its progress on standard output, and is ended when that stands still.
QCoro::Task<FFmpegService::ProcessResult> runFFmpeg(QStringList arguments,
                                                    std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    const QString program = FFmpegService::ffmpegPath();
    // The progress blocks on standard output feed the stall check in runProcess(). Without them
    // its time of last progress would stay at zero, and a healthy run would be stopped as soon as
    // it outlasted the stall limit.
    const QStringList watched =
        QStringList{QStringLiteral("-nostats"), QStringLiteral("-progress"), QStringLiteral("pipe:1")} + arguments;
    say(QStringLiteral("执行 FFmpeg 命令: ") + program + QLatin1Char(' ') + watched.join(QLatin1Char(' ')));
    // With no `limit`, a run may take as long as it needs while its progress counts keep changing.
    co_return co_await FFmpegService::runProcess(
        program, watched, FFmpegService::RunOptions{.limit = limit, .stallLimit = timings().ffmpegStallLimit});
}

// What a clip must share with the first one for a stream-copy join.
struct ClipProfile {
    QString path;
    QString videoCodec, pixFmt, frameRate, timeBase;
    int width = 0, height = 0;
    bool hasAudio = false;
    QString audioCodec, channelLayout;
    int sampleRate = 0, channels = 0;
    // Empty when ffprobe gives no readable duration; conformArguments() then ends the output with
    // its shortest stream.
    std::optional<double> duration;

    // Audio details count only when both clips have sound. channelLayout is left out, since it
    // only shapes the silence made in conformArguments(), and the duration may differ freely.
    bool sameAs(const ClipProfile &o) const
    {
        return videoCodec == o.videoCodec && pixFmt == o.pixFmt && frameRate == o.frameRate && timeBase == o.timeBase &&
               width == o.width && height == o.height && hasAudio == o.hasAudio &&
               (!hasAudio || (audioCodec == o.audioCodec && sampleRate == o.sampleRate && channels == o.channels));
    }
};

// Takes a JSON number or a numeric string, because ffprobe writes a width as 1280 but a sample
// rate as "44100". An absent key, another type or unreadable text gives 0.
int intField(const Json &obj, const char *key)
{
    if (!obj.contains(key))
        return 0;
    const Json &v = obj[key];
    if (v.is_number_integer())
        return int(v.get<qint64>());
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>()).toInt();
    return 0;
}

// Gives an empty string for an absent key or a value that isn't a string, so callers needn't check
// the shape first.
QString textField(const Json &obj, const char *key)
{
    return obj.contains(key) && obj[key].is_string() ? QString::fromStdString(obj[key].get<std::string>()) : QString();
}

// Keeps the first video and the first audio stream, the same ones that conformArguments() maps.
// The path is taken by value because the coroutine suspends while ffprobe runs, and a reference
// could dangle by then.
QCoro::Task<ClipProfile> probeClip(QString path)
{
    const QStringList args{QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("stream=codec_type,codec_name,width,height,pix_fmt,r_frame_rate,time_base,"
                                          "sample_rate,channels,channel_layout:format=duration"),
                           QStringLiteral("-of"),
                           QStringLiteral("json"),
                           path};
    // The JSON is parsed as one document, so the whole standard output is asked for instead of its
    // tail. ffprobe reports no progress here, hence a fixed limit and no stall limit.
    const auto result = co_await FFmpegService::runProcess(
        FFmpegService::ffprobePath(), args,
        FFmpegService::RunOptions{.limit = timings().ffprobeLimit, .wholeStdout = true});
    if (isMissingProgram(result))
        fail(FFmpegService::installHint());
    if (result.exitCode != 0)
        failRun(QStringLiteral("无法读取视频文件: ") + path, result, false);
    ClipProfile p;
    p.path = path;
    try {
        const Json info = parseJson(result.stdoutText.toUtf8());
        bool video = false;
        if (info.contains("streams") && info["streams"].is_array()) {
            for (const Json &s : info["streams"]) {
                const QString type = textField(s, "codec_type");
                // The `video` and `hasAudio` flags make later streams of a type, such as a second
                // audio track, leave the profile alone.
                if (type == QLatin1String("video") && !video) {
                    video = true;
                    p.videoCodec = textField(s, "codec_name");
                    p.pixFmt = textField(s, "pix_fmt");
                    p.frameRate = textField(s, "r_frame_rate");
                    p.timeBase = textField(s, "time_base");
                    p.width = intField(s, "width");
                    p.height = intField(s, "height");
                } else if (type == QLatin1String("audio") && !p.hasAudio) {
                    p.hasAudio = true;
                    p.audioCodec = textField(s, "codec_name");
                    p.sampleRate = intField(s, "sample_rate");
                    p.channels = intField(s, "channels");
                    p.channelLayout = textField(s, "channel_layout");
                }
            }
        }
        if (info.contains("format") && info["format"].is_object()) {
            bool ok = false;
            // The duration arrives as a string such as "12.480000". Text that isn't a number
            // leaves it unset rather than 0, which conformArguments() would turn into "-t 0.000".
            const double d = textField(info["format"], "duration").toDouble(&ok);
            if (ok)
                p.duration = d;
        }
        if (!video)
            fail(QStringLiteral("视频文件没有视频画面: ") + path);
    } catch (const Exception &) {
        // The message from fail() above already names the file, so it passes unchanged; other
        // kinds of exception get the path added below.
        throw;
    } catch (...) {
        fail(QStringLiteral("无法读取视频文件: ") + path + QStringLiteral("\n") + errorText(std::current_exception()));
    }
    co_return p;
}

// Arguments that re-encode `clip` to the streams of `target`.
QStringList conformArguments(const ClipProfile &clip, const ClipProfile &target, const QString &output)
{
    QStringList a{QStringLiteral("-y"), QStringLiteral("-i"), clip.path};
    // Joined files need the same set of streams, so a clip without sound gets a generated silent
    // track when the target has sound. In the reverse case -an below drops the clip's sound.
    const bool addSilence = target.hasAudio && !clip.hasAudio;
    if (addSilence) {
        // Without a reported layout, one channel becomes mono and any other count stereo; -ac
        // below still sets the target's channel count.
        const QString layout = target.channelLayout.isEmpty()
                                   ? (target.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"))
                                   : target.channelLayout;
        a << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
          << QStringLiteral("anullsrc=channel_layout=%1:sample_rate=%2").arg(layout).arg(target.sampleRate);
    }
    a << QStringLiteral("-map") << QStringLiteral("0:v:0");
    // Input 0 is the clip and input 1, when added, is the silence, so the audio index depends on
    // addSilence.
    if (target.hasAudio)
        a << QStringLiteral("-map") << (addSilence ? QStringLiteral("1:a:0") : QStringLiteral("0:a:0"));
    const QString w = QString::number(target.width), h = QString::number(target.height);
    // The picture is shrunk or enlarged to fit inside the target without distortion, then centred
    // on black bars. A 1920x1080 clip joining a 1280x1280 one is scaled to 1280x720 and gets
    // (1280-720)/2 = 280 rows above and below. setsar=1 gives square pixels.
    QString filter =
        QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease,pad=%1:%2:(ow-iw)/2:(oh-ih)/2,setsar=1")
            .arg(w, h);
    // A rate of 0/0 is no usable number, so the fps filter is left out and the clip keeps its own
    // rate.
    if (!target.frameRate.isEmpty() && target.frameRate != QLatin1String("0/0"))
        filter += QStringLiteral(",fps=") + target.frameRate;
    if (!target.pixFmt.isEmpty())
        filter += QStringLiteral(",format=") + target.pixFmt;
    a << QStringLiteral("-vf") << filter << QStringLiteral("-c:v") << target.videoCodec;
    // The timescale is the denominator of the time base: "1/15360" gives 15360. Text without a
    // slash adds no option.
    const int slash = target.timeBase.indexOf(QLatin1Char('/'));
    if (slash > 0)
        a << QStringLiteral("-video_track_timescale") << target.timeBase.mid(slash + 1);
    if (target.hasAudio) {
        a << QStringLiteral("-c:a") << target.audioCodec << QStringLiteral("-ar") << QString::number(target.sampleRate)
          << QStringLiteral("-ac") << QString::number(target.channels);
    } else {
        a << QStringLiteral("-an");
    }
    // anullsrc never ends by itself, so the output needs an end: the clip's own duration, with
    // 3.0214 written as 3.021, or else the shortest stream.
    if (clip.duration)
        a << QStringLiteral("-t") << QString::number(*clip.duration, 'f', 3);
    else
        a << QStringLiteral("-shortest");
    a << output;
    return a;
}

// Gives the files to hand to the stream-copy join: each clip itself when its streams match the
// first clip's, else a copy re-encoded to the first clip's profile inside `workDir`.
QCoro::Task<QStringList> conformClips(QStringList clips, QString workDir)
{
    // Headers read in-process settle the common case (all clips alike) without a probe per clip.
    const bool alike = co_await runOnWorker([clips] { return MediaProbe::sameMp4StreamLayout(clips); });
    if (alike)
        co_return clips;

    // QCoro tasks begin when they are called, so the probes can overlap, while the loop below
    // collects their results in clip order. The list must not be empty, as profiles.front() needs
    // an element; concatVideos() passes two clips or more.
    std::vector<QCoro::Task<ClipProfile>> probes;
    probes.reserve(size_t(clips.size()));
    for (const QString &clip : clips)
        probes.push_back(probeClip(clip));
    std::vector<ClipProfile> profiles;
    std::exception_ptr firstFailure;
    for (auto &probe : probes) {
        // Every probe is awaited so none outlives this call.
        try {
            profiles.push_back(co_await std::move(probe));
        } catch (...) {
            // Only the first failure is kept. It must be rethrown before the profiles are used,
            // because a failed probe adds none and the indexes would no longer match the clips.
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);

    // The first clip sets the profile and is itself passed on untouched. The reference stays valid
    // because `profiles` no longer grows.
    const ClipProfile &first = profiles.front();
    QStringList out{first.path};
    for (size_t i = 1; i < profiles.size(); ++i) {
        const ClipProfile &clip = profiles[i];
        if (clip.sameAs(first)) {
            out << clip.path;
            continue;
        }
        say(QStringLiteral("视频参数与第一个视频不同，重新编码: ") + clip.path);
        // The index keeps the names apart: a re-encoded second clip becomes clip_1.mp4.
        // Conversions run one after another, bounded by the stall limit alone, since their length
        // depends on the clip.
        const QString converted = QDir(workDir).filePath(QStringLiteral("clip_%1.mp4").arg(i));
        const auto result = co_await runFFmpeg(conformArguments(clip, first, converted));
        if (isMissingProgram(result))
            fail(FFmpegService::installHint());
        if (result.exitCode != 0 || !QFileInfo::exists(converted))
            failRun(QStringLiteral("视频文件无法转换为统一格式: ") + clip.path, result, false);
        out << converted;
    }
    co_return out;
}

// One line of the concat demuxer's list. Inside single quotes everything is literal, so a quote
// is written as: close the quote, an escaped quote, open again.
QString concatLine(const QString &path)
{
    QString p = path;
#ifdef Q_OS_WIN
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    // For example, /tmp/it's.mp4 becomes file '/tmp/it'\''s.mp4'. This comes after the Windows
    // slash change, which would otherwise turn the escaping backslash into a slash.
    p.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("file '") + p + QLatin1Char('\'');
}

} // namespace

QString FFmpegService::ffmpegPath()
{
    // If the lookup itself throws, the bare name stands in, and starting it then fails in the same
    // way as a missing program.
    try {
        return locateProgram(QStringLiteral("ffmpeg"), true);
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("获取 FFmpeg 路径失败"), std::current_exception());
        return QStringLiteral("ffmpeg");
    }
}

// Looks up without logging, since conformClips() may ask once for each clip.
QString FFmpegService::ffprobePath()
{
    return locateProgram(QStringLiteral("ffprobe"), false);
}

QString FFmpegService::installHint()
{
    return QStringList{
        QStringLiteral("未找到系统 FFmpeg。请安装 FFmpeg 并将其添加到系统 PATH 环境变量中。"),
        QString(),
        QStringLiteral("安装方法："),
        QStringLiteral("1. 下载 FFmpeg: https://ffmpeg.org/download.html"),
        QStringLiteral("2. 解压到任意目录（如 C:\\ffmpeg）"),
        QStringLiteral("3. 将 FFmpeg 的 bin 目录添加到系统 PATH 环境变量"),
        QStringLiteral("4. 或者使用包管理器安装："),
        QStringLiteral("   - Chocolatey: choco install ffmpeg"),
        QStringLiteral("   - Winget: winget install ffmpeg"),
        QString(),
        QStringLiteral("安装完成后，请重启应用程序。"),
    }
        .join(QLatin1Char('\n'));
}

// Makes a three-second clip with a silent sound track from a still image and gives its path in the
// temporary folder. The clip outlives this call, so the caller has to dispose of it, for instance
// with cleanupTempFile().
QCoro::Task<QString> FFmpegService::convertImageToVideo(QString imagePath)
{
    try {
        say(QStringLiteral("开始转换图片为视频"));
        say(QStringLiteral("输入文件: ") + imagePath);
        if (!QFileInfo::exists(imagePath))
            fail(QStringLiteral("输入图片文件不存在: ") + imagePath);

        const auto work = makeWorkFolder();
        say(QStringLiteral("临时目录: ") + work->path());
        const QString suffix = QFileInfo(imagePath).suffix();
        // The suffix is kept because ffmpeg goes by it to recognise images; a file named "photo"
        // becomes temp_input.jpg. The fixed name also keeps a % in the original file name from
        // being read as an image sequence pattern.
        const QString copy =
            work->filePath(QStringLiteral("temp_input.") + (suffix.isEmpty() ? QStringLiteral("jpg") : suffix));
        try {
            copyWholeFile(imagePath, copy);
        } catch (const IoError &e) {
            throw IoError(QStringLiteral("复制图片失败: ") + imagePath + QStringLiteral(" (") + e.message() +
                          QLatin1Char(')'));
        }
        say(QStringLiteral("图片已复制到临时目录: ") + copy);

        // Only a name is chosen here; the file appears under it in moveOut(). The process id from
        // clipSuffix() lets removeLeftoverClips() tie the clip to the process that made it.
        const QString output = uniqueName(QDir::tempPath(), QStringLiteral("temp_output_"), clipSuffix());
        say(QStringLiteral("输出文件路径: ") + output);
        // Written inside the work folder and moved out whole, so no partial clip sits under a final name.
        const QString workOutput = work->filePath(QStringLiteral("output.mp4"));

        // The looped image and anullsrc are both endless, so -t 3 is what ends the output. In
        // scale=720:-2 the height follows the aspect ratio but is kept even, as yuv420p needs: a
        // 1000x751 image would be 540.72 high and becomes 720x540.
        const QStringList args{QStringLiteral("-y"),
                               QStringLiteral("-loop"),
                               QStringLiteral("1"),
                               QStringLiteral("-i"),
                               copy,
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("anullsrc=channel_layout=stereo:sample_rate=44100"),
                               QStringLiteral("-t"),
                               QStringLiteral("3"),
                               QStringLiteral("-vf"),
                               QStringLiteral("scale=720:-2"),
                               QStringLiteral("-pix_fmt"),
                               QStringLiteral("yuv420p"),
                               QStringLiteral("-c:v"),
                               QStringLiteral("libx264"),
                               QStringLiteral("-c:a"),
                               QStringLiteral("aac"),
                               QStringLiteral("-shortest"),
                               workOutput};
        const auto result = co_await runFFmpeg(args, timings().ffmpegShortJobLimit);
        if (result.exitCode != 0) {
            say(QStringLiteral("FFmpeg 转换失败"));
            say(QStringLiteral("Exit Code: ") + QString::number(result.exitCode));
            if (!result.stopReason.isEmpty())
                say(result.stopReason);
            say(QStringLiteral("stderr: ") + result.stderrText);
            say(QStringLiteral("stdout: ") + result.stdoutText);
            if (isMissingProgram(result))
                fail(installHint());
            failRun(QStringLiteral("FFmpeg 转换失败"), result);
        }
        say(QStringLiteral("FFmpeg 转换成功"));
        // An exit code of 0 alone doesn't prove that anything was written, so the file is checked
        // before it is moved.
        if (!hasOutput(workOutput))
            fail(QStringLiteral("FFmpeg 转换成功但输出文件不存在: ") + output);
        // The saved path can differ from `output` when that name was taken meanwhile, so only
        // `saved` is used from here on.
        const QString saved = moveOut(workOutput, output, QStringLiteral("temp_output_"), clipSuffix());
        say(QStringLiteral("输出文件大小: ") + QString::number(QFileInfo(saved).size()) + QStringLiteral(" 字节"));
        // The clip is already in place, so an input copy that can't be deleted is logged and
        // doesn't fail the conversion.
        try {
            if (QFile::exists(copy) && !QFile::remove(copy))
                throw IoError(QStringLiteral("无法删除 ") + copy);
            say(QStringLiteral("已清理临时输入文件"));
        } catch (...) {
            console::printCaughtDetailed(QStringLiteral("清理临时输入文件失败"), std::current_exception());
        }
        co_return saved;
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("FFmpeg 转换过程发生异常"), std::current_exception());
        throw;
    }
}

// Writes the frame found at `position` to outputPath. Any failure, a missing program included, is
// logged and ends in false instead of an exception, so callers must test the result.
QCoro::Task<bool> FFmpegService::extractFrame(QString videoPath, QString outputPath, std::chrono::milliseconds position)
{
    try {
        say(QStringLiteral("开始提取视频首帧"));
        say(QStringLiteral("视频文件: ") + videoPath);
        say(QStringLiteral("输出路径: ") + outputPath);
        if (!QFileInfo::exists(videoPath))
            fail(QStringLiteral("视频文件不存在: ") + videoPath);
        // ffmpeg writes beside the target under a temporary name that keeps its suffix (the format
        // follows it); the frame takes the target's name only when it is whole.
        const QString partial = temporaryPathFor(outputPath);
        const qint64 ms = position.count();
        // The milliseconds are padded to three digits: 61005 ms gives "61.005", where without the
        // padding it would read "61.5", almost half a second later.
        const QString at = QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
        // With -ss ahead of -i, ffmpeg seeks in the input instead of decoding and discarding
        // everything before the position.
        const QStringList args{QStringLiteral("-y"),
                               QStringLiteral("-ss"),
                               at,
                               QStringLiteral("-i"),
                               videoPath,
                               QStringLiteral("-vframes"),
                               QStringLiteral("1"),
                               QStringLiteral("-q:v"),
                               QStringLiteral("2"),
                               partial};
        const auto result = co_await runFFmpeg(args, timings().ffmpegShortJobLimit);
        if (result.exitCode != 0) {
            QFile::remove(partial);
            say(QStringLiteral("FFmpeg 提取失败"));
            say(QStringLiteral("Exit Code: ") + QString::number(result.exitCode));
            if (!result.stopReason.isEmpty())
                say(result.stopReason);
            say(QStringLiteral("stderr: ") + result.stderrText);
            co_return false;
        }
        // ffmpeg can exit with 0 and write no frame, for example when the position lies past the
        // end of the video.
        if (!hasOutput(partial)) {
            QFile::remove(partial);
            say(QStringLiteral("FFmpeg 提取成功但输出文件不存在"));
            co_return false;
        }
        // The temporary file is removed before the exception goes on to the outer handler, which
        // logs it and gives false.
        try {
            replaceFile(partial, outputPath);
        } catch (...) {
            QFile::remove(partial);
            throw;
        }
        say(QStringLiteral("视频首帧提取成功: ") + outputPath);
        co_return true;
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("FFmpeg 提取视频首帧失败"), std::current_exception());
        co_return false;
    }
}

// Joins the videos in list order into one new file without re-encoding those that match the first.
// The inputs are left as they are.
QCoro::Task<QString> FFmpegService::concatVideos(QStringList videos)
{
    say(QStringLiteral("开始合并视频"));
    say(QStringLiteral("视频文件数量: ") + QString::number(videos.size()));
    try {
        if (videos.isEmpty())
            fail(QStringLiteral("没有视频文件需要合并"));
        // A single video is returned as it is, so the result is then the caller's own input and
        // not a temporary file; deleting it would delete the source.
        if (videos.size() == 1)
            co_return videos.front();
        QStringList clips;
        for (const QString &video : videos) {
            if (!QFileInfo::exists(video))
                fail(QStringLiteral("视频文件不存在: ") + video);
            // One line per entry in the list file: a line break would start a directive of its own.
            if (video.contains(QLatin1Char('\n')) || video.contains(QLatin1Char('\r')))
                fail(QStringLiteral("视频文件路径含有换行符，无法合并: ") + video);
            // The list lives in a folder of its own, so relative entries would resolve there.
            clips << QFileInfo(video).absoluteFilePath();
        }

        // `work` must live until moveOut() is done: the re-encoded clips, the list file and the
        // joined output all lie in its folder.
        const auto work = makeWorkFolder();
        const QStringList joined = co_await conformClips(clips, work->path());

        QStringList lines;
        for (const QString &clip : joined)
            lines << concatLine(clip);
        const QString listText = lines.join(QLatin1Char('\n'));
        const QString listPath =
            work->filePath(QStringLiteral("concat_list_") + QString::number(nowMillis()) + QStringLiteral(".txt"));
        try {
            writeWholeFile(listPath, listText.toUtf8());
        } catch (const IoError &e) {
            throw IoError(QStringLiteral("无法写入文件列表: ") + listPath + QStringLiteral(" (") + e.message() +
                          QLatin1Char(')'));
        }
        say(QStringLiteral("文件列表: ") + listText);

        const QString output = uniqueName(QDir::tempPath(), QStringLiteral("merged_video_"), QStringLiteral(".mp4"));
        say(QStringLiteral("输出文件路径: ") + output);
        // Joined inside the work folder and moved out whole: a run that is stopped or killed leaves no
        // empty or partial video under the final name.
        const QString workOutput = work->filePath(QStringLiteral("merged.mp4"));

        // The list holds absolute paths, which the concat demuxer rejects unless -safe is 0. With
        // -c copy the packets are taken over unchanged, which is why the clips had to be conformed
        // first.
        const QStringList args{QStringLiteral("-y"),
                               QStringLiteral("-f"),
                               QStringLiteral("concat"),
                               QStringLiteral("-safe"),
                               QStringLiteral("0"),
                               QStringLiteral("-i"),
                               listPath,
                               QStringLiteral("-c"),
                               QStringLiteral("copy"),
                               workOutput};
        const auto result = co_await runFFmpeg(args);
        // The list is removed before the result is looked at, so a failed join drops it too.
        // Trouble in removing it is logged and doesn't hide the outcome of the join.
        try {
            if (QFile::exists(listPath) && !QFile::remove(listPath))
                throw IoError(QStringLiteral("无法删除 ") + listPath);
        } catch (...) {
            console::printCaughtDetailed(QStringLiteral("清理文件列表失败"), std::current_exception());
        }
        if (isMissingProgram(result))
            fail(installHint());
        if (result.exitCode != 0)
            failRun(QStringLiteral("FFmpeg 合并失败"), result);
        if (!hasOutput(workOutput))
            fail(QStringLiteral("FFmpeg 合并成功但输出文件不存在"));
        // This prefix is not the one removeLeftoverClips() looks for, so joined videos are never
        // removed by it.
        const QString saved = moveOut(workOutput, output, QStringLiteral("merged_video_"), QStringLiteral(".mp4"));
        say(QStringLiteral("视频合并成功"));
        say(QStringLiteral("输出文件大小: ") + QString::number(QFileInfo(saved).size()) + QStringLiteral(" 字节"));
        co_return saved;
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("FFmpeg 合并视频失败"), std::current_exception());
        throw;
    }
}

// A file that is already gone counts as done, and a failed removal is logged and swallowed, so a
// caller can await this without handling errors.
QCoro::Task<> FFmpegService::cleanupTempFile(QString path)
{
    try {
        if (QFile::exists(path)) {
            if (!QFile::remove(path))
                throw IoError(QStringLiteral("无法删除 ") + path);
            say(QStringLiteral("已清理临时视频文件: ") + path);
        }
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("清理临时文件失败"), std::current_exception());
    }
    co_return;
}

// Deletes clips of convertImageToVideo() that were left in `tempFolder` and gives the number
// actually removed. Files that don't match either name pattern are not touched.
int FFmpegService::removeLeftoverClips(const QString &tempFolder)
{
    // Matches the names made with clipSuffix() and captures the process id: 4242 in
    // temp_output_1700000000000_9f3a1c_4242.mp4.
    static const QRegularExpression owned(QStringLiteral("^temp_output_\\d+_[0-9a-f]+_(\\d+)\\.mp4$"));
    // Matches names without a process id, such as temp_output_1700000000000.mp4 or
    // temp_output_1700000000000_9f3a1c.mp4. The patterns exclude each other, as a third part fits
    // only the one above.
    static const QRegularExpression unowned(QStringLiteral("^temp_output_\\d+(?:_[0-9a-f]+)?\\.mp4$"));
    constexpr qint64 kUnownedAgeMs = 24 * 3600 * 1000;
    int removed = 0;
    // Listed without a name filter, which the listing would compile into a pattern each time.
    for (const QFileInfo &entry : QDir(tempFolder).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QString name = entry.fileName();
        // A cheap prefix test first, so that the many foreign files of a temporary folder cost
        // neither an owner lookup nor a pattern match.
        if (!name.startsWith(QLatin1String("temp_output_")))
            continue;
#ifdef Q_OS_UNIX
        // The temporary folder is shared: only this user's.
        if (entry.ownerId() != ::getuid())
            continue;
#endif
        bool stale = false;
        // A name with a process id is judged by that process, whatever the file's age. Without one
        // only age is left to go by: the file must have been unchanged for more than 24 hours, or
        // 86,400,000 ms, since a younger one may still be in use.
        if (const auto match = owned.match(name); match.hasMatch())
            stale = isLeftoverOfProcess(match.captured(1).toLongLong(), entry);
        else if (unowned.match(name).hasMatch())
            stale = entry.lastModified().msecsTo(QDateTime::currentDateTime()) > kUnownedAgeMs;
        // A file that can't be deleted is passed over without an error and isn't counted; a later
        // call will find it again.
        if (stale && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace orv
