#pragma once

#include <QAbstractButton>

#include <optional>

class QLabel;

namespace orv {

class ImageView;
class PictureSource;

// A material's picture on the card's gradient, with a grey glyph when there is none to show. It
// is named by the material and pressed (pointer, keyboard or screen reader) to view the picture.
class MaterialImage : public QAbstractButton {
public:
    explicit MaterialImage(const PictureSource &pictures, QWidget *parent = nullptr);

    void setMaterial(const std::optional<QString> &path, const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ImageView *m_view;
    QLabel *m_none;
    QString m_path;
    bool m_set = false;
};

} // namespace orv
