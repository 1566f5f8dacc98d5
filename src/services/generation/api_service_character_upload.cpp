#include "models/api_exception.h"
#include "services/base/ffmpeg_service.h"
#include "services/generation/api_manager.h"
#include "services/generation/api_service.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QFile>
#include <QFileInfo>

namespace orv {

namespace {

// Removes the clip when the call is left on a road that does not reach its cleanup: a frame ended
// while it waits (the quit ends what still runs).
struct ClipRemoval {
    QString path;
    ~ClipRemoval()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

bool RegistrationWithdrawn::is(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const RegistrationWithdrawn &) {
        return true;
    } catch (...) {
    }
    return false;
}

QCoro::Task<UploadCharacterResponse> ApiService::uploadCharacter(QString imagePath, QString name,
                                                                 std::function<bool()> wanted)
{
    ApiManager &providers = *m_providers;
    // The clip is made on a worker; the providers may end meanwhile.
    const QPointer<ApiManager> manager(m_providers);
    console::print(QStringLiteral("=== 开始上传角色流程（使用 Supabase Storage）==="));
    console::print(QStringLiteral("图片路径: ") + imagePath);
    console::print(QStringLiteral("角色名称: ") + name);
    // Every wait may outlive the providers or the caller's need; either ends the call as a failure,
    // never as an empty registration.
    const auto goOn = [&manager, &wanted] {
        if (!manager)
            throw Exception(QStringLiteral("视频服务已关闭"));
        if (wanted && !wanted()) {
            console::print(QStringLiteral("角色已不再需要，不再上传或注册"));
            throw RegistrationWithdrawn();
        }
    };

    std::exception_ptr failure;
    try {
        if (!QFileInfo(imagePath).isFile())
            throw Exception(QStringLiteral("图片文件不存在: ") + imagePath);

        console::print(QStringLiteral("步骤1: 本地转换图片为视频..."));
        FFmpegService ffmpeg;
        const QString video = co_await ffmpeg.convertImageToVideo(imagePath);
        ClipRemoval removal{video};

        // The clip is removed whether the upload and registration succeed or not.
        std::exception_ptr stepFailure;
        UploadCharacterResponse result;
        try {
            goOn();
            console::print(QStringLiteral("步骤2: 上传视频到 Supabase Storage..."));
            const QString publicUrl = co_await providers.uploadVideoToOss(video);
            goOn();

            console::print(QStringLiteral("步骤3: 创建角色..."));
            const Json reply = co_await providers.createCharacter(publicUrl);
            const QString id = readString(reply, "id");
            const QString username = readString(reply, "username");
            console::print(QStringLiteral("角色创建成功！"));
            console::print(QStringLiteral("角色ID: ") + id);
            console::print(QStringLiteral("角色名称: ") + username);
            // A registration that gave no name keeps the one it was sent under.
            result = UploadCharacterResponse{id, username.isEmpty() ? name : username};
        } catch (...) {
            stepFailure = std::current_exception();
        }
        co_await ffmpeg.cleanupTempFile(video);
        removal.path.clear();
        if (stepFailure)
            std::rethrow_exception(stepFailure);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }

    if (RegistrationWithdrawn::is(failure))
        std::rethrow_exception(failure);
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
