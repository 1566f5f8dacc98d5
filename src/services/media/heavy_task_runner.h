#pragma once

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

    // Creates or replaces the file; gives its path. Fails with "文件写入失败: " + the cause.
    QCoro::Task<QString> writeFile(QString path, QByteArray bytes);
    // Fails with "Base64 解码失败: " + the cause when the text is not base64.
    QCoro::Task<QByteArray> decodeBase64(QString text);
};

} // namespace orv
