/*
 * Offers the image sizes and quality choices as lists built on first use, and maps a quality
 * choice to the parameter sent.
 */
#include "models/image_size.h"

namespace orv {

const QList<MediaSize> &imageSizes()
{
    static const QList<MediaSize> rows{
        {QStringLiteral("1:1 方形"), 1024, 1024, QStringLiteral("1:1")},
        {QStringLiteral("16:9 横屏"), 1792, 1024, QStringLiteral("16:9")},
        {QStringLiteral("9:16 竖屏"), 1024, 1792, QStringLiteral("9:16")},
    };
    return rows;
}

const QStringList &imageQualityOptions()
{
    static const QStringList options{QStringLiteral("标准"), QStringLiteral("1K"), QStringLiteral("2K"),
                                     QStringLiteral("4K")};
    return options;
}

QString imageQualityParameter(const QString &option)
{
    // The comparison is exact: "1K", "4K" and also an unknown or empty text give "hd".
    return option == QStringLiteral("标准") ? QStringLiteral("standard") : QStringLiteral("hd");
}

} // namespace orv
