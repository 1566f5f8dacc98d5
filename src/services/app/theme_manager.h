#pragma once

#include "platform/save_outcome.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace orv {

class Preferences;

// The six colours of a theme.
struct AnimeColorScheme {
    QColor primary;
    QColor secondary;
    QColor accent;
    QColor background;
    QColor cardBg;
    QColor glassBg;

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
