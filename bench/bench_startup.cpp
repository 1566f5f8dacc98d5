// Cold start of the real application over a home that already holds 200 auto-mode projects and
// 500 generated images, and the idle memory it then holds.
#include "bench_registry.h"
#include "models/auto_mode_project.h"
#include "platform/box_store.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

using namespace orv;

namespace {

void seedHome()
{
    // The paths the application itself uses under the benchmark's private home.
    const QString home = qEnvironmentVariable("HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    {
        BoxStore store(home + QStringLiteral("/Documents"));
        Box *box = test::await(store.openBox(QStringLiteral("lumora_auto_mode_v2")));
        QList<QPair<QString, QByteArray>> entries;
        for (int i = 0; i < 200; ++i) {
            const QString id = QStringLiteral("bench%1").arg(i);
            entries.append({QStringLiteral("project_") + id,
                            dumpJson(AutoModeProject(id, QStringLiteral("项目 %1").arg(i)).toJson())});
        }
        test::await(box->putMany(entries));
    }
    Preferences prefs(data + QStringLiteral("/OrvaneAI/preferences.sqlite"));
    Json images = Json::array();
    for (int i = 0; i < 500; ++i)
        images.push_back(toStd(QStringLiteral("https://images.example.invalid/generated/%1.png").arg(i)));
    test::await(prefs.setString(QStringLiteral("generated_images"), QString::fromUtf8(dumpJson(images))));
}

} // namespace

ORV_BENCHMARK("startup")
{
    seedHome();
    const QString app =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/orvane")).absoluteFilePath();
    QList<double> shown, memory;
    for (int round = 0; round < 3; ++round) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANE_EXIT_AFTER_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVANE_REPORT_IDLE_MEMORY"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(app, {});
        if (!p.waitForFinished(30000)) {
            std::printf("startup: the application did not finish\n");
            return;
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const auto first = QRegularExpression(QStringLiteral(R"(first window shown after (\d+) ms)")).match(out);
        const auto rss = QRegularExpression(QStringLiteral(R"(idle memory (\d+) KiB)")).match(out);
        if (!first.hasMatch() || !rss.hasMatch() || !out.contains(QStringLiteral("已加载 200 个项目"))) {
            std::printf("startup: unexpected output:\n%s\n", out.toUtf8().constData());
            return;
        }
        shown << first.captured(1).toDouble();
        memory << rss.captured(1).toDouble() / 1024.0;
    }
    std::sort(shown.begin(), shown.end());
    std::sort(memory.begin(), memory.end());
    bench::figure(QStringLiteral("cold start to first window, 200 projects and 500 images (median of 3)"), shown[1],
                  QStringLiteral("ms"));
    bench::figure(QStringLiteral("idle resident memory with that data (median of 3)"), memory[1],
                  QStringLiteral("MiB"));
}
