#include "context/app_context.h"

#include "platform/box_store.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/app/style_manager.h"
#include "services/app/supabase_client.h"
#include "services/app/theme_manager.h"
#include "services/app/update_service.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/ffmpeg_service.h"
#include "services/base/http_client.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_manager.h"
#include "services/generation/secret_store.h"
#include "services/media/data_uri_image_cache.h"
#include "services/media/drawing_batches.h"
#include "services/media/generated_media_manager.h"
#include "services/media/heavy_task_runner.h"
#include "services/media/materials_library.h"
#include "services/media/video_submissions.h"
#include "services/media/video_task_manager.h"
#include "services/media/video_thumbnails.h"
#include "services/workspace/prompt_store.h"
#include "services/workspace/storyboard_store.h"
#include "services/workspace/workspace_jobs.h"
#include "services/workspace/workspace_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>

namespace orv {

namespace {

AppContext *g_current = nullptr;

// The prompt store's first template of a category.
AutoModeProvider::TemplateLookup firstTemplateLookup(PromptStore &prompts)
{
    return [&prompts](const QString &category) -> std::optional<QString> {
        for (auto c : {PromptCategory::script, PromptCategory::character, PromptCategory::storyboard,
                       PromptCategory::image, PromptCategory::video}) {
            if (promptCategoryId(c) != category)
                continue;
            const auto list = prompts.getTemplates(c);
            if (list.isEmpty())
                return std::nullopt;
            return list.first().content;
        }
        return std::nullopt;
    };
}

} // namespace

template <typename T> T *AppContext::own(const char *name, std::unique_ptr<T> &slot, std::unique_ptr<T> made)
{
    slot = std::move(made);
    m_owned.push_back({name, [&slot] { slot.reset(); }});
    return slot.get();
}

AppContext::AppContext(AppContextOptions options)
    : m_dataFolder(options.dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                                : options.dataFolder),
      m_documentsFolder(options.documentsFolder.isEmpty() ? BoxStore::defaultFolder() : options.documentsFolder)
{
    QDir().mkpath(m_dataFolder);
    QDir().mkpath(m_documentsFolder);
    own("Desktop", m_desktop, options.desktop ? std::move(options.desktop) : std::make_unique<Desktop>());
    auto *prefs = own("Preferences", m_preferences,
                      std::make_unique<Preferences>(m_dataFolder + QStringLiteral("/preferences.sqlite")));
    m_desktop->rememberIn(*prefs);
    auto *boxes = own("BoxStore", m_boxes, std::make_unique<BoxStore>(m_documentsFolder));
    std::unique_ptr<SecretStore> secrets = std::move(options.secrets);
    if (!secrets)
        secrets = std::make_unique<KeychainSecretStore>(QStringLiteral("OrvaneAI"),
                                                        m_dataFolder + QStringLiteral("/secrets.json"));
    own("SecretStore", m_secrets, std::move(secrets));
    auto *log = own("LogService", m_log, std::make_unique<LogService>(*prefs));
    m_imageCache = new DataUriImageCache(*log, DataUriImageCache::kDefaultMaxBytes, log);
    own("ThemeManager", m_theme, std::make_unique<ThemeManager>(*prefs));
    own("StyleManager", m_styles, std::make_unique<StyleManager>(*prefs));
    auto *http = own("HttpClient", m_http, std::make_unique<HttpClient>());
    m_pictures.emplace(*http, *m_imageCache);
    auto *heavy = own("HeavyTaskRunner", m_heavyTasks, std::make_unique<HeavyTaskRunner>());
    own("SessionThumbnails", m_sessionThumbnails, std::make_unique<VideoThumbnails>());
    own("VideoListThumbnails", m_videoListThumbnails, std::make_unique<VideoThumbnails>(videoThumbnailsFolder()));
    auto *backend = own("SupabaseClient", m_backend, std::make_unique<SupabaseClient>(*http));
    auto *providers = own("ApiManager", m_apiManager, std::make_unique<ApiManager>(*http, *backend));
    auto *config = own("ApiConfigManager", m_apiConfig,
                       std::make_unique<ApiConfigManager>(*prefs, *m_secrets, ApiTransport{*http, *providers}));
    own("UpdateService", m_updates, std::make_unique<UpdateService>(*log, *backend, *http, *m_desktop));
    own("WorkspaceState", m_workspace, std::make_unique<WorkspaceState>(*prefs));
    auto *media = own("GeneratedMediaManager", m_media, std::make_unique<GeneratedMediaManager>(*prefs, *log, *http));
    own("VideoTaskManager", m_videoTasks,
        std::make_unique<VideoTaskManager>(
            [config](QString taskId, ApiConfig account) -> QCoro::Task<VideoDetailResponse> {
                ApiService api = config->videoJobService(account);
                co_return co_await api.getVideoTask(taskId);
            },
            [config] { return config->config(ApiRole::video).connection(); }, config->jobKeys(), *media, *log, *prefs));
    own("StoryboardStore", m_storyboard, std::make_unique<StoryboardStore>(*prefs))
        ->followShotVideos(*media, *m_videoTasks);
    own("WorkspaceJobs", m_workspaceJobs,
        std::make_unique<WorkspaceJobs>(*m_workspace, *m_storyboard, *config, *prefs, *log, *m_desktop, *m_videoTasks));
    own("VideoSubmissions", m_videoSubmissions, std::make_unique<VideoSubmissions>(*config, *m_videoTasks, *log));
    own("DrawingBatches", m_drawingBatches, std::make_unique<DrawingBatches>(*config, *media, *log));
    auto *prompts = own("PromptStore", m_prompts, std::make_unique<PromptStore>(*prefs));
    own("MaterialsLibrary", m_materials, std::make_unique<MaterialsLibrary>(*prefs, *log, *config));
    own("AutoModeProvider", m_autoMode,
        std::make_unique<AutoModeProvider>(*boxes, *prefs, *config, *http, *heavy, firstTemplateLookup(*prompts)));
}

AppContext::~AppContext()
{
    // No ffmpeg outlives the application: a run under way ends now, and what its failure brings
    // to the stores is written below.
    if (FFmpegService::endRunningProcesses() > 0)
        QCoreApplication::sendPostedEvents();
    finishWrites();
    // A request still open ends now, while every service that awaits it lives: its frame resumes
    // into its owner, never into one already freed.
    m_http->close();
    QCoreApplication::sendPostedEvents();
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it) {
        it->end();
        if (m_endObserver)
            m_endObserver(QString::fromLatin1(it->name));
    }
    if (g_current == this)
        g_current = nullptr;
}

AppContext &AppContext::current()
{
    if (!g_current) {
        // Kept for the process, as the services were before there was a context.
        g_current = new AppContext;
    }
    return *g_current;
}

void AppContext::install()
{
    g_current = this;
}

void AppContext::beginQuit()
{
    if (m_quitBegun)
        return;
    m_quitBegun = true;
    // From here on the quit waits for the answers under way and buys nothing more: a drawing
    // batch ends with the picture on its way, the auto mode sends nothing new, a storyboard
    // generation asks for no further shot and saves what it made so far.
    m_drawingBatches->stopAfterCurrent();
    m_autoMode->beginQuit();
    m_workspaceJobs->prepareForQuit();
}

bool AppContext::awaitPaidAnswers(const std::function<bool()> &leave, bool userInput)
{
    beginQuit();
    if (m_paidAnswersAwaited)
        return paidAnswersUnderWay().isEmpty();
    m_paidAnswersAwaited = true;
    const QStringList underWay = paidAnswersUnderWay();
    if (underWay.isEmpty())
        return true;
    console::print(QStringLiteral("[App] 退出前等待 %1 个生成请求的结果: ").arg(underWay.size()) +
                   underWay.join(QStringLiteral("、")));
    if (drainPaidAnswers(leave, userInput))
        return true;
    console::print(QStringLiteral("[App] 退出时未等到以下生成请求的结果: ") +
                   paidAnswersUnderWay().join(QStringLiteral("、")));
    return false;
}

QDeadlineTimer AppContext::quitDeadline()
{
    beginQuit();
    if (!m_quitDeadline)
        m_quitDeadline = QDeadlineTimer(timings().quitWriteLimit);
    return *m_quitDeadline;
}

bool AppContext::finishWrites()
{
    // Answers that were paid for come first, each within its own request's limit; the writes'
    // limit begins after them.
    awaitPaidAnswers();
    const QDeadlineTimer deadline = quitDeadline();
    // A write of a chain may start only when the one before it has ended, or after a render or a
    // queued change: the loop runs until no store work is left (a closing screen's save too), and
    // what that brought to the deferred saves goes out after it.
    for (int round = 0; round < 2 && !m_quitCutOff; ++round) {
        m_workspace->flushPendingWrites();
        m_storyboard->flushPendingWrites();
        m_media->flushPendingWrites();
        if (!drainStoreWork(deadline)) {
            if (round == 0)
                console::print(
                    QStringLiteral("[App] 退出前的写入未能在时限内完成 (尚有 %1 项存储工作)").arg(pendingStoreWork()));
            m_quitCutOff = round == 1;
        }
    }
    // A writer that has not ended by the limit is not waited for: a disk that never answers must
    // not hold the quit.
    QStringList left;
    const auto settle = [&](auto &store, const QString &name) {
        if (store.writesLetGo() || store.waitForWrites(deadline))
            return;
        const QStringList keys = store.writesUnderWay();
        left << name + QStringLiteral(" (") +
                    (keys.isEmpty() ? QStringLiteral("写入队列") : keys.join(QStringLiteral(", "))) + QLatin1Char(')');
        store.letWritesGo();
    };
    settle(*m_preferences, QStringLiteral("偏好设置"));
    settle(*m_boxes, QStringLiteral("项目存储"));
    if (!left.isEmpty()) {
        m_quitCutOff = true;
        console::print(QStringLiteral("[App] 退出时限已到，以下写入未能完成，未写入磁盘: ") +
                       left.join(QStringLiteral("；")));
    }
    return !m_quitCutOff;
}

QString AppContext::videoThumbnailsFolder() const
{
    return QDir(m_documentsFolder).filePath(QStringLiteral("lumora_video_thumbnails"));
}

QStringList AppContext::serviceNames() const
{
    QStringList names;
    for (const Owned &o : m_owned)
        names << QString::fromLatin1(o.name);
    return names;
}

} // namespace orv
