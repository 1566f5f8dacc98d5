#pragma once

#include <QTextEdit>

namespace orv {

// A multi-line plain-text field that grows with its text from a minimum to a maximum number of
// lines and scrolls beyond that. Enter adds a line; Tab moves the focus on. The placeholder is also
// its accessible name unless one is set.
class GrowingTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit GrowingTextEdit(const QString &placeholder = {}, int minLines = 1, int maxLines = 6,
                             QWidget *parent = nullptr);

    void setPlaceholder(const QString &placeholder);
    void setLineRange(int minLines, int maxLines);
    int minLines() const { return m_minLines; }
    int maxLines() const { return m_maxLines; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitHeight();

    int m_minLines;
    int m_maxLines;
};

} // namespace orv
