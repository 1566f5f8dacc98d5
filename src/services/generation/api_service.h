#pragma once

#include "models/chat_completion_response.h"
#include "models/image_generate_response.h"
#include "models/image_response.h"
#include "models/upload_character_response.h"
#include "models/video_detail_response.h"
#include "models/video_response.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "services/generation/api_config.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orv {

class ApiManager;
class HttpClient;

// What generation operations talk through: the one transport, and the provider layer that
// registers characters. Both outlive every operation (the application context owns them).
struct ApiTransport {
    HttpClient &http;
    ApiManager &providers;
};

struct GenerateImageArgs {
    QString prompt;
    QString model;
    int width = 1024;
    int height = 1024;
    std::optional<QString> quality;
    std::optional<QString> style; // accepted, never sent
    // Image references for the Gemini route: data:image URIs or local file paths.
    std::optional<QStringList> referenceImages;
};

struct CreateImageArgs {
    QString model;
    QString prompt;
    QString size; // "<width>x<height>"
    std::optional<QString> quality;
    std::optional<QString> style;
};

struct CreateVideoArgs {
    QString model;
    QString prompt;
    QString size = QStringLiteral("720x1280");
    std::optional<int> seconds;
    std::optional<QString> inputReference; // local image file
    std::optional<QString> characterUrl;   // accepted, not sent
    std::optional<QString> characterTimestamps;
};

// Aspect-ratio name and resolution tier the Gemini route asks for.
// A character registration given up before its paid request, because its caller no longer wanted it
// (the record it was for is gone).
class RegistrationWithdrawn : public Exception {
public:
    RegistrationWithdrawn() : Exception(QStringLiteral("角色已不再需要，未创建角色")) {}
    // Whether `failure` is one.
    static bool is(const std::exception_ptr &failure);
};

struct GeminiImageSize {
    QString aspectRatio;
    QString imageSize;
};

// Client of the generation services, built fresh for each operation. Each operation copies what it
// needs before it first waits, so the client itself may go away while the operation runs.
// Failures: ApiException for unexpected statuses, time-outs (408) and replies without usable data;
// a status-200 body that is not a JSON object fails with Exception("JSON 解析失败: ..."), a reply value
// of another type with TypeError; connection failures reach the caller as NetworkError, except on
// the Gemini route and in the character upload.
class ApiService {
public:
    ApiService(ApiConfig llmConfig, ApiConfig imageConfig, ApiConfig videoConfig, ApiTransport transport);

    const ApiConfig &llmConfig() const { return m_llmConfig; }
    const ApiConfig &imageConfig() const { return m_imageConfig; }
    const ApiConfig &videoConfig() const { return m_videoConfig; }

    // `messages`: an array of {"role", "content"} objects, sent unchanged. No time-out.
    QCoro::Task<ChatCompletionResponse> chatCompletion(Json messages, QString model, std::optional<int> maxTokens = {});

    // Gemini image models take their own route; all others go through createImage.
    QCoro::Task<ImageGenerateResponse> generateImage(GenerateImageArgs args);
    QCoro::Task<ImageResponse> createImage(CreateImageArgs args);
    // The first image of a reply as a record holds it: its address, else its base64 data as a PNG
    // data URI (made off the event loop: it is megabytes); none when it carries neither.
    static QCoro::Task<std::optional<QString>> firstImageOf(ImageResponse response);

    QCoro::Task<VideoResponse> createVideo(CreateVideoArgs args);
    QCoro::Task<VideoDetailResponse> getVideoTask(QString taskId);

    // Turns the image into a short clip, uploads it and registers it as a character. `wanted` is
    // asked before the upload and again before the paid registration: once it says no, nothing more
    // is sent and the call fails with RegistrationWithdrawn. The clip is removed on every road.
    // Every other failure is an ApiException (status 0 unless it already was one).
    QCoro::Task<UploadCharacterResponse> uploadCharacter(QString imagePath, QString name,
                                                         std::function<bool()> wanted = {});

    // True when the id begins with "gemini-" and contains "image" (case-sensitive).
    static bool isGeminiImageModel(const QString &model);
    // "/v1beta/models/<model>:generateContent", the model id encoded as one path segment.
    static QString geminiImageEndpoint(const QString &model);
    static GeminiImageSize geminiImageSize(int width, int height);

private:
    QCoro::Task<ImageGenerateResponse> generateGeminiImage(QString prompt, QString model, int width, int height,
                                                           std::optional<QStringList> referenceImages);

    ApiConfig m_llmConfig;
    ApiConfig m_imageConfig;
    ApiConfig m_videoConfig;
    HttpClient *m_http;
    ApiManager *m_providers;
};

// Decodes a status-200 reply body (text in its charset) into a JSON object on a worker of its own.
// Not an object, or not JSON: prints the failure and throws Exception("JSON 解析失败: ...").
QCoro::Task<Json> parseJsonInBackground(QString body);

} // namespace orv
