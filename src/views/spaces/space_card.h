#pragma once

#include "views/kit/glass_card.h"
#include "views/kit/icons.h"

#include <QColor>

class QHBoxLayout;
class QVBoxLayout;

namespace orv {

class PlainLabel;

// The 36×36 tile in front of a card's title: the card's glyph in white on its colour, or on the
// theme's primary-to-secondary gradient when it has none.
class IconTile : public QWidget {
    Q_OBJECT
public:
    explicit IconTile(Glyph glyph, const QColor &color = {}, int size = 36, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    QColor m_color;
};

// A card of the media spaces: a header with the card's tile, its title, the subtitle under the
// title and an optional widget at the right end, then the content 14 below.
class SpaceCard : public GlassCard {
    Q_OBJECT
public:
    SpaceCard(Glyph glyph, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    PlainLabel *subtitleLabel() const { return m_subtitle; }
    // A widget at the right end of the header.
    void setHeaderWidget(QWidget *widget);
    QVBoxLayout *content() const { return m_content; }

private:
    PlainLabel *m_title;
    PlainLabel *m_subtitle;
    QHBoxLayout *m_header;
    QVBoxLayout *m_content;
};

} // namespace orv
