#pragma once

#include "platform/save_outcome.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace orv {

class Preferences;

// The colours of status marks. Every theme is dark, so one set reads on all of them, and a failure
// looks like a failure whatever the theme's own colours.
struct StatusColors {
    QColor failure;       // a failure's mark, rim and tint; destructive actions
    QColor failureText;   // a failure's headline (and error text) on a dark ground
    QColor failureDetail; // a failure's reason under its headline
    QColor warning;       // a warning's mark and message
    QColor warningSoft;   // a milder warning's box and mark (shots a merge left out)
    QColor warningText;   // the text in that box
    QColor success;       // a message that something worked
    QColor complete;      // a finished or saved state's mark
    QColor neutral;       // the ground of a plain message
};

// The six colours of a theme, with its status colours.
struct AnimeColorScheme {
    QColor primary;
    QColor secondary;
    QColor accent;
    QColor background;
    QColor cardBg;
    QColor glassBg;
    StatusColors status;

    static AnimeColorScheme forTheme(const QString &themeId);
};

// The current colour theme. Listeners connect to changed().
class ThemeManager : public QObject {
    Q_OBJECT
public:
    explicit ThemeManager(Preferences &prefs, QObject *parent = nullptr);

    const QString &themeId() const { return m_themeId; }
    AnimeColorScheme colors() const { return AnimeColorScheme::forTheme(m_themeId); }

    // Start-up: the stored settings::appTheme, else "default"; never fails to the caller.
    QCoro::Task<> loadTheme();
    // Notifies at once, then writes settings::appTheme; completes when the write has ended and
    // reports it (a failure is printed too).
    QCoro::Task<SaveOutcome> setTheme(QString id);

    // The ids of the themes with colours of their own, in their order.
    static QStringList themeIds();

Q_SIGNALS:
    void changed();

private:
    Preferences &m_prefs;
    QString m_themeId = QStringLiteral("default"); // settings::appTheme.fallback
};

} // namespace orv
