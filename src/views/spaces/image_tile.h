#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace orv {

class ImageView;
class PictureSource;

// A picture tile of the spaces: an image reference or a local file, cropped to fill, a broken
// image on the card colour when it cannot be shown, a click action (also Enter, Space and a
// screen reader's press: the tile is a focusable button under its accessible name) and, when
// given, a small round delete button in the top-right corner.
class ImageTile : public QWidget {
public:
    // `aspect`: width to height (0: the tile takes the height it is given).
    explicit ImageTile(const PictureSource &pictures, qreal aspect = 0, QWidget *parent = nullptr);
    void setAspect(qreal aspect);

    // Loads only when the picture changed.
    void setImage(const QString &reference);
    void setLocalFile(const QString &path);
    QString image() const { return m_image; }
    ImageView *view() const { return m_view; }

    std::function<void()> onClick;
    // Shows the corner delete button with this tooltip.
    void setDeleteAction(const QString &tip, const char *objectName, std::function<void()> action);
    QToolButton *deleteButton() const { return m_delete; }

    bool hasHeightForWidth() const override { return m_aspect > 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_aspect;
    QString m_image;
    bool m_local = false;
    ImageView *m_view;
    QToolButton *m_delete = nullptr;
    std::function<void()> m_deleteAction;
};

} // namespace orv
