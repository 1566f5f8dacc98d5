#pragma once

#include "views/kit/glass_card.h"

class QHBoxLayout;
class QVBoxLayout;

namespace orv {

class PlainLabel;

// A titled block of a page: a title row (the title, then any widgets added to its right end)
// above the content laid into content().
class SectionCard : public GlassCard {
    Q_OBJECT
public:
    explicit SectionCard(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Puts a widget (a button, a tag) at the right end of the title row.
    void addHeaderWidget(QWidget *widget);
    QVBoxLayout *content() const { return m_content; }

private:
    PlainLabel *m_title;
    QHBoxLayout *m_header;
    QVBoxLayout *m_content;
};

} // namespace orv
