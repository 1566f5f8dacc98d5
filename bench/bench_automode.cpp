// A big auto-mode project must save without stalling the event loop, and a store of many projects
// must repair and load quickly at start-up.
#include "bench_registry.h"
#include "context/app_context.h"

#include "platform/box_store.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/http_client.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "services/media/heavy_task_runner.h"
#include "support/await.h"
#include "support/context_transport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>

using namespace orv;

namespace {

// Measures how long saving one big project blocks the event loop, and how long a fresh provider
// takes to load 200 stored ones. The same generated content serves both: it is copied into a
// project the provider created, then written as raw records straight into the box. Both halves use
// one store directory, so the first clears its data and waits for the writes before the second
// fills it. Console output is discarded for the whole run.
AutoModeProject bigProject(const QString &id, int shots)
{
    AutoModeProject p(id, QStringLiteral("基准项目 ") + id);
    p.currentStep = AutoModeStep::video;
    // These characters take three bytes each in UTF-8, so the 4000 here are 12000 bytes of text,
    // as heavy as real Chinese scripts.
    p.currentScript = QString(4000, QChar(0x5267));
    p.currentLayout = QString(8000, QChar(0x955c));
    for (int c = 0; c < 4; ++c)
        p.characters.append(CharacterModel{QStringLiteral("角色%1").arg(c),
                                           QString(300, QChar(0x7f8e)),
                                           QStringLiteral("https://cdn.example.com/c%1.png").arg(c),
                                           {},
                                           false,
                                           1.0,
                                           {},
                                           {}});
    // Each shot carries 500 such characters, so 100 shots add 50000 characters, or about 150 kB in
    // UTF-8.
    for (int i = 0; i < shots; ++i) {
        SceneModel s;
        s.index = i;
        s.script = QString(200, QChar(0x666f));
        s.imagePrompt = QString(300, QChar(0x753b));
        s.imageUrl = QStringLiteral("https://cdn.example.com/shot_%1.png").arg(i);
        s.videoUrl = QStringLiteral("https://cdn.example.com/shot_%1.mp4").arg(i);
        s.imageGenerationProgress = 1.0;
        s.videoGenerationProgress = 1.0;
        s.status = SceneStatus::success;
        p.scenes.append(s);
    }
    return p;
}

} // namespace

ORV_BENCHMARK("automode")
{
    console::setSink([](const QString &) {});
    QTemporaryDir dir;
    Preferences prefs(dir.path() + QStringLiteral("/prefs.sqlite"));
    MemorySecretStore secrets;
    ApiConfigManager config(prefs, secrets, test::contextTransport());
    const QString storeDir = dir.path() + QStringLiteral("/store");
    QDir().mkpath(storeDir);

    {
        // One save of a 100-shot project: record building and the box write.
        auto boxes = std::make_unique<BoxStore>(storeDir);
        // The provider works on the store by reference, so the store is declared first and
        // outlives it.
        AutoModeProvider provider(*boxes, prefs, config, AppContext::current().http(),
                                  AppContext::current().heavyTasks(), {});
        test::await(provider.initialize());
        // The provider chooses the id, so the big content is built for that id and copied in field
        // by field, leaving whatever else creation set in place.
        const QString id = test::await(provider.createNewProject(QStringLiteral("big")));
        auto project = provider.getProjectById(id);
        const auto big = bigProject(id, 100);
        project->currentStep = big.currentStep;
        project->currentScript = big.currentScript;
        project->currentLayout = big.currentLayout;
        project->characters = big.characters;
        project->scenes = big.scenes;
        std::vector<double> stalls;
        for (int round = 0; round < 7; ++round) {
            // A fresh meter per save keeps one save's longest stall from carrying over into the
            // next.
            bench::StallMeter meter;
            meter.start();
            test::await(provider.saveImmediately(id));
            meter.stop();
            stalls.push_back(meter.longestStallMs());
        }
        bench::medianAndWorst(QStringLiteral("save of a 100-shot project, longest stall"), stalls,
                              QStringLiteral("ms"));
        test::await(provider.forceClearAllData());
        boxes->waitForWrites();
    }

    {
        // 200 stored projects, some with the damage start-up repairs.
        auto boxes = std::make_unique<BoxStore>(storeDir);
        // The name must be that of the box the provider opens, or start-up would find none of
        // these records.
        Box *box = test::await(boxes->openBox(QStringLiteral("lumora_auto_mode_v2")));
        QList<QPair<QString, QByteArray>> entries;
        for (int i = 0; i < 200; ++i) {
            const QString id = QString::number(1700000000000LL + i);
            Json record = bigProject(id, 20).toJson();
            // Twenty of the 200 records (0, 10, up to 190) are stored as if still processing.
            if (i % 10 == 0)
                record["isProcessing"] = true;
            // Eight records (0, 25, up to 175) get a bare id as key, without the prefix the others
            // have. Records 0, 50, 100 and 150 have both kinds of damage.
            const QString key = i % 25 == 0 ? id : QStringLiteral("project_") + id;
            entries.append({key, dumpJson(record)});
        }
        // An extra entry with a doubled prefix and an empty body. It must not load as a project,
        // which is why the check below expects 200 and not 201.
        entries.append({QStringLiteral("project_project_1"), QByteArray("{}")});
        test::await(box->putMany(entries));
        test::await(boxes->flush());
        boxes->waitForWrites();
        // Closing this store after its writes are done means the timed rounds start from what is
        // on disk.
        boxes.reset();

        std::vector<double> totals;
        // Nothing puts the damage back between rounds, so only the first is sure to meet all of
        // it; later ones open whatever that round left.
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer clock;
            clock.start();
            auto reopened = std::make_unique<BoxStore>(storeDir);
            AutoModeProvider provider(*reopened, prefs, config, AppContext::current().http(),
                                      AppContext::current().heavyTasks(), {});
            test::await(provider.initialize());
            // The time covers opening the store, building the provider and initializing it, but
            // not the check below or the wait for writes.
            totals.push_back(clock.nsecsElapsed() / 1e6);
            if (provider.allProjects().size() != 200)
                std::printf("expected 200 projects, loaded %d\n", int(provider.allProjects().size()));
            // Pending writes must land before the next round opens the same directory.
            reopened->waitForWrites();
        }
        bench::figure(QStringLiteral("start-up repair and load of 200 projects (median of 3)"), bench::median(totals),
                      QStringLiteral("ms"));
    }
    // Removes the discarding sink, so later benchmarks in this process don't inherit it.
    console::setSink({});
}
