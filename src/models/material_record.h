#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

namespace orv {

// A material of the materials library: a JSON object of texts, "name" and "path" and, once it is
// registered as a character, "characterId" after them. Other members are kept as they are.
using MaterialRecord = Json;

// The character materials: art style id to its list, in the stored object's order.
struct StyleMaterials {
    QString styleId;
    QList<MaterialRecord> materials;
};

// Reads "scene_materials" / "prop_materials" (a JSON array of records) and "character_materials"
// (a JSON object of such arrays). A text that is not JSON, a value of another shape or a record
// member that is not text fails (FormatError or TypeError).
QList<MaterialRecord> parseMaterialList(const QString &text);
QList<StyleMaterials> parseCharacterMaterials(const QString &text);

QString dumpMaterialList(const QList<MaterialRecord> &materials);
QString dumpCharacterMaterials(const QList<StyleMaterials> &styles);

// The name as shown and uploaded: "未命名" when it has none.
QString materialName(const MaterialRecord &record);
// Registered as a character: a "characterId" that is not empty.
bool isRegisteredMaterial(const MaterialRecord &record);
// Uploads are told apart by the record's "path", else its "name", else the empty text.
QString materialUploadKey(const MaterialRecord &record);
// The name a registered material takes: the answered username with "@" in front unless present.
QString registeredMaterialName(const QString &username);

} // namespace orv
