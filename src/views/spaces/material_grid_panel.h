#pragma once

#include "services/media/materials_library.h"
#include "views/kit/glass_card.h"

class QPushButton;
class QStackedWidget;

namespace orv {

class CardGrid;
class PlainLabel;

// A titled panel over one list of materials: its count, "保存", "添加", then the cards or an
// empty notice.
class MaterialGridPanel : public GlassCard {
public:
    using Kind = MaterialsLibrary::Kind;

    MaterialGridPanel(Kind kind, const QString &title);

    void setTitle(const QString &title);
    void setCount(qsizetype n);
    Kind kind() const { return m_kind; }

    QPushButton *save;
    QPushButton *add;
    CardGrid *grid;

private:
    Kind m_kind;
    PlainLabel *m_title;
    PlainLabel *m_count;
    QStackedWidget *m_pages;
    QWidget *m_empty;
};

} // namespace orv
