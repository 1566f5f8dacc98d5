#pragma once

#include <QWidget>

class QPushButton;

namespace orv {

class PlainLabel;

// Why a start ended before opening anything, in a small window of its own until the user closes
// it: a start from the desktop has no console to read. Needs no context (the stores stay closed).
class StartRefusalWindow : public QWidget {
    Q_OBJECT
public:
    explicit StartRefusalWindow(const QString &reason, QWidget *parent = nullptr);

    PlainLabel *reason() const { return m_reason; }
    QPushButton *closeButton() const { return m_close; }

private:
    PlainLabel *m_reason;
    QPushButton *m_close;
};

} // namespace orv
