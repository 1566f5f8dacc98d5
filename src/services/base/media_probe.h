#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

// Reads the stream layout of MP4/MOV files straight from their headers, which costs far less than
// starting ffprobe once per clip.
class MediaProbe {
public:
    // What a stream-copy join needs to be equal between clips: per track its kind, time scale,
    // sample description (codec, frame size, codec set-up, audio format) and frame duration.
    // None when the file is not an MP4/MOV this reader understands or has no video track; then
    // `damage` says why when the file is an MP4/MOV whose boxes do not fit it.
    static std::optional<QByteArray> mp4StreamLayout(const QString &path, QString *damage = nullptr);
    // True when every file has a readable layout and all are equal. Throws Exception
    // ("视频文件已损坏: " + path + why) for a damaged MP4/MOV. Blocking file reads.
    static bool sameMp4StreamLayout(const QStringList &paths);
};

} // namespace orv
