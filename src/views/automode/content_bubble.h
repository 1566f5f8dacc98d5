#pragma once

#include "views/kit/tinted_box.h"

namespace orv {

class ReadingText;
class Tag;

// A small tag filled with a colour, its text in white semi-bold letters (labels, names, numbers).
Tag *solidTag(const QString &text, const QColor &color, const char *objectName);

// A labelled card tinted with a step's colour that shows a long outside text whole, selectable
// and copyable but not editable (the script, the raw storyboard).
class ContentBubble : public TintedBox {
    Q_OBJECT
public:
    ContentBubble(const QString &label, const QColor &color, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

private:
    ReadingText *m_text;
};

} // namespace orv
