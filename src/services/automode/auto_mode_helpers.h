#pragma once

#include "models/character_model.h"
#include "models/scene_model.h"

#include <QList>
#include <QString>

namespace orv::automode {

// The JSON array of a language-model answer: everything from its first "[" to its last "]".
// Throws Exception(noArrayMessage) when there is none, FormatError/TypeError when it is not an
// array of objects whose named members are texts.
QList<CharacterModel> parseCharacterList(const QString &answer);
QList<SceneModel> parseSceneList(const QString &answer);

// An http or https address with a host (parsed, not a text prefix).
bool isWebUrl(const QString &address);
// A "data:image/...;base64," URI.
bool isDataImageUri(const QString &address);
// What a reply may hand us as an image: a web address or a data:image URI.
bool isUsableImageAddress(const QString &address);

// One safe file-name component from free text: no separators, no characters Windows refuses,
// no reserved device names, no leading/trailing dots or blanks; "unnamed" when nothing is left.
// At most `maxBytes` in UTF-8, cut between characters: a file name holds 255 bytes, and the part
// shares them with the rest of its name and the writer's temporary prefix.
inline constexpr qsizetype kFileComponentBytes = 150;
QString safeFileComponent(const QString &text, qsizetype maxBytes = kFileComponentBytes);

// Milliseconds since the epoch, strictly increasing within the process, so file names built from
// it never collide even when two tasks ask in the same millisecond.
qint64 uniqueMillis();

// Whether `path` (after resolving links and "..") lies inside `folder`.
bool isInsideFolder(const QString &path, const QString &folder);

// The service's message out of an "ApiException: <message> (Status: n)" text; the text itself
// when it holds no such part.
QString cutApiMessage(const QString &text);

// The error text of a shot that a stopped image batch left without an image: why it has none,
// and the way on.
QString stoppedShotNote();

// Whether a shot holds a clip: a service address or a saved file.
bool hasVideo(const SceneModel &scene);

} // namespace orv::automode
