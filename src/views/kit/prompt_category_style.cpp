/*
 * Maps each prompt category to a fixed accent colour and builds the style sheet text that uses it.
 * The sheet starts with rules shared by all categories, then adds a block for each category whose
 * selectors match on its id as the variant. Widgets pick up these rules through their role and
 * variant properties.
 */
#include "views/kit/prompt_category_style.h"
#include "views/kit/theme_styler.h"

namespace orv {

QColor promptCategoryColor(PromptCategory category)
{
    switch (category) {
    case PromptCategory::script:
        return QColor(0x00, 0xD4, 0xFF);
    case PromptCategory::character:
        return QColor(0xFF, 0x98, 0x00);
    case PromptCategory::storyboard:
        return QColor(0x6C, 0x5C, 0xE7);
    case PromptCategory::image:
        return QColor(0xFF, 0x6B, 0x9D);
    case PromptCategory::video:
        return QColor(0xFF, 0xB7, 0x4D);
    }
    // Reached only by a value outside the cases above, which gets the same colour as script.
    return QColor(0x00, 0xD4, 0xFF);
}

QString promptCategorySheet()
{
    QString out = QStringLiteral(
        "*[role=\"promptPage\"] { background: rgba(15,15,30,255); }\n"
        "*[role=\"promptPanel\"] { background: rgba(26,26,46,255); border: none; }\n"
        "*[role=\"promptCard\"] { background: rgba(26,26,46,255); border: 1px solid rgba(255,255,255,20);"
        " border-radius: 12px; }\n"
        "QFrame[role=\"promptRule\"] { background: rgba(255,255,255,26); border: none; }\n"
        "QFrame[role=\"dialogPanel\"][variant=\"prompt\"] { background: rgba(26,26,46,255); }\n"
        "QLabel[role=\"promptFaint\"] { color: rgba(255,255,255,110); }\n"
        "QLineEdit[role=\"promptName\"] { background: transparent; border: none; font-size: 15px;"
        " font-weight: 600; padding: 2px; }\n"
        "QPushButton[role=\"categoryEntry\"] { background: transparent; border: 1px solid rgba(255,255,255,26);"
        " border-radius: 10px; padding: 10px 12px; text-align: left; font-weight: 400; color: rgba(255,255,255,200); "
        "}\n"
        "QPushButton[role=\"categoryEntry\"]:hover { background: rgba(255,255,255,16); }\n");
    // The checked entry's border grows from 1 to 2 px while its padding shrinks from 10/12 to 9/11
    // px, so border and padding still add up to 11 and 13 px and the button does not shift when
    // selected.
    for (PromptCategory c : allPromptCategories()) {
        const QColor color = promptCategoryColor(c);
        const QString id = promptCategoryId(c);
        // Order matters within the block: the disabled rule weighs the same as the category's
        // plain button rule, so it wins by coming later. The strip's 10 px corners are the
        // editor's 12 px radius less its 2 px border. All values go into one arg() call, which
        // fills every placeholder in a single pass, repeated ones included.
        out +=
            QStringLiteral(
                "QPushButton[role=\"categoryEntry\"][variant=\"%1\"]:checked { background: %2; border: 2px solid %3;"
                " padding: 9px 11px; color: %4; font-weight: 600; }\n"
                "QPushButton[role=\"categoryButton\"][variant=\"%1\"] { background: %4; color: white; border: none;"
                " border-radius: 10px; padding: 8px 16px; font-weight: 600; }\n"
                "QPushButton[role=\"categoryButton\"][variant=\"%1\"]:hover { background: %5; }\n"
                "QPushButton[role=\"categoryButton\"]:disabled { background: rgba(255,255,255,30);"
                " color: rgba(255,255,255,90); }\n"
                "QFrame[role=\"promptEditor\"][variant=\"%1\"] { background: rgba(26,26,46,255); border: 2px solid %3;"
                " border-radius: 12px; }\n"
                "QFrame[role=\"promptEditorStrip\"][variant=\"%1\"] { background: %6; border: none;"
                " border-top-left-radius: 10px; border-top-right-radius: 10px; }\n")
                .arg(id, cssColor(color, 51), cssColor(color, 128), cssColor(color), cssColor(color.lighter(115)),
                     cssColor(color, 26));
    }
    return out;
}

} // namespace orv
