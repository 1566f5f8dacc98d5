#pragma once

#include "platform/desktop.h"
#include "services/generation/secret_store.h"
#include "services/media/picture_source.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

class ApiConfigManager;
class ApiManager;
class AutoModeProvider;
class BoxStore;
class DataUriImageCache;
class DrawingBatches;
class GeneratedMediaManager;
class HeavyTaskRunner;
class HttpClient;
class LogService;
class MaterialsLibrary;
class Preferences;
class PromptStore;
class StyleManager;
class StoryboardStore;
class SupabaseClient;
class ThemeManager;
class UpdateService;
class VideoSubmissions;
class VideoTaskManager;
class VideoThumbnails;
class WorkspaceJobs;
class WorkspaceState;

// Where a context keeps its stores, and what stands in for the desktop and the credential store.
struct AppContextOptions {
    QString dataFolder;      // preferences (and the secrets' fallback file); empty: the application data folder
    QString documentsFolder; // the box store; empty: the user's documents folder
    std::unique_ptr<SecretStore> secrets; // empty: the system credential store
    std::unique_ptr<Desktop> desktop;     // empty: one without choosers (the views give the window's)
};

// Every process-wide service, built once in start-up order, each given its collaborators, and
// ended in the reverse order after the pending writes are on disk. It sits above the logic it
// builds; screens are handed it, and only the theme colours reach it through current().
class AppContext {
public:
    explicit AppContext(AppContextOptions options = {});
    ~AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    // The installed context; without one, a product context on the standard folders is built at
    // first use and kept for the rest of the process.
    static AppContext &current();
    // Makes this the context current() returns, until it is destroyed.
    void install();

    Desktop &desktop() { return *m_desktop; }
    Preferences &preferences() { return *m_preferences; }
    BoxStore &boxes() { return *m_boxes; }
    SecretStore &secrets() { return *m_secrets; }
    LogService &log() { return *m_log; }
    ThemeManager &theme() { return *m_theme; }
    StyleManager &styles() { return *m_styles; }
    HttpClient &http() { return *m_http; }
    HeavyTaskRunner &heavyTasks() { return *m_heavyTasks; }
    SupabaseClient &backend() { return *m_backend; }
    ApiManager &apiManager() { return *m_apiManager; }
    ApiConfigManager &apiConfig() { return *m_apiConfig; }
    UpdateService &updates() { return *m_updates; }
    WorkspaceState &workspace() { return *m_workspace; }
    // The storyboard's shots and their video links; they follow the shot videos.
    StoryboardStore &storyboard() { return *m_storyboard; }
    GeneratedMediaManager &media() { return *m_media; }
    VideoTaskManager &videoTasks() { return *m_videoTasks; }
    WorkspaceJobs &workspaceJobs() { return *m_workspaceJobs; }
    // The video space's submissions and the drawing space's batches, which outlive their pages.
    VideoSubmissions &videoSubmissions() { return *m_videoSubmissions; }
    DrawingBatches &drawingBatches() { return *m_drawingBatches; }
    PromptStore &prompts() { return *m_prompts; }
    MaterialsLibrary &materials() { return *m_materials; }
    AutoModeProvider &autoMode() { return *m_autoMode; }
    // Decoded data-URI images, shared by every image view.
    DataUriImageCache &imageCache() { return *m_imageCache; }
    // What the image widgets load through: the transport and the cache above.
    const PictureSource &pictures() const { return *m_pictures; }
    // The auto-mode screen's and the storyboard's video thumbnails, in a temporary folder that
    // ends with the context; the video list's, kept under the documents folder.
    VideoThumbnails &sessionThumbnails() { return *m_sessionThumbnails; }
    VideoThumbnails &videoListThumbnails() { return *m_videoListThumbnails; }

    const QString &dataFolder() const { return m_dataFolder; }
    const QString &documentsFolder() const { return m_documentsFolder; }
    // The video list's thumbnails, kept across runs under the documents folder.
    QString videoThumbnailsFolder() const;

    // Begins the quit: no new paid request is sent from then on (a drawing batch ends with the
    // picture on its way, the auto mode and the storyboard walk send nothing new).
    void beginQuit();
    // Begins the quit and waits for the paid answers under way, each up to its request's own
    // limit, apart from the writes' limit; `leave` (asked every turn of the loop) ends the wait at
    // once, `userInput` lets a window's clicks through meanwhile. Waits once: later calls return at
    // once. False when answers were left.
    bool awaitPaidAnswers(const std::function<bool()> &leave = {}, bool userInput = false);
    // The writes' one time limit (timings().quitWriteLimit), counted from the first call, which
    // begins the quit: every wait of the quit for its writes ends by it.
    QDeadlineTimer quitDeadline();
    // Waits for the paid answers under way (awaitPaidAnswers), then starts the deferred saves and
    // waits until both stores have written everything, or the writes' limit passes: then it says
    // what was left unwritten, stops waiting for a writer that has not ended (the stores' ends no
    // longer wait for it) and gives false. After that the quit waits no more: later calls only let
    // go of writers that are still busy.
    bool finishWrites();

    // The services' names in the order they were started.
    QStringList serviceNames() const;
    // Told each service's name as it ends; for tests of the shutdown order.
    void setEndObserver(std::function<void(const QString &)> observer) { m_endObserver = std::move(observer); }

private:
    template <typename T> T *own(const char *name, std::unique_ptr<T> &slot, std::unique_ptr<T> made);

    struct Owned {
        const char *name;
        std::function<void()> end;
    };

    QString m_dataFolder;
    QString m_documentsFolder;
    std::optional<QDeadlineTimer> m_quitDeadline;
    bool m_quitBegun = false;
    bool m_paidAnswersAwaited = false;
    bool m_quitCutOff = false;
    std::vector<Owned> m_owned;
    std::function<void(const QString &)> m_endObserver;

    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<BoxStore> m_boxes;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<LogService> m_log;
    // A child of the log: it ends with it and never logs into a log that is gone.
    DataUriImageCache *m_imageCache = nullptr;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<StyleManager> m_styles;
    std::unique_ptr<HttpClient> m_http;
    std::optional<PictureSource> m_pictures;
    std::unique_ptr<HeavyTaskRunner> m_heavyTasks;
    std::unique_ptr<VideoThumbnails> m_sessionThumbnails;
    std::unique_ptr<VideoThumbnails> m_videoListThumbnails;
    std::unique_ptr<SupabaseClient> m_backend;
    std::unique_ptr<ApiManager> m_apiManager;
    std::unique_ptr<ApiConfigManager> m_apiConfig;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<WorkspaceState> m_workspace;
    std::unique_ptr<GeneratedMediaManager> m_media;
    std::unique_ptr<VideoTaskManager> m_videoTasks;
    std::unique_ptr<StoryboardStore> m_storyboard;
    std::unique_ptr<WorkspaceJobs> m_workspaceJobs;
    std::unique_ptr<VideoSubmissions> m_videoSubmissions;
    std::unique_ptr<DrawingBatches> m_drawingBatches;
    std::unique_ptr<PromptStore> m_prompts;
    std::unique_ptr<MaterialsLibrary> m_materials;
    std::unique_ptr<AutoModeProvider> m_autoMode;
};

} // namespace orv
