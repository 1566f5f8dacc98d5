#pragma once

#include "services/app/style_manager.h"
#include "views/kit/glass_card.h"

#include <functional>

class QVBoxLayout;

namespace orv {

// "风格分类": the art styles in the manager's order, the selected one checked, and the "+" that
// adds a style.
class StylePanel : public GlassCard {
public:
    StylePanel();

    // Rows for these styles (made again when their number changes), `selected` checked.
    void render(const QList<AnimeStyle> &styles, int selected);

    // A row toggled against the selection: pressed, whether it was the selected one or not.
    std::function<void(int index)> onChosen;
    std::function<void()> onAdd;

private:
    QVBoxLayout *m_rows;
    int m_rowsFor = -1;
    int m_selected = 0;
};

} // namespace orv
