#pragma once

#include <QLabel>

namespace orv {

// A label for outside text (user, service and stored texts): always plain text, never rich text
// or links, whatever the text looks like.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};

} // namespace orv
