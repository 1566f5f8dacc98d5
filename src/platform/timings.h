#pragma once

#include <chrono>

namespace orv {

using std::chrono::milliseconds;

// Every delay, interval and time-out in one place; tests shorten them through timings().
struct Timings {
    // Text fields that save as the user types.
    milliseconds textSaveDebounce{500};

    // Video task manager polling.
    milliseconds videoPollInitial{2000};
    double videoPollGrowth = 1.5;
    milliseconds videoPollMax{10000};
    milliseconds videoPollNearDone{2000};
    milliseconds videoTaskGiveUp{10 * 60 * 1000};

    // Auto mode's own job polling: once a second, at most 600 times.
    milliseconds autoModePollInterval{1000};
    int autoModePollMaxAttempts = 600;
    // The batch pool fails its waiters after this long without a request or release.
    milliseconds batchPoolTimeout{10 * 60 * 1000};

    // Update checks after start-up and after the landing page is first shown.
    milliseconds updateCheckDelay{3000};

    // Theme change cross-fade.
    milliseconds themeFade{200};

    // Downloads: a transfer that receives nothing for this long is given up.
    milliseconds downloadStall{60 * 1000};
    // Chat and image requests and the video-create reply: a service silent this long is given up.
    milliseconds replyStall{5 * 60 * 1000};
    // Uploads to the hosted storage: given up when nothing moves either way this long (a server
    // that takes the upload and never answers).
    milliseconds uploadStall{60 * 1000};

    // Transient bottom messages: shown this long unless the caller says otherwise; fade in/out.
    milliseconds toastDefault{4000};
    milliseconds toastFade{150};
    // Page navigator fades; the gallery fades in over the landing page more slowly.
    milliseconds pageFade{300};
    milliseconds galleryFade{400};
    // The landing page's entrance: fade and growth follow its first 60 percent.
    milliseconds landingEntrance{1200};
    // The image viewer waits this long after its menu closes before copying.
    milliseconds viewerCopyDelay{100};
    // A choice from an image's menu waits this long, so that the menu has closed first.
    milliseconds imageMenuDelay{100};
    // The "saved" tick beside a field fades out over this long.
    milliseconds saveTickFade{2000};
    // Step view page transitions and the cross-fade between two panels in one place.
    milliseconds stepViewTransition{400};
    milliseconds panelCrossFade{300};
    // Story generation retries wait this long times the attempt number.
    milliseconds storyRetryBase{2000};
    // The "no script yet" notice stays this long, then fades out over the second value.
    milliseconds noScriptNotice{2000};
    milliseconds noScriptNoticeFade{500};
    // The storyboard walk pauses this long between shots.
    milliseconds storyboardWalkPause{200};

    // The drawing space's batch: after an answer, before its image is added; after every image.
    milliseconds drawingAddPause{200};
    milliseconds drawingImagePause{500};
    // The log view moves to a new entry over this long.
    milliseconds logScroll{200};

    // Generated media: the list save after an image is added, that image's auto-save, and the
    // pauses inside a save and before an auto-save.
    milliseconds mediaSaveDelay{2000};
    milliseconds mediaAutoSaveDelay{1000};
    milliseconds mediaSaveStep{100};

    // Gemini image route: pauses that let the window draw between heavy steps.
    milliseconds geminiPauseBeforeEncode{10};
    milliseconds geminiPauseAroundBody{50};
    milliseconds geminiPauseAfterImage{100};

    // ffmpeg runs of the short jobs (image to clip, one frame): an undecodable looped still never
    // ends by itself, so such a run is stopped after this long.
    milliseconds ffmpegShortJobLimit{2 * 60 * 1000};
    // Every ffmpeg run is ended when its own progress output stands still this long (a hung
    // input, a stuck encoder); an ffprobe run when it takes this long in all.
    milliseconds ffmpegStallLimit{30 * 1000};
    milliseconds ffprobeLimit{30 * 1000};

    // The file manager asked to show a file: an answer later than this counts as none.
    milliseconds fileManagerReply{3000};

    // Quitting waits at most this long for its writes, after the paid answers (each waited for up
    // to its request's own limit): the projects' save, the writes still under way or queued, and
    // the stores' writers.
    milliseconds quitWriteLimit{10 * 1000};
    // A store held by another connection is waited for this long before a statement fails busy.
    milliseconds storeBusyWait{5000};
    // A second start on a home in use waits this long for the running instance to answer (or to
    // end and free its lock).
    milliseconds instanceReplyLimit{3000};

    // Multiplier applied to service time-outs (1 in the product; tests shrink it).
    double requestTimeoutScale = 1.0;
};

Timings &timings();

// A service time-out from its nominal length, scaled for tests.
milliseconds scaledTimeout(milliseconds nominal);

} // namespace orv
