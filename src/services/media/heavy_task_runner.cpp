/*
 * Runs file writes and base64 decoding through runOnWorker() for the awaiting coroutine. Both
 * methods share one frame: a lambda holding its own copies of the arguments does the work, prints
 * what it catches while still on the worker, and throws an Exception whose text is a fixed prefix
 * plus the cause.
 */
#include "services/media/heavy_task_runner.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace orv {

namespace {
const QString kWorkerMarker = QStringLiteral(" [后台线程]");
}

HeavyTaskRunner::HeavyTaskRunner(QObject *parent) : QObject(parent) {}

QCoro::Task<QString> HeavyTaskRunner::writeFile(QString path, QByteArray bytes, Landing landing)
{
    co_return co_await runOnWorker([path, bytes, landing]() -> QString {
        try {
            return writeWholeFile(path, bytes, kDefaultFilePermissions, landing);
        } catch (...) {
            const auto error = std::current_exception();
            console::printCaughtDetailed(QStringLiteral("文件写入失败") + kWorkerMarker, error);
            throw Exception(QStringLiteral("文件写入失败: ") + errorText(error));
        }
    });
}

QCoro::Task<QByteArray> HeavyTaskRunner::decodeBase64(QString text)
{
    co_return co_await runOnWorker([text]() -> QByteArray {
        try {
            // Checked before toLatin1(), which would turn characters outside Latin-1 into others.
            for (const QChar c : text) {
                if (c.unicode() > 0x7f)
                    throw FormatError(QStringLiteral("Invalid character"));
            }
            auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // False at the first character that breaks the encoding; empty text is no error and
            // decodes to an empty array.
            if (!decoded)
                throw FormatError(QStringLiteral("Invalid character"));
            return *decoded;
        } catch (...) {
            const auto error = std::current_exception();
            console::printCaughtDetailed(QStringLiteral("Base64 解码失败") + kWorkerMarker, error);
            throw Exception(QStringLiteral("Base64 解码失败: ") + errorText(error));
        }
    });
}

} // namespace orv
