#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>

class QWidget;

namespace orv::test {

// Every transient message shown on a window, in order, with its colour; also those a later one
// replaced at once.
class ToastLog : public QObject {
public:
    explicit ToastLog(QWidget *window);
    QStringList texts;
    QList<QColor> colours;
    bool contains(const QString &text) const { return texts.contains(text); }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace orv::test
