#pragma once

#include <QString>

namespace orv {

// A character registered with the video service: `id` as it answered (empty when it gave none) and
// `username`, the code prompts use: its answer's, or the name that was sent when it gave none.
struct UploadCharacterResponse {
    QString id;
    QString username;
};

} // namespace orv
