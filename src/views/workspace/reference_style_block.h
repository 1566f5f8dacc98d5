#pragma once

#include <QAbstractButton>
#include <QFrame>

class QPlainTextEdit;
class QToolButton;

namespace orv {

class ImageView;
class PictureSource;

// The style image's tile: "上传图片" until an image is chosen, then the image itself.
class StyleImageTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit StyleImageTile(const PictureSource &pictures, QWidget *parent = nullptr);
    void setImagePath(const QString &path);
    QString imagePath() const { return m_path; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    ImageView *m_image;
};

// The character panel's reference style: one local style image and a style prompt that lead
// every character image request of the panel while an image is set.
class ReferenceStyleBlock : public QFrame {
    Q_OBJECT
public:
    explicit ReferenceStyleBlock(const PictureSource &pictures, QWidget *parent = nullptr);
    void setImagePath(const QString &path);
    QPlainTextEdit *promptEditor() const { return m_prompt; }
    StyleImageTile *tile() const { return m_tile; }

Q_SIGNALS:
    void closeRequested();
    void pickRequested();
    void promptEdited();

private:
    StyleImageTile *m_tile;
    QPlainTextEdit *m_prompt;
    QWidget *m_setNotice;
};

} // namespace orv
