/*
 * Reads and rewrites chosen categories of a JSON map stored as one text preference. read() and
 * merged() both parse through parseMap(), so both refuse a text that is not a JSON object. write()
 * takes the stored text, lets merged() put the edited categories into it and stores the result;
 * nothing is cached between calls.
 */
#include "services/workspace/legacy_template_map.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"

namespace orv {

QString LegacyTemplateMap::key()
{
    return settings::workspaceTemplates.name();
}

namespace {

Json parseMap(const QString &text)
{
    const Json map = parseJson(text.toUtf8());
    requireObject(map, "prompts");
    return map;
}

Json categoryJson(const LegacyTemplateMap::Templates &templates)
{
    Json object = Json::object();
    for (const auto &[name, text] : templates)
        object[toStd(name)] = toStd(text);
    return object;
}

} // namespace

LegacyTemplateMap::Categories LegacyTemplateMap::read(const Preferences &prefs, const QStringList &categories)
{
    Categories result;
    const std::optional<QString> stored = settings::workspaceTemplates.stored(prefs);
    // With nothing stored, the empty object lets the loop below return each asked category with an
    // empty list.
    const Json map = stored ? parseMap(*stored) : Json::object();
    for (const QString &category : categories) {
        Templates templates;
        // Strict: a category that is there must be an object, null included, or a save would
        // replace it with an empty one.
        const auto found = map.find(toStd(category));
        if (found != map.end()) {
            requireObject(*found, "prompts category");
            for (auto it = found->begin(); it != found->end(); ++it)
                templates.append({toQ(it.key()), asString(it.value(), it.key())});
        }
        result.append({category, std::move(templates)});
    }
    return result;
}

QString LegacyTemplateMap::keepAside(Preferences &prefs)
{
    return UnreadableStoreBackup::preserve(prefs, key());
}

QByteArray LegacyTemplateMap::merged(const QString &stored, const Categories &edited)
{
    // A null string stands for nothing stored; one that is empty but not null still goes to the
    // parser.
    Json map = stored.isNull() ? Json::object() : parseMap(stored);
    // ordered_json keeps an existing member's place on assignment and appends a new one.
    for (const auto &[category, templates] : edited)
        map[toStd(category)] = categoryJson(templates);
    return dumpJson(map);
}

QCoro::Task<> LegacyTemplateMap::write(Preferences &prefs, Categories edited)
{
    // The text is read again at the moment of writing, so members another writer stored since
    // read() are carried over. merged() throws before the write below starts, which leaves the
    // stored map as it is.
    const QByteArray text = merged(settings::workspaceTemplates.stored(prefs).value_or(QString()), edited);
    co_await settings::workspaceTemplates.write(prefs, QString::fromUtf8(text));
}

} // namespace orv
