/*
 * Draws the pictures of a project, for all shots, one shot or one character, and writes their
 * local copies. Shots go through the shared batch code, which gets a description of the image kind
 * and calls back into the single request here. A shot's job holds a token, and its updates land
 * only while that token is current; a character has no token and is recognised by name and prompt.
 * A picture's address is stored first, then its file is made and entered by a second update, so a
 * failed copy never costs the picture. The coroutines hold a QPointer to the provider and check it
 * after a wait before they touch its members again.
 */
#include "services/automode/auto_mode_batch.h"
#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "services/base/http_client.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/media/heavy_task_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace orv {

namespace {

void log(const QString &line)
{
    console::print(QStringLiteral("[AutoModeProvider] ") + line);
}

// Tokens are issued, checked and matched under this one kind; an update made under another kind
// would not belong to the job that holds the token.
const QString kImg = QStringLiteral("img");

} // namespace

AutoModeProvider::ShotKind AutoModeProvider::imageShots()
{
    // The two functions capture the provider, so the description must not be used after the
    // provider is gone. The video key flag stays false because the picture comes back in the reply
    // itself, with no job to follow afterwards.
    return {.token = kImg,
            .generating = &SceneModel::Changes::isGeneratingImage,
            .progress = &SceneModel::Changes::imageGenerationProgress,
            .idleWhenStoppedAtSetup = true,
            .stoppedNote = automode::stoppedShotNote(),
            .slotFailedLog = QStringLiteral("场景 %1 处理失败: "),
            .turnFailedLog = QStringLiteral("项目 %1 场景 %2 生成失败: "),
            .partialFailure = QStringLiteral("部分图片生成失败:\n"),
            .prepare =
                [this](const AutoModeProject &project, const SceneModel &scene) {
                    auto [prompt, refs] = scenePromptAndReferences(project, scene);
                    return ShotRequest{prompt, refs};
                },
            .request =
                [this](std::shared_ptr<const ShotSettings> settings, ProjectPtr project, ShotRequest request,
                       int position, quint64 token) {
                    return generateSingleImageSafe(settings, project, request.prompt, request.references, position,
                                                   token);
                }};
}

// Builds what is sent for a shot: its prompt, led by the image template if there is one, and the
// pictures of the characters named in it. A character with neither an own file nor an embedded
// picture is still named in the prompt but adds no reference.
std::pair<QString, std::optional<QStringList>>
AutoModeProvider::scenePromptAndReferences(const AutoModeProject &project, const SceneModel &scene) const
{
    const auto tmpl = m_templates ? m_templates(QStringLiteral("image")) : std::nullopt;
    // An empty template counts as none, so the prompt does not start with blank lines.
    const QString prompt =
        tmpl && !tmpl->isEmpty() ? *tmpl + QStringLiteral("\n\n") + scene.imagePrompt : scene.imagePrompt;
    QStringList refs;
    for (const auto &c : project.characters) {
        // The search runs over the joined text, so a name that stands only in the template brings
        // its picture along too. An empty name would be found in every prompt and is left out.
        if (c.name.isEmpty() || !prompt.contains(c.name))
            continue;
        // Only images this application saved itself are sent along; without one, a picture
        // carried in its address.
        if (c.localImagePath && isOwnFile(*c.localImagePath))
            refs << *c.localImagePath;
        else if (c.imageUrl && automode::isDataImageUri(*c.imageUrl))
            refs << *c.imageUrl;
    }
    // Without a match the list is absent rather than empty, and the request goes out without
    // references.
    return {prompt, refs.isEmpty() ? std::nullopt : std::optional<QStringList>(refs)};
}

// Runs the image step for the whole project. An unknown project throws at once; a later failure is
// held until the step has been closed and is then passed on to the caller.
QCoro::Task<> AutoModeProvider::generateAllImages(QString projectId)
{
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    const QString rule(55, QChar(0x2550));
    console::print(rule);
    console::print(QStringLiteral("🖼️ [Step: Image] 开始生成所有图片, projectId: ") + projectId);
    console::print(rule);
    const QPointer self(this);
    std::exception_ptr failure;
    try {
        // Set before the first wait, so the project already shows as busy while it is being saved.
        p->isProcessing = true;
        p->generationStatus = QStringLiteral("正在生成图片...");
        co_await performSave(projectId);
        ORV_GUARD(self);
        // Checked inside the try, so missing settings also go through the closing below and do not
        // leave the project marked as processing.
        m_config.requireConfigured(ApiRole::image);
        // A flag left up by an earlier stop would make each shot go idle at its first check.
        m_stopFlags.insert(projectId, false);
        Q_EMIT imageBatchStarting(projectId);
        // Shots that already have a picture are not left out here.
        QList<int> all;
        for (int i = 0; i < p->scenes.size(); ++i)
            all << i;
        co_await runShotBatch(imageShots(), p, all);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure may have been caught after a wait in which the provider went away, so this comes
    // before the closing call uses it.
    ORV_GUARD(self);
    // Reached on success and failure alike, with an empty failure on success.
    endBatchStep(p, QStringLiteral("生成所有图片失败: "), failure);
    if (failure)
        std::rethrow_exception(failure);
}

// Draws one shot and gives its address once it is stored on the shot. A stop, a newer job or a
// failed request gives no value; a failure is written on the shot as its error text and not
// thrown, so the rest of a batch is not cut off by it.
QCoro::Task<std::optional<QString>>
AutoModeProvider::generateSingleImageSafe(std::shared_ptr<const ShotSettings> settings, ProjectPtr project,
                                          QString prompt, std::optional<QStringList> references, int position,
                                          quint64 token)
{
    const QString projectId = project->id();
    const QPointer self(this);
    // Asked only before the request. Once it has gone out a stop no longer counts, just the token.
    auto stopped = [&] {
        return m_stopFlags.value(projectId) || m_quitting || !tokenCurrent(project, kImg, position, token);
    };
    const SceneModel::Changes idle{.isGeneratingImage = false,
                                   .imageGenerationProgress = 0.0,
                                   .generationStatus = none,
                                   .status = SceneStatus::idle,
                                   .errorMessage = automode::stoppedShotNote()};
    // The last point at which a stop costs nothing. If the token is the reason, the update does
    // not land and the newer job's state stays.
    if (stopped()) {
        updateSceneIf(project, kImg, position, token, idle);
        co_return std::nullopt;
    }
    std::optional<QString> drawn;
    try {
        // The 0.1 shows that work has begun; it is not measured. The next value is 1.0 on success
        // or 0.0 on failure.
        updateSceneIf(project, kImg, position, token,
                      {.imageGenerationProgress = 0.1, .status = SceneStatus::processing, .errorMessage = none});
        safeNotifyListeners();
        GenerateImageArgs args;
        args.prompt = prompt;
        args.model = settings->imageModel;
        args.width = 1024;
        args.height = 1024;
        args.referenceImages = references;
        // The picture is paid for once the service took the request: the quit waits for it.
        const PendingPaidAnswer awaitingPicture(this, QStringLiteral("分镜图片"));
        const auto reply = co_await settings->api->generateImage(args);
        ORV_GUARD(self, std::nullopt);
        // A picture that arrives after a stop is kept: it was drawn and paid for. Only a newer
        // job of the shot, or a deleted project, drops it.
        if (!tokenCurrent(project, kImg, position, token))
            co_return std::nullopt;
        // Thrown so that an unusable reply ends in the same handler as a failed request.
        if (!automode::isUsableImageAddress(reply.imageUrl))
            throw Exception(QStringLiteral("图片地址无效"));
        // Stored before its local copy is made: a quit during the copy keeps the picture, and the
        // mark has the next run make the copy.
        const bool copying = saveFolder(settings::autoSaveImages, settings::imageSavePath).has_value();
        // Address and copy mark are set in one update, so a save cannot catch one without the
        // other. The old file path is cleared because that file shows the former picture. When the
        // update does not land, the shot belongs to another job and the picture is dropped.
        if (!updateSceneIf(project, kImg, position, token,
                           {.imageUrl = reply.imageUrl,
                            .localImagePath = none,
                            .isGeneratingImage = false,
                            .imageGenerationProgress = 1.0,
                            .generationStatus = none,
                            .status = SceneStatus::success,
                            .errorMessage = none,
                            .localImagePending = copying}))
            co_return std::nullopt;
        markDirty(projectId);
        safeNotifyListeners();
        // Set last; the handler below leaves the method, so the code after it can rely on an
        // address being there.
        drawn = reply.imageUrl;
    } catch (...) {
        const auto error = std::current_exception();
        log(QStringLiteral("项目 %1 生成图片失败 (场景 %2): ").arg(projectId).arg(position) + errorText(error));
        log(QStringLiteral("堆栈: ") + errorTrace(error));
        // Comes after the logging, which uses no member, so the failure is on the console even if
        // the provider is gone.
        ORV_GUARD(self, std::nullopt);
        const QString text = automode::cutApiMessage(errorText(error));
        // The address is not named here and so stays: a failed new drawing leaves the earlier
        // picture on the shot.
        updateSceneIf(project, kImg, position, token,
                      {.isGeneratingImage = false,
                       .imageGenerationProgress = 0.0,
                       .generationStatus = none,
                       .status = SceneStatus::error,
                       .errorMessage = text});
        safeNotifyListeners();
        co_return std::nullopt;
    }
    // Read from the project again, because a listener may have changed the list; a position past
    // its end gives a default scene instead of a bad access.
    if (project->scenes.value(position).localImagePending) {
        // Outside the try, since the shot already counts as a success and trouble with its file
        // must not turn it into an error.
        co_await makeLocalCopy(project, *drawn, shotCopy(position, false, *drawn));
        ORV_GUARD(self, std::nullopt);
    }
    co_return drawn;
}

// Writes a shot's picture into the folder for automatic saving and gives the path. No value covers
// saving switched off, an unsupported address and a failed write or download alike; makeLocalCopy
// then ends the mark without a path, unless the transport was closed by the quit.
QCoro::Task<std::optional<QString>> AutoModeProvider::saveImageToLocalSafe(QString imageUrl)
{
    // Read anew and not handed in, because the copy may be one resumed in a later run, under other
    // settings.
    const auto folder = saveFolder(settings::autoSaveImages, settings::imageSavePath);
    if (!folder)
        co_return std::nullopt;
    const QPointer self(this);
    try {
        QDir().mkpath(*folder);
        rememberSaveFolder(*folder);
        if (imageUrl.startsWith(QLatin1String("data:image/"))) {
            QByteArray bytes;
            QString ext = QStringLiteral("png");
            try {
                const int at = imageUrl.indexOf(QLatin1String("base64,"));
                if (at < 0)
                    throw Exception(QStringLiteral("无效的Base64数据URI"));
                // The 7 skips "base64," itself, leaving the bare data for the decoder.
                bytes = co_await m_heavy.decodeBase64(imageUrl.mid(at + 7));
                static const QRegularExpression type(QStringLiteral("data:image/([^;]+)"));
                // Only the part before the data is searched: "data:image/jpeg;" yields "jpeg" and
                // so the ending "jpg". A type not listed below keeps "png".
                const QString mt = type.match(imageUrl.left(at)).captured(1);
                if (mt.contains(QLatin1String("jpeg")) || mt.contains(QLatin1String("jpg")))
                    ext = QStringLiteral("jpg");
                else if (mt.contains(QLatin1String("webp")))
                    ext = QStringLiteral("webp");
            } catch (...) {
                console::printCaughtDetailed(QStringLiteral("解析base64图片数据失败"), std::current_exception());
                co_return std::nullopt;
            }
            // Needed before m_heavy is used again, as the provider may have gone during the
            // decoding.
            ORV_GUARD(self, std::nullopt);
            // Named by the millisecond, but never over an older file of that name.
            const QString path = co_await m_heavy.writeFile(
                QDir(*folder).filePath(QStringLiteral("auto_mode_image_%1.%2").arg(automode::uniqueMillis()).arg(ext)),
                bytes, Landing::newFile);
            log(QStringLiteral("图片已保存到本地: ") + path);
            co_return path;
        }
        if (!automode::isWebUrl(imageUrl))
            co_return std::nullopt;
        // Searched anywhere in the address, because a query may follow the name: "a.jpg?x=1" still
        // gives "jpg".
        const QString ext = imageUrl.contains(QLatin1String(".jpg")) || imageUrl.contains(QLatin1String(".jpeg"))
                                ? QStringLiteral("jpg")
                            : imageUrl.contains(QLatin1String(".webp")) ? QStringLiteral("webp")
                                                                        : QStringLiteral("png");
        QString path =
            QDir(*folder).filePath(QStringLiteral("auto_mode_image_%1.%2").arg(automode::uniqueMillis()).arg(ext));
        try {
            // The path is taken from the result, since landing as a new file may give another name
            // than the one asked for.
            path = co_await m_http.download(imageUrl, path, timings().downloadStall, Landing::newFile);
        } catch (const NetworkError &e) {
            log(QStringLiteral("下载图片失败: ") + e.toString());
            co_return std::nullopt;
        }
        log(QStringLiteral("图片已保存到本地: ") + path);
        co_return path;
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("保存图片到本地失败"), std::current_exception());
    }
    co_return std::nullopt;
}

// Draws one shot again, with a new prompt if one is given. A missing project or position returns
// quietly, while missing settings are shown on the shot and thrown to the caller. A failed request
// has already been written on the shot and comes back as no result.
QCoro::Task<> AutoModeProvider::regenerateImage(QString projectId, int position, std::optional<QString> prompt)
{
    if (const auto p = m_projects.value(projectId); !p || position < 0 || position >= p->scenes.size())
        co_return;
    const QPointer self(this);
    // The mark covers this shot's paid call until the method ends; a call that cannot take it
    // sends no request.
    const CallMark call(*this, {projectId, PaidCall::shotImage, position});
    if (!call.taken())
        co_return;
    if (prompt) {
        // Stored before the shot is set up, because the request takes its prompt from the scene
        // and not from this argument.
        co_await updateScenePrompt(projectId, position, *prompt);
        ORV_GUARD(self);
    }
    // Looked up again, as the project may have been deleted or its list shortened while the prompt
    // was saved. A negative position was already ruled out above.
    const auto p = m_projects.value(projectId);
    if (!p || position >= p->scenes.size())
        co_return;
    // Cleared before the run, or a stop from earlier would send this shot straight back to idle.
    m_stopFlags.insert(projectId, false);
    // The new token makes an older job of this shot stale: if its picture still arrives, the token
    // check drops it.
    const quint64 token = newToken(p, kImg, position);
    updateSceneIf(
        p, kImg, position, token,
        {.isGeneratingImage = true, .imageGenerationProgress = 0.0, .generationStatus = QStringLiteral("queueing")});
    safeNotifyListeners();
    try {
        // Comes after the shot was shown as queued, so the outer handler can replace that state
        // with the error.
        m_config.requireConfigured(ApiRole::image);
        try {
            const auto result = co_await runSingleShot(imageShots(), p, position, token);
            ORV_GUARD(self);
            // Without a result the request has already set the shot to idle or error by itself.
            if (result) {
                markDirty(projectId);
                safeNotifyListeners();
            }
        } catch (...) {
            const auto error = std::current_exception();
            log(QStringLiteral("项目 %1 重新生成图片失败: ").arg(projectId) + errorText(error));
            log(QStringLiteral("堆栈: ") + errorTrace(error));
            // Passed to the outer handler, which puts the error on the shot. Missing settings skip
            // this inner one and so are not logged here.
            throw;
        }
    } catch (...) {
        ORV_GUARD(self);
        const auto error = std::current_exception();
        // Bound to the token, so a failure that comes late does not overwrite a newer job's state.
        updateSceneIf(p, kImg, position, token,
                      {.isGeneratingImage = false,
                       .imageGenerationProgress = 0.0,
                       .generationStatus = none,
                       .status = SceneStatus::error,
                       .errorMessage = errorText(error)});
        safeNotifyListeners();
        throw;
    }
}

// Sets a shot's image prompt and waits for the save. The text is in the project and marked dirty
// before the wait, so code that runs meanwhile already sees it; listeners hear of it afterwards.
// An unknown project or position changes nothing.
QCoro::Task<> AutoModeProvider::updateScenePrompt(QString projectId, int position, QString text)
{
    const auto p = m_projects.value(projectId);
    if (!p || position < 0 || position >= p->scenes.size())
        co_return;
    updateScene(p, position, {.imagePrompt = text});
    markDirty(projectId);
    const QPointer self(this);
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    safeNotifyListeners();
}

// Draws one character's picture directly, without the shot batch and its stop flag. Wrong input
// and a failed request throw, and a failed request is also written on the character. The address
// is stored before the local copy is made.
QCoro::Task<> AutoModeProvider::generateCharacterImage(QString projectId, int position)
{
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    if (position < 0 || position >= p->characters.size())
        throw Exception(QStringLiteral("角色索引无效"));
    const CharacterModel original = p->characters[position];
    if (original.prompt.isEmpty())
        throw Exception(QStringLiteral("角色提示词为空，无法生成图片"));
    // Checked before the mark is taken and the character shown as busy, so a failure here has
    // nothing to undo.
    m_config.requireConfigured(ApiRole::image);
    // Held until the picture's local copy has ended too.
    const CallMark call(*this, {projectId, PaidCall::characterImage, position});
    if (!call.taken())
        co_return;
    // Made once, before the wait, so later changes to the settings do not reach this request.
    ApiService api = m_config.createApiService();
    const QPointer self(this);
    // The list may be replaced while the image is drawn; only the same character is updated.
    const auto list = p->characters;
    // Writes only while the same name and prompt still stand at this position. If a new list puts
    // another character there, or is too short, it returns false and the late result is dropped.
    auto replace = [p, position, original](const CharacterModel &c) {
        if (position >= p->characters.size() || p->characters[position].name != original.name ||
            p->characters[position].prompt != original.prompt)
            return false;
        p->characters[position] = c;
        return true;
    };
    // The result can be ignored: nothing has waited since the character was read, so it still
    // matches.
    replace(original.copyWith({.isGeneratingImage = true,
                               .imageGenerationProgress = 0.0,
                               .generationStatus = QStringLiteral("processing"),
                               .errorMessage = none}));
    safeNotifyListeners();
    QString drawn;
    try {
        GenerateImageArgs args;
        args.prompt = original.prompt;
        args.model = m_config.imageModel();
        // Paid once the service took it: the quit waits for the picture.
        const PendingPaidAnswer awaitingPicture(this, QStringLiteral("角色图片"));
        const auto reply = co_await api.generateImage(args);
        ORV_GUARD(self);
        if (reply.imageUrl.isEmpty())
            throw Exception(QStringLiteral("图片生成失败：未返回图片 URL"));
        if (!automode::isUsableImageAddress(reply.imageUrl))
            throw Exception(QStringLiteral("图片地址无效"));
        // Stored first; its local copy follows, marked until it has landed.
        if (!replace(original.copyWith({.imageUrl = reply.imageUrl,
                                        .localImagePath = none,
                                        .isGeneratingImage = false,
                                        .imageGenerationProgress = 1.0,
                                        .generationStatus = none,
                                        .localImagePending = true})))
            co_return;
        markDirty(projectId);
        safeNotifyListeners();
        drawn = reply.imageUrl;
    } catch (...) {
        const auto error = std::current_exception();
        console::printCaughtDetailed(QStringLiteral("生成角色图片失败"), error);
        ORV_GUARD(self);
        // Built from the character as it was before the call, so an earlier picture and its file
        // path stay.
        replace(original.copyWith({.isGeneratingImage = false,
                                   .imageGenerationProgress = 0.0,
                                   .generationStatus = none,
                                   .errorMessage = errorText(error)}));
        safeNotifyListeners();
        throw;
    }
    // Outside the try, so trouble with the file does not mark a drawn picture as failed. Name and
    // address go along because the copy is entered only if both still match.
    co_await makeLocalCopy(p, drawn, characterCopy(position, original.name, drawn));
}

// Writes a character's picture to disk and gives the path, or no value on failure; errors are
// logged here and do not reach the caller. It takes embedded pictures, web addresses and files
// that are already the application's own.
QCoro::Task<std::optional<QString>> AutoModeProvider::saveCharacterImageToLocal(QString imageUrl, QString name)
{
    const QPointer self(this);
    try {
        QByteArray bytes;
        bool isData = false;
        if (imageUrl.startsWith(QLatin1String("data:image/"))) {
            const int at = imageUrl.indexOf(QLatin1String("base64,"));
            if (at < 0) {
                log(QStringLiteral("Base64 数据URI 格式无效"));
                co_return std::nullopt;
            }
            try {
                bytes = co_await m_heavy.decodeBase64(imageUrl.mid(at + 7));
            } catch (...) {
                console::printCaughtDetailed(QStringLiteral("Base64 解码失败"), std::current_exception());
                co_return std::nullopt;
            }
            ORV_GUARD(self, std::nullopt);
            isData = true;
        } else if (!automode::isWebUrl(imageUrl)) {
            // Handed back unchanged; makeLocalCopy sees that path and address are equal and so
            // does not delete the file when the character has gone.
            if (isOwnFile(imageUrl))
                co_return imageUrl;
            log(QStringLiteral("不支持的图片URL格式: ") + imageUrl);
            co_return std::nullopt;
        }
        const auto saveTo = saveFolder(settings::autoSaveImages, settings::imageSavePath);
        // Falls back to the character folder, so a character gets its file even with automatic
        // saving off. Shots need it, because they send only own files or embedded pictures as
        // references.
        const QString folder = saveTo.value_or(characterFolder());
        QDir().mkpath(folder);
        if (saveTo)
            rememberSaveFolder(folder);
        // The name is free text from the model or the user: "A/B" becomes "A_B" here and cannot
        // open a subfolder.
        QString path = QDir(folder).filePath(
            QStringLiteral("character_%1_%2.png").arg(automode::safeFileComponent(name)).arg(automode::uniqueMillis()));
        // Tested before anything is written. The exception ends in the handler below, so the
        // caller just gets no path.
        if (!automode::isInsideFolder(path, folder))
            throw Exception(QStringLiteral("文件名无效"));
        if (isData) {
            path = co_await m_heavy.writeFile(path, bytes, Landing::newFile);
        } else {
            try {
                // A network failure is expected and gets one line in the log; other errors go to
                // the outer handler with their details.
                path = co_await m_http.download(imageUrl, path, timings().downloadStall, Landing::newFile);
            } catch (const NetworkError &e) {
                log(QStringLiteral("下载图片失败: ") + e.toString());
                co_return std::nullopt;
            }
        }
        log(QStringLiteral("角色图片已保存到本地: ") + path);
        co_return path;
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("保存角色图片失败"), std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace orv
