#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace orv {

class Preferences;

struct AnimeStyle {
    QString id;
    QString name;
    QString description;
    QColor color;
};

const QList<AnimeStyle> &defaultAnimeStyles();

// The art styles the materials library offers. Every run starts from the built-in ones.
class StyleManager {
public:
    explicit StyleManager(Preferences &prefs);

    const QList<AnimeStyle> &styles() const { return m_styles; }
    // Appends and writes settings::customStyles without waiting; a failed write is printed.
    void addStyle(const AnimeStyle &style);

private:
    Preferences &m_prefs;
    QList<AnimeStyle> m_styles;
    // Whether the stored list, replaced unread, was checked for a value to keep aside.
    bool m_storedFormChecked = false;
};

} // namespace orv
