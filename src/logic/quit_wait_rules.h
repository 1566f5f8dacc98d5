#pragma once

#include <QString>
#include <QStringList>

namespace orv::quitwait {

// The quit's window while it waits for paid answers: "正在等待 2 个生成请求完成…".
QString waitingTitle(int count);
// What leaving at once loses, the answers named as they are under way, each name once with its
// count: "立即退出将丢失：剧本、分镜图片 ×2。…".
QString lossText(const QStringList &answers);

} // namespace orv::quitwait
