/*
 * Lets the user describe a new style and hands it back as a value; nothing is stored here. The
 * swatches exclude one another, and style() reads the fields and the checked swatch when the
 * caller asks for the result.
 */
#include "views/spaces/add_style_dialog.h"

#include "logic/media_space_rules.h"
#include "views/kit/flow_layout.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/spaces/color_swatch.h"
#include "views/spaces/material_dialog_parts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

AddStyleDialog::AddStyleDialog(QWidget *context) : OverlayDialog(context)
{
    setObjectName(u"addStyleDialog"_s);
    setAccessibleName(u"添加风格"_s);
    setPanelWidth(398);
    QVBoxLayout *l = panelLayout();
    l->addWidget(materialdialog::title(u"添加风格"_s));
    m_name = materialdialog::textField(l, u"风格名称"_s, u"例如：科幻风格"_s, "styleNameField");
    m_description = materialdialog::textField(l, u"风格描述"_s, u"简短描述风格特点"_s, "styleDescriptionField");
    l->addWidget(materialdialog::fieldLabel(u"选择颜色"_s));
    auto *swatches = new QWidget;
    auto *flow = new FlowLayout(swatches, 0, 0);
    const AnimeColorScheme s = ui::themeColors();
    // The first three follow the current theme and the other five are fixed. The loop below counts
    // to 8, so adding or removing a colour means changing both.
    const QColor colours[] = {s.primary,          s.accent,           s.secondary,        QColor(0xFF667EEA),
                              QColor(0xFFFF9800), QColor(0xFF4CAF50), QColor(0xFFFF5722), QColor(0xFFE91E63)};
    for (int i = 0; i < 8; ++i) {
        auto *swatch = new ColorSwatch(colours[i]);
        swatch->setObjectName(u"styleColor_"_s + QString::number(i));
        // The first swatch starts checked, and since the swatches are auto-exclusive siblings one
        // of them stays checked from then on.
        swatch->setChecked(i == 0);
        flow->addWidget(swatch);
        m_swatches << swatch;
    }
    l->addWidget(swatches);
    QPushButton *confirm = nullptr;
    l->addLayout(materialdialog::buttons(this, &confirm, "confirmAddStyle"));
    connect(confirm, &QPushButton::clicked, this, [this] {
        // Only the name is required, as the style's id is made from it; style() fills in a missing
        // description.
        if (m_name->text().isEmpty()) {
            Toast::show(this, u"请输入风格名称"_s);
            return;
        }
        accept();
    });
}

AnimeStyle AddStyleDialog::style() const
{
    // Starts from the first swatch, so there is a colour even if the loop finds none checked.
    QColor colour = m_swatches.first()->color();
    for (ColorSwatch *s : m_swatches)
        if (s->isChecked())
            colour = s->color();
    const QString name = m_name->text();
    const QString description = m_description->text();
    return {spaces::styleIdFor(name), name, description.isEmpty() ? u"自定义风格"_s : description, colour};
}

} // namespace orv
