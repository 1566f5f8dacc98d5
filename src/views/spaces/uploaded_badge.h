#pragma once

#include <QWidget>

namespace orv {

// The "已上传" badge over a registered material's picture: a pill in the theme's primary colour.
class UploadedBadge : public QWidget {
public:
    explicit UploadedBadge(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orv
