#include "models/api_exception.h"
#include "services/generation/api_manager.h"
#include "services/generation/api_service.h"
#include "services/media/ffmpeg_service.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QFileInfo>

namespace orv {

QCoro::Task<UploadCharacterResponse> ApiService::uploadCharacter(QString imagePath, QString name)
{
    ApiManager &providers = *m_providers;
    // The clip is made on a worker; the providers may end meanwhile.
    const QPointer<ApiManager> manager(m_providers);
    console::print(QStringLiteral("=== 开始上传角色流程（使用 Supabase Storage）==="));
    console::print(QStringLiteral("图片路径: ") + imagePath);
    console::print(QStringLiteral("角色名称: ") + name);

    std::exception_ptr failure;
    try {
        if (!QFileInfo(imagePath).isFile())
            throw Exception(QStringLiteral("图片文件不存在: ") + imagePath);

        console::print(QStringLiteral("步骤1: 本地转换图片为视频..."));
        FFmpegService ffmpeg;
        const QString video = co_await ffmpeg.convertImageToVideo(imagePath);

        // The clip is removed whether the upload and registration succeed or not.
        std::exception_ptr stepFailure;
        UploadCharacterResponse result;
        try {
            console::print(QStringLiteral("步骤2: 上传视频到 Supabase Storage..."));
            ORV_GUARD(manager, {});
            const QString publicUrl = co_await providers.uploadVideoToOss(video);
            ORV_GUARD(manager, {});

            console::print(QStringLiteral("步骤3: 创建角色..."));
            const Json reply = co_await providers.createCharacter(publicUrl);
            const QString id = readString(reply, "id");
            const QString username = readString(reply, "username");
            console::print(QStringLiteral("角色创建成功！"));
            console::print(QStringLiteral("角色ID: ") + id);
            console::print(QStringLiteral("角色名称: ") + username);
            // What the service answered, also when it gave no username: a name the caller sent is no
            // code of a registered character.
            result = UploadCharacterResponse{id, username};
        } catch (...) {
            stepFailure = std::current_exception();
        }
        co_await ffmpeg.cleanupTempFile(video);
        if (stepFailure)
            std::rethrow_exception(stepFailure);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }

    console::printCaughtDetailed(QStringLiteral("上传角色失败"), failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &) {
        throw;
    } catch (...) {
    }
    throw ApiException(QStringLiteral("上传角色失败: ") + errorText(failure), 0);
}

} // namespace orv
