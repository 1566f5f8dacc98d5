#pragma once

#include "models/scene_model.h"

#include <QWidget>

namespace orv {

// A shot's image area, shared by the image and the video step's cards: the shot's image, or its
// failure, its progress or "暂无图片".
class ShotImageArea : public QWidget {
    Q_OBJECT
public:
    explicit ShotImageArea(QWidget *parent = nullptr);
    void setScene(const SceneModel &scene);
};

} // namespace orv
