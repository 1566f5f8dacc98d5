#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace orv {

// How a run of ffmpeg or ffprobe is watched (FFmpegService::runProcess).
struct ProcessRunOptions {
    // The whole run may take this long.
    std::optional<std::chrono::milliseconds> limit;
    // ffmpeg's progress output (-progress pipe:1, on standard output) may stand still this long.
    std::optional<std::chrono::milliseconds> stallLimit;
    // Standard output kept whole (ffprobe's answer, up to a few megabytes), not only its end.
    bool wholeStdout = false;
};

// Drives the ffmpeg program for the three media jobs: a still image to a 3 s clip, one frame of a
// video to an image, and joining clips in order. Holds no state; make one for each use. Every run
// is a child process started from an argument list (never a shell) on a worker thread, in a
// process group of its own: a run that is ended (no progress, over its limit, the application
// quitting) is ended with its children, and on Linux none outlives the application.
class FFmpegService {
public:
    // What one run of a program gave back. A program that could not be started gives exit code -1,
    // `failedToStart` and the start failure's text in `stderrText`. The output texts are the ends
    // of the output (OutputTail::text), except a standard output asked for whole.
    struct ProcessResult {
        int exitCode = -1;
        QString stdoutText;
        QString stderrText;
        bool failedToStart = false;
        // Why the run was ended before it ended by itself (exit code -1); empty when it was not.
        QString stopReason;
    };

    using RunOptions = ProcessRunOptions;

    // Gives the converted clip's path (in the temporary folder; remove it with cleanupTempFile). Its
    // name, "temp_output_<ms>_<random>_<pid>.mp4", tells whose it is (removeLeftoverClips).
    // Fails with a Chinese message (orv::Exception). Outputs are made in a work folder
    // (makeWorkFolder) and take their final name only when whole; so do frames (extractFrame),
    // written beside `outputPath` under a temporary name. An empty output counts as none.
    QCoro::Task<QString> convertImageToVideo(QString imagePath);
    // True when the frame image exists at `outputPath` afterwards; never fails.
    QCoro::Task<bool> extractFrame(QString videoPath, QString outputPath, std::chrono::milliseconds position);
    // Joins the clips in playing order and gives the joined video's path in the temporary folder.
    // Clips whose streams differ from the first clip's are re-encoded to its profile first.
    QCoro::Task<QString> concatVideos(QStringList videos);
    // Deletes the file when it exists; never fails.
    QCoro::Task<> cleanupTempFile(QString path);
    // Removes, in `tempFolder`, the converted clips of this user whose process has ended (by the
    // rule of work folders), and those of older versions' names, without an id, untouched for a
    // day. Gives how many went; never throws.
    static int removeLeftoverClips(const QString &tempFolder);

    // The ffmpeg program to run: "ffmpeg" (".exe" on Windows) beside the executable, else the one
    // on the search path, as an absolute path; the bare name when there is none (its start fails).
    static QString ffmpegPath();
    static QString ffprobePath();
    // The multi-line hint shown when ffmpeg cannot be started.
    static QString installHint();

    // Runs `program` with `arguments` on a worker and collects its exit code and output, ended as
    // `options` say.
    static QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, RunOptions options = {});
    // Ends every run under way, with its children, and waits until their workers are done; those
    // runs fail with the reason that the application quits. Gives how many it ended. The context
    // calls it as it ends; so does the application object's destruction.
    static int endRunningProcesses();
};

} // namespace orv
