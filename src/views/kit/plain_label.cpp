#include "views/kit/plain_label.h"

#include "platform/text_bound.h"

#include <QEvent>

namespace orv {

PlainLabel::PlainLabel(QWidget *parent) : PlainLabel(QString(), parent) {}

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setText(text);
}

void PlainLabel::setText(const QString &text)
{
    QLabel::setText(shownText(text));
}

bool PlainLabel::event(QEvent *event)
{
    // Nothing may switch the format back to rich text behind our back.
    if (event->type() == QEvent::Polish && textFormat() != Qt::PlainText)
        setTextFormat(Qt::PlainText);
    return QLabel::event(event);
}

} // namespace orv
