/*
 * Holds the category keys of the prompt settings, picks a colour for each from the given scheme or
 * a constant, and turns them into style sheet rules. The colours are written into the returned
 * text, so a change of scheme needs the sheet built again.
 */
#include "views/kit/prompt_settings_style.h"

#include "services/app/theme_manager.h"
#include "views/kit/theme_styler.h"

namespace orv {

QStringList promptSettingsCategoryKeys()
{
    // promptSettingsSheet writes rules for these keys alone, in this order; a key added here also
    // needs a branch in promptSettingsColor, or it shares the colour of "prop".
    return {QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("character"), QStringLiteral("scene"),
            QStringLiteral("prop")};
}

QColor promptSettingsColor(const QString &categoryKey, const AnimeColorScheme &colors)
{
    if (categoryKey == QLatin1String("image"))
        return colors.accent;
    if (categoryKey == QLatin1String("video"))
        return QColor(0x66, 0x7E, 0xEA);
    if (categoryKey == QLatin1String("character"))
        return colors.secondary;
    if (categoryKey == QLatin1String("scene"))
        return colors.primary;
    // Any unknown key ends here too.
    return QColor(0xFF, 0x98, 0x00); // "prop"
}

QString promptSettingsSheet(const AnimeColorScheme &colors)
{
    QString out;
    for (const QString &key : promptSettingsCategoryKeys()) {
        const QColor c = promptSettingsColor(key, colors);
        // The button's border colour, %3, becomes its fill on hover, and its resting fill, %4, is
        // the text button's hover fill. While busy, the left padding goes from 16 to 36 px,
        // leaving 20 px more room before the caption.
        out += QStringLiteral(
                   "QLineEdit[role=\"promptSettingsName\"][variant=\"%1\"]:focus { border: 1px solid %2; }\n"
                   "QLabel[role=\"promptSettingsHeading\"][variant=\"%1\"] { color: %2; font-weight: 600; }\n"
                   "QPushButton[role=\"promptSettingsButton\"][variant=\"%1\"] { background: %4; color: %2;"
                   " border: 1px solid %3; border-radius: 10px; padding: 7px 16px; font-weight: 600; }\n"
                   "QPushButton[role=\"promptSettingsButton\"][variant=\"%1\"]:hover { background: %3; }\n"
                   "QPushButton[role=\"promptSettingsButton\"][variant=\"%1\"][busy=\"true\"] { padding-left: 36px; }\n"
                   "QPushButton[role=\"promptSettingsTextButton\"][variant=\"%1\"] { background: transparent;"
                   " color: %2; border: none; border-radius: 8px; padding: 6px 12px; font-weight: 600; }\n"
                   "QPushButton[role=\"promptSettingsTextButton\"][variant=\"%1\"]:hover { background: %4; }\n")
                   .arg(key, cssColor(c), cssColor(c, 110), cssColor(c, 40));
    }
    // After the colours: a busy or disabled button greys out whatever its category.
    out += QStringLiteral("QPushButton[role=\"promptSettingsButton\"]:disabled { background: rgba(255,255,255,30);"
                          " color: rgba(255,255,255,90); }\n");
    return out;
}

} // namespace orv
