#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

// The five template categories, in their fixed order.
enum class PromptCategory { script, character, storyboard, image, video };

// Text key in the stored form ("script", ...) and the label shown ("剧本生成", ...).
QString promptCategoryId(PromptCategory category);
QString promptCategoryLabel(PromptCategory category);
std::optional<PromptCategory> promptCategoryFromId(const QString &id);
const QList<PromptCategory> &allPromptCategories();

// A named prompt text of one category.
struct PromptTemplate {
    QString id;
    PromptCategory category = PromptCategory::script;
    QString name;
    QString content;
    qint64 createdAtMicros = 0;
    std::optional<qint64> updatedAtMicros;

    // Same id, category and creation time; `updatedAt` is the given one, or none.
    PromptTemplate copyWith(std::optional<QString> name = std::nullopt, std::optional<QString> content = std::nullopt,
                            std::optional<qint64> updatedAtMicros = std::nullopt) const;

    // {"id", "categoryId", "name", "content", "createdAt", "updatedAt"}; times as local ISO text.
    Json toJson() const;
    // TypeError or FormatError on a missing or malformed field; an unknown category reads as script.
    static PromptTemplate fromJson(const Json &json);

    bool operator==(const PromptTemplate &) const = default;
};

} // namespace orv
