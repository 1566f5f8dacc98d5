#pragma once

#include <QLabel>

namespace orv {

// A label for outside text (user, service and stored texts): always plain text, never rich text
// or links, whatever the text looks like, and cut to the bound a label lays out (shownText): a
// reply body or a program's output of megabytes would hold the window for seconds.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);

    // Hides QLabel::setText: every text a PlainLabel is given is cut first.
    void setText(const QString &text);

protected:
    bool event(QEvent *event) override;
};

} // namespace orv
