#pragma once

#include <QString>

namespace orv {

// A character registered with the video service; `username` is the code prompts use.
struct UploadCharacterResponse {
    QString id;
    QString username;
};

} // namespace orv
