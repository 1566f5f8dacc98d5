/*
 * Words the window shown while a quit waits for paid requests: a title with their count, and a
 * warning that names what leaving now would lose.
 */
#include "logic/quit_wait_rules.h"

#include <QList>
#include <QPair>

#include <algorithm>

namespace orv::quitwait {

QString waitingTitle(int count)
{
    return QStringLiteral("正在等待 %1 个生成请求完成…").arg(count);
}

QString lossText(const QStringList &answers)
{
    // A list rather than a map keeps the names in order of first appearance; a count of 1 is not
    // shown.
    QList<QPair<QString, int>> counted;
    for (const QString &what : answers) {
        auto it = std::find_if(counted.begin(), counted.end(), [&](const auto &c) { return c.first == what; });
        if (it == counted.end())
            counted.append({what, 1});
        else
            ++it->second;
    }
    QStringList named;
    for (const auto &[what, count] : std::as_const(counted))
        named << (count > 1 ? what + QStringLiteral(" ×") + QString::number(count) : what);
    return QStringLiteral("立即退出将丢失：") + named.join(QStringLiteral("、")) +
           QStringLiteral("。这些请求已经发出并计费，退出后它们的结果不会保存。");
}

} // namespace orv::quitwait
