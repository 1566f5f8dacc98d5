#pragma once

#include "platform/checked_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace orv {

// Writes bytes to files and decodes base64 text on background workers, so large images never
// stall the event loop.
class HeavyTaskRunner : public QObject {
    Q_OBJECT
public:
    explicit HeavyTaskRunner(QObject *parent = nullptr);

    // Creates or replaces the file, or lands it as a new file beside one of that name; gives the
    // path it landed at. Fails with "文件写入失败: " + the cause.
    QCoro::Task<QString> writeFile(QString path, QByteArray bytes, Landing landing = Landing::replace);
    // Fails with "Base64 解码失败: " + the cause when the text is not base64.
    QCoro::Task<QByteArray> decodeBase64(QString text);
};

} // namespace orv
