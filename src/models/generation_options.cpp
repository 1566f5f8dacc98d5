/*
 * Offers the choices for video duration and image quality and turns a picked label into its value.
 * Each list is built on first use and handed out by reference.
 */
#include "models/generation_options.h"

namespace orv {

const QStringList &videoDurationOptions()
{
    static const QStringList options{QStringLiteral("5秒"), QStringLiteral("10秒"), QStringLiteral("15秒")};
    return options;
}

int durationSeconds(const QString &option)
{
    QString number = option;
    // "10秒" loses its unit, and "10" converts to 10.
    return number.remove(QStringLiteral("秒")).toInt();
}

const QStringList &imageQualityOptions()
{
    static const QStringList options{QStringLiteral("标准"), QStringLiteral("1K"), QStringLiteral("2K"),
                                     QStringLiteral("4K")};
    return options;
}

QString imageQualityParameter(const QString &option)
{
    return option == QStringLiteral("标准") ? QStringLiteral("standard") : QStringLiteral("hd");
}

} // namespace orv
