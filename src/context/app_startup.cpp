/*
 * Brings the services of an AppContext into use: entries of the environment file go to the back
 * end and the updater, then leftover files are swept while stored data loads, and the providers
 * are set up last from the loaded configuration. A bad environment file throws to the caller; the
 * later steps catch their failures and print them on the console, so start-up carries on with
 * whatever did load. The file sweeps run on workers with copied data, and after the long wait for
 * the loads the context is checked again before it is touched.
 */
#include "context/app_startup.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/env_file.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "platform/work_folder.h"
#include "services/app/supabase_client.h"
#include "services/app/theme_manager.h"
#include "services/app/update_service.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/ffmpeg_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_manager.h"
#include "services/generation/secret_store.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "services/workspace/prompt_store.h"
#include "services/workspace/workspace_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

namespace orv {

namespace {

// Each load in a guard of its own, so one failure stops only that load.
template <typename Fn> QCoro::Task<> startLoad(Fn fn, QString failureText)
{
    // The call itself stands inside the guard, so an exception thrown before the first suspension
    // is caught like a later one. The callable is taken by value: it lives in this coroutine's
    // frame, and its captures with it, until the load has ended.
    try {
        co_await fn();
    } catch (...) {
        console::print(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] ") + failureText +
                       errorText(std::current_exception()));
    }
}

// The folders files are written into, where a write that was cut off (a kill, a quit during a
// download) may have left its temporary file: the save folders, the documents folder (update
// packages) with the video thumbnails, the temporary folder (references, frames, character
// pictures).
QStringList writtenFolders(AppContext &context)
{
    QStringList folders{context.documentsFolder(), context.videoThumbnailsFolder(),
                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::tempPath(),
                        AutoModeProvider::characterFolder()};
    // Each setting is read in a guard of its own, so an unreadable image folder still leaves the
    // video folder in the list.
    for (const Setting<QString> *setting : {&settings::imageSavePath, &settings::videoSavePath}) {
        try {
            folders << setting->get(context.preferences());
        } catch (const Error &) {
            // Unreadable: the save settings keep it aside; nothing of this run is written there.
        }
    }
    // Cleaning comes before the duplicate check, so that two spellings of one folder become equal:
    // "/a/b/" and "/a//b" both turn into "/a/b", and the folder is swept once.
    QStringList clean;
    for (const QString &folder : std::as_const(folders)) {
        if (!folder.isEmpty())
            clean << QDir::cleanPath(folder);
    }
    clean.removeDuplicates();
    return clean;
}

} // namespace

QString AppStartup::envFilePath()
{
    // Needs a QCoreApplication to exist already. The path follows the executable and not the
    // working directory.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/.env");
}

EnvFile AppStartup::loadEnvironment(AppContext &context, const QString &path)
{
    EnvFile env = EnvFile::load(path);
    // An entry that reads as empty throws here, before either service has been given anything.
    // UPDATE_PUBLIC_KEY is not among the checked names, so its absence does not stop start-up at
    // this point.
    for (const char *name : {"SUPABASE_URL", "SUPABASE_ANON_KEY"}) {
        if (env.value(QLatin1String(name)).isEmpty())
            throw Exception(QStringLiteral("环境文件缺少 ") + QLatin1String(name) + QStringLiteral(": ") + path);
    }
    context.backend().initialize(env.value(QStringLiteral("SUPABASE_URL")),
                                 env.value(QStringLiteral("SUPABASE_ANON_KEY")));
    context.updates().setPublicKey(env.value(QStringLiteral("UPDATE_PUBLIC_KEY")));
    return env;
}

QCoro::Task<> AppStartup::initializeServices(AppContext *context)
{
    // The context may end while the loads wait (the window closed during start-up); the providers
    // end with it.
    const QPointer<ApiManager> providers(&context->apiManager());
    // Catches what the loads' own guards do not cover, such as a failure of removeLeftovers or of
    // building the folder list.
    try {
        // Before anything reads or writes the keys: a replace that a kill interrupted may have
        // left a key in a temporary file.
        context->secrets().removeLeftovers();
        // Started one after another without waiting, so they run side by side.
        std::vector<QCoro::Task<>> loads;
        // A QCoro task runs from its creation up to its first suspension, so creating it here
        // already sets the load going; the vector only keeps it to be awaited below.
        loads.push_back(startLoad(
            [] {
                return runOnWorker([] {
                    if (const int removed = removeStaleWorkFolders(QDir::tempPath()))
                        console::print(
                            QStringLiteral("🧹 [App Init] 已删除上次遗留的临时工作目录: %1 个").arg(removed));
                    if (const int removed = FFmpegService::removeLeftoverClips(QDir::tempPath()))
                        console::print(QStringLiteral("🧹 [App Init] 已删除上次遗留的临时视频: %1 个").arg(removed));
                });
            },
            QStringLiteral("清理临时工作目录失败: ")));
        // The folder list is built here, on the calling thread, because that reads the
        // preferences. The worker gets its own copy of the strings and never touches the context.
        loads.push_back(startLoad(
            [folders = writtenFolders(*context)] {
                return runOnWorker([folders] {
                    int removed = 0;
                    for (const QString &folder : folders)
                        removed += removeStaleTemporaryFiles(folder);
                    if (removed > 0)
                        console::print(QStringLiteral("🧹 [App Init] 已删除上次未写完的临时文件: %1 个").arg(removed));
                });
            },
            QStringLiteral("清理未写完的临时文件失败: ")));
        loads.push_back(
            startLoad([context] { return context->apiConfig().loadConfig(); }, QStringLiteral("加载API配置失败: ")));
        loads.push_back(
            startLoad([context] { return context->theme().loadTheme(); }, QStringLiteral("加载主题失败: ")));
        loads.push_back(
            startLoad([context] { return context->media().loadMedia(); }, QStringLiteral("加载媒体失败: ")));
        loads.push_back(
            startLoad([context] { return context->prompts().initialize(); }, QStringLiteral("初始化提示词模板失败: ")));
        loads.push_back(
            startLoad([context] { return context->videoTasks().loadTasks(); }, QStringLiteral("加载视频任务失败: ")));
        loads.push_back(
            startLoad([context] { return context->workspace().loadCharacters(); }, QStringLiteral("加载角色失败: ")));
        // Awaiting in order costs no extra time, as the loads are already under way: the wait
        // lasts about as long as the slowest one. startLoad does not rethrow, so a failed load
        // keeps neither the others from being awaited nor the provider set-up from being reached.
        for (auto &load : loads)
            co_await std::move(load);
        // The context is a raw pointer that cannot tell whether its object still exists. The
        // QPointer to its ApiManager turns null when that service is destroyed, so it answers for
        // both.
        ORV_GUARD(providers);

        // Has to follow the loads, since it reads the provider choices that loadConfig brings in.
        // It runs even when that load failed, with whatever the configuration manager then holds.
        _initializeApiManager(*context);
    } catch (...) {
        const auto error = std::current_exception();
        console::print(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 应用初始化失败: ") + errorText(error));
        console::print(QStringLiteral("📍 [Stack Trace]: ") + errorTrace(error));
    }
}

void AppStartup::_initializeApiManager(AppContext &context)
{
    try {
        console::print(QStringLiteral("🔧 [App Init] 初始化 ApiManager (混合服务商模式)"));
        auto &config = context.apiConfig();
        auto &manager = context.apiManager();
        console::print(QStringLiteral("🔧 [App Init] 供应商配置:"));
        console::print(QStringLiteral("   - LLM: ") + config.selectedLlmProvider());
        console::print(QStringLiteral("   - Image: ") + config.selectedImageProvider());
        console::print(QStringLiteral("   - Video: ") + config.selectedVideoProvider());

        struct Lines {
            const char *success, *failure, *skip;
        };
        // This table and the roles array below are both indexed by int(r.role), so their rows must
        // stand in the numeric order of ApiRole; a role added to one needs its row in the other.
        static const Lines lines[] = {
            {"✅ [App Init] LLM Provider 初始化成功 (",
             "⚠️ [App Init] LLM Provider 初始化失败: ", "⚠️ [App Init] 跳过 LLM Provider（配置不完整）"},
            {"✅ [App Init] 图片 Provider 初始化成功 (",
             "⚠️ [App Init] 图片 Provider 初始化失败: ", "⚠️ [App Init] 跳过图片 Provider（配置不完整）"},
            {"✅ [App Init] 视频 Provider 初始化成功 (",
             "⚠️ [App Init] 视频 Provider 初始化失败: ", "⚠️ [App Init] 跳过视频 Provider（配置不完整）"},
        };
        const RoleConfig roles[] = {config.config(ApiRole::llm), config.config(ApiRole::image),
                                    config.config(ApiRole::video)};
        // The callback reports on one role at a time and refers to the local roles array, so it
        // must not be kept after this function returns. The result is the number shown out of
        // three, as in "2/3".
        const int count = manager.setUpRoles(roles, [&roles](const ApiManager::RoleSetup &r) {
            const Lines &l = lines[int(r.role)];
            // Skipped is tested first: a role left out for an incomplete configuration carries no
            // error to print, and without this branch it could be reported as a success.
            if (r.skipped)
                console::print(QString::fromUtf8(l.skip));
            else if (r.failure)
                console::print(QString::fromUtf8(l.failure) + errorText(r.failure));
            else
                console::print(QString::fromUtf8(l.success) + roles[int(r.role)].provider + QStringLiteral(")"));
        });
        console::print(QStringLiteral("✅ [App Init] ApiManager 初始化完成: %1/3 个 Provider").arg(count));
        if (count > 0)
            manager.printConfig();
    } catch (...) {
        const auto error = std::current_exception();
        console::print(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] ApiManager 初始化失败: ") + errorText(error));
        console::print(QStringLiteral("📍 [Stack Trace]: ") + errorTrace(error));
    }
}

void AppStartup::scheduleUpdateCheck(AppContext &context)
{
    UpdateService *updates = &context.updates();
    // Bound to the service: a context that ends first takes the check with it.
    QTimer::singleShot(timings().updateCheckDelay, updates, [updates] {
        // The service is passed as an argument, not captured: arguments are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension.
        startDetached([](UpdateService *updates) -> QCoro::Task<> { co_await updates->checkForUpdate(); }(updates),
                      [](std::exception_ptr e) { console::print(QStringLiteral("检查更新失败: ") + errorText(e)); });
    });
}

} // namespace orv
