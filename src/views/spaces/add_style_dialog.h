#pragma once

#include "services/app/style_manager.h"
#include "views/kit/overlay_dialog.h"

class QLineEdit;

namespace orv {

class ColorSwatch;

// "添加风格": a name, a description and one of eight colours. It accepts only with a name.
class AddStyleDialog : public OverlayDialog {
public:
    explicit AddStyleDialog(QWidget *context);

    // The style as filled in: its id made from the name, "自定义风格" without a description.
    AnimeStyle style() const;

private:
    QLineEdit *m_name;
    QLineEdit *m_description;
    QList<ColorSwatch *> m_swatches;
};

} // namespace orv
