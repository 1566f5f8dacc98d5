#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace orv {

// A prompt field whose height the user drags with the handle under it, kept within 60 to 300.
class PromptBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 60;
    static constexpr int kMaxHeight = 300;

    // `minStep`: a drag changes the height only when it moves it by more than this.
    PromptBox(const QString &hint, int minStep = 0, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    QString text() const;
    int boxHeight() const { return m_height; }
    // Adds a drag's vertical movement to the height.
    void dragBy(int dy);

private:
    QPlainTextEdit *m_field;
    int m_height = 100;
    int m_minStep;
    double m_wanted = 100;
};

} // namespace orv
