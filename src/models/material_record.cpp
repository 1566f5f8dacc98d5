/*
 * Converts the materials lists between stored JSON text and records, and answers small questions
 * about one record. Both parsers go through recordsOf, which checks every element, so one bad
 * record fails the whole list; both dumpers go through arrayOf. Records stay JSON objects, which
 * is how members this code does not know survive a round trip.
 */
#include "models/material_record.h"

namespace orv {

namespace {

QList<MaterialRecord> recordsOf(const Json &array, std::string_view what)
{
    requireArray(array, what);
    QList<MaterialRecord> out;
    out.reserve(qsizetype(array.size()));
    for (const Json &element : array) {
        requireObject(element, "material");
        // Called for its check alone: the result is dropped, and a member that is not text throws
        // before the record is accepted.
        for (auto it = element.begin(); it != element.end(); ++it)
            asString(it.value(), it.key());
        out.append(element);
    }
    return out;
}

Json arrayOf(const QList<MaterialRecord> &materials)
{
    Json array = Json::array();
    for (const MaterialRecord &m : materials)
        array.push_back(m);
    return array;
}

} // namespace

QList<MaterialRecord> parseMaterialList(const QString &text)
{
    return recordsOf(parseJson(text.toUtf8()), "materials");
}

QList<StyleMaterials> parseCharacterMaterials(const QString &text)
{
    const Json root = parseJson(text.toUtf8());
    requireObject(root, "character_materials");
    QList<StyleMaterials> out;
    for (auto it = root.begin(); it != root.end(); ++it)
        out.append({toQ(it.key()), recordsOf(it.value(), it.key())});
    return out;
}

QString dumpMaterialList(const QList<MaterialRecord> &materials)
{
    return QString::fromUtf8(dumpJson(arrayOf(materials)));
}

QString dumpCharacterMaterials(const QList<StyleMaterials> &styles)
{
    Json root = Json::object();
    // Style ids are the object's keys, so if two entries share an id, the later list replaces the
    // earlier one.
    for (const StyleMaterials &s : styles)
        root[toStd(s.styleId)] = arrayOf(s.materials);
    return QString::fromUtf8(dumpJson(root));
}

QString materialName(const MaterialRecord &record)
{
    return textMember(record, "name").value_or(QStringLiteral("未命名"));
}

bool isRegisteredMaterial(const MaterialRecord &record)
{
    const auto id = textMember(record, "characterId");
    return id && !id->isEmpty();
}

QString materialUploadKey(const MaterialRecord &record)
{
    // An empty path counts as missing, so the name is tried next. Records with neither share the
    // empty key.
    if (const auto path = textMember(record, "path"); path && !path->isEmpty())
        return *path;
    if (const auto name = textMember(record, "name"); name && !name->isEmpty())
        return *name;
    return QString();
}

QString registeredMaterialName(const QString &username)
{
    return username.startsWith(QLatin1Char('@')) ? username : QLatin1Char('@') + username;
}

} // namespace orv
