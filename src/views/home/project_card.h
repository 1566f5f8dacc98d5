#pragma once

#include "logic/project_list_rules.h"

#include <QAbstractButton>
#include <QFont>

class QToolButton;

namespace orv {

// One cell of the project grid: a glass card with the entry's thumbnail, title, date and mode
// badge, and a delete button in its corner. Clicking the card opens the project.
class ProjectCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProjectCard(QWidget *parent = nullptr);

    void setEntry(const projects::ProjectEntry &entry);
    const projects::ProjectEntry &entry() const { return m_entry; }
    QToolButton *deleteButton() const { return m_delete; }
    // Below 150 pixels wide the card uses its smaller sizes.
    bool isCompact() const { return width() < 150; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void deleteRequested(const orv::projects::ProjectEntry &entry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeDelete();

    projects::ProjectEntry m_entry;
    // The title and date as cut to the width they were last painted at.
    struct Elided {
        int width = -1;
        QFont font;
        QString title;
        QString date;
    } m_elided;
    QToolButton *m_delete;
    bool m_compactIcon = false;
};

} // namespace orv
