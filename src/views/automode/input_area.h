#pragma once

#include <QWidget>

namespace orv {

class AccentButton;
class AutoModeProject;
class GrowingTextEdit;

// The bar below the content through which the user talks to the controller. Its text survives
// step changes and processing until it is sent.
class InputArea : public QWidget {
    Q_OBJECT
public:
    explicit InputArea(QWidget *parent = nullptr);
    void render(const AutoModeProject &project);
    GrowingTextEdit *field() const { return m_field; }
    AccentButton *sendButton() const { return m_send; }
    QString text() const;
    // Empties the field (a sent text, or "继续").
    void clear();
    // Puts back a sent text whose work failed, unless the user has typed anew meanwhile.
    void restore(const QString &text);

Q_SIGNALS:
    // The send button was pressed over a text, trimmed and not empty; the field keeps it.
    void sent(const QString &text);

private:
    void send();

    GrowingTextEdit *m_field;
    AccentButton *m_send;
};

} // namespace orv
