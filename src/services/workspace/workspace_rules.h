#pragma once

#include "platform/json.h"
#include "services/workspace/legacy_template_map.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

// What the manual workspace's panels ask the language model and how they read its answers: pure
// rules, kept out of the widgets.
namespace orv::workspace {

// The panels that ask the language model.
enum class Generation { story, script, characters, scenes, props };

// The panel's fixed instruction (the system message) and the lead-in of its user message.
QString instructionFor(Generation generation);
QString userLeadFor(Generation generation);

// The chosen template's text when it takes part: a template is chosen, the category holds that
// name and its text is not empty; else empty.
QString templateTextFor(const std::optional<QString> &selected, const LegacyTemplateMap::Templates &templates);

// The two messages of a request: the instruction (with "\n\n" and the template text when there is
// one) as the system message, then the lead-in followed by the input.
Json chatMessagesFor(Generation generation, const QString &templateText, const QString &input);

// The text form of a value of a reply: a string as it is, any other value as its JSON text (3
// reads "3"); none for null.
std::optional<QString> textForm(const Json &value);

// An image address from a reply: kept when it is an http(s) address or a data:image URI, else
// null. Local paths enter only through the user's own picker.
Json usableImageUrl(const Json &value);

// The records of a list answer, all built before any is handed on. The answer must be a JSON
// array of objects, as received or in a Markdown code fence (models often answer so, also after a
// sentence): the first fence that holds such a list counts. Otherwise FormatError or TypeError,
// and no record is made.
// A character keeps every key it came with; "imagePrompt" is the text forms of "description",
// "appearance" and "personality" that are not empty, joined with ", "; "imageUrl" (as
// usableImageUrl says) and "characterCode" are null when absent.
QList<Json> characterRecordsFrom(const QString &answer);
// A scene or prop keeps every key it came with, "imagePrompt" "" and "imageUrl" null when absent
// (an address the reply carries passes usableImageUrl).
QList<Json> sceneRecordsFrom(const QString &answer);

// The failure shown when a list answer cannot be read, such as "生成失败: 无法解析返回的角色列表".
QString unreadableListMessage(Generation generation);
// The same for an answer the model cut at its output limit.
QString cutListMessage(Generation generation);

} // namespace orv::workspace
