#include "views/automode/shot_image_area.h"

namespace orv {

ShotImageArea::ShotImageArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shotImageArea"));
}

void ShotImageArea::setScene(const SceneModel &) {}

} // namespace orv
