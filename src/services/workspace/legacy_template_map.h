#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace orv {

class Preferences;

// The manual workspace's template map, the text preference "prompts": a JSON object from a
// category key to an object from template name to template text. Several writers share it, so a
// writer replaces only its own categories and leaves every other member as it found it.
class LegacyTemplateMap {
public:
    // One category's templates, name to text, in their stored order.
    using Templates = QList<std::pair<QString, QString>>;
    // Categories in the order they were asked for.
    using Categories = QList<std::pair<QString, Templates>>;

    // The preference that holds it.
    static QString key();

    // Reads the named categories strictly: an absent map or category is empty; a map that is not an
    // object, a category that is not an object (null too) or a text that is not a string fails the whole read
    // (FormatError or TypeError).
    static Categories read(const Preferences &prefs, const QStringList &categories);

    // Keeps an unreadable stored map aside before anything may write over it; gives the backup key.
    static QString keepAside(Preferences &prefs);

    // Reads the stored map afresh, replaces each given category in place (a new one goes to the
    // end, an empty one is written as {}), keeps every other member and its place, and writes the
    // map back as compact JSON. A stored map that is not a JSON object is never overwritten: that
    // fails, as does the write itself.
    static QCoro::Task<> write(Preferences &prefs, Categories edited);

    // The map's text after such a write; exposed for tests.
    static QByteArray merged(const QString &stored, const Categories &edited);
};

} // namespace orv
