/*
 * Builds a size's shown text, such as "16:9 横屏 (1792×1024)".
 */
#include "models/media_size.h"

namespace orv {

QString MediaSize::display() const
{
    return label + QStringLiteral(" (") + QString::number(width) + QChar(0x00D7) + QString::number(height) +
           QLatin1Char(')');
}

} // namespace orv
