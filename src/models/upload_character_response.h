#pragma once

#include <QString>

namespace orv {

// A character registered with the video service as it answered; `username` is the code prompts use,
// empty when the answer had none.
struct UploadCharacterResponse {
    QString id;
    QString username;
};

} // namespace orv
