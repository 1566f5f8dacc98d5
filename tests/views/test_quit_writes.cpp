// Quitting while a chain of writes runs: a write of the chain starts only when the one before it
// has ended (or when the change queued before it has), and every write is on disk after the quit,
// wherever in the chain the quit came.
#include "models/prompt_template.h"
#include "platform/async.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/space_fixtures.h"
#include "services/app/settings.h"
#include "services/workspace/prompt_store.h"
#include "support/await.h"
#include "views/settings/save_settings_panel.h"
#include "views/spaces/materials_library_widget.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace orv;

namespace {

// A chain of writes a user starts on an open screen, and what each of its writes leaves in the
// preferences: true in memory once that write has started, and on disk once it has landed.
struct Chain {
    std::function<QWidget *(AppContext &)> screen;
    std::function<void(test::AppRig &, test::SpaceWindow &)> start;
    QList<std::function<bool(const Preferences &)>> writes;
};

PromptTemplate scriptTemplate(const QString &id, const QString &name)
{
    PromptTemplate t;
    t.id = id;
    t.name = name;
    t.content = name + QStringLiteral("的内容");
    return t;
}

bool storedTemplatesName(const Preferences &prefs, const QString &name)
{
    return prefs.getString(settings::promptTemplates.name()).value_or(QString()).contains(name);
}

void press(test::SpaceWindow &w, const QString &name)
{
    auto *button = w.find<QAbstractButton>(name);
    QVERIFY2(button, qPrintable(name));
    QTRY_VERIFY(button->isVisible() && !button->size().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
}

const QMap<QString, Chain> &chains()
{
    static const QMap<QString, Chain> all{
        {QStringLiteral("save settings"),
         {[](AppContext &app) -> QWidget * { return new SaveSettingsPanel(app); },
          [](test::AppRig &rig, test::SpaceWindow &w) {
              press(w, QStringLiteral("videoAutoSaveSwitch"));
              rig.desktop().setNextFolder(QStringLiteral("/srv/images"));
              press(w, QStringLiteral("imageFolderRow"));
              QTRY_COMPARE(w.find<QAbstractButton>(QStringLiteral("imageFolderRow"))->text(),
                           QStringLiteral("/srv/images"));
              rig.settle();
              press(w, QStringLiteral("saveSettingsButton"));
          },
          {[](const Preferences &p) { return p.getString(settings::imageSavePath.name()) == u"/srv/images"; },
           [](const Preferences &p) { return p.contains(settings::videoSavePath.name()); },
           [](const Preferences &p) { return p.getBool(settings::autoSaveImages.name()) == false; },
           [](const Preferences &p) { return p.getBool(settings::autoSaveVideos.name()) == true; }}}},
        {QStringLiteral("two template changes"),
         {[](AppContext &) { return new QWidget; },
          [](test::AppRig &rig, test::SpaceWindow &) {
              test::await(rig.context().prompts().initialize());
              rig.settle();
              PromptStore &prompts = rig.context().prompts();
              startDetached(prompts.addTemplate(scriptTemplate(QStringLiteral("quit-a"), QStringLiteral("模板甲"))));
              startDetached(prompts.addTemplate(scriptTemplate(QStringLiteral("quit-b"), QStringLiteral("模板乙"))));
          },
          {[](const Preferences &p) { return storedTemplatesName(p, QStringLiteral("模板甲")); },
           [](const Preferences &p) { return storedTemplatesName(p, QStringLiteral("模板乙")); }}}},
        {QStringLiteral("materials lists"),
         {[](AppContext &app) -> QWidget * { return new MaterialsLibraryWidget(app); },
          [](test::AppRig &, test::SpaceWindow &w) { press(w, QStringLiteral("saveMaterials_character")); },
          {[](const Preferences &p) { return p.contains(settings::characterMaterials.name()); },
           [](const Preferences &p) { return p.contains(settings::sceneMaterials.name()); },
           [](const Preferences &p) { return p.contains(settings::propMaterials.name()); }}}},
    };
    return all;
}

// Runs the event loop a few events at a time until `holds`; false after many seconds.
bool runUntil(const std::function<bool()> &holds)
{
    const QDeadlineTimer deadline(30000);
    QTimer wake;
    wake.start(10);
    while (!holds()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Opens the chain's screen on the rig and starts the chain; false when it could not.
bool startChain(const Chain &c, test::AppRig &rig, test::SpaceWindow &w)
{
    w = test::openSpace(rig, c.screen);
    c.start(rig, w);
    return !QTest::currentTestFailed();
}

} // namespace

class TestQuitWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWriteOfAChainIsStoredWhereverTheQuitComes_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<int>("during");
        for (auto it = chains().begin(); it != chains().end(); ++it) {
            for (int write = 0; write < it->writes.size(); ++write)
                QTest::addRow("%s, during write %d of %d", qPrintable(it.key()), write + 1, int(it->writes.size()))
                    << it.key() << write;
        }
    }
    void everyWriteOfAChainIsStoredWhereverTheQuitComes()
    {
        QFETCH(QString, chain);
        QFETCH(int, during);
        const Chain &c = chains()[chain];
        test::AppRig rig;
        test::SpaceWindow w;
        if (!startChain(c, rig, w))
            return;
        QVERIFY(runUntil([&] { return c.writes[during](rig.context().preferences()); }));
        // The quit: the screens go, then the context ends as main's does.
        w = {};
        rig.restart(false);
        for (int write = 0; write < c.writes.size(); ++write)
            QVERIFY2(c.writes[write](rig.context().preferences()),
                     qPrintable(QStringLiteral("write %1").arg(write + 1)));
    }

    // Past the time limit the quit stops waiting, for the writers too: what the chain still had to
    // write resumes into nothing, and the next run starts on what landed (the first write, landed
    // before the quit).
    void aChainCutOffByTheTimeLimitEndsQuietly_data()
    {
        QTest::addColumn<QString>("chain");
        for (auto it = chains().begin(); it != chains().end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
    void aChainCutOffByTheTimeLimitEndsQuietly()
    {
        QFETCH(QString, chain);
        const Chain &c = chains()[chain];
        test::AppRig rig;
        test::SpaceWindow w;
        if (!startChain(c, rig, w))
            return;
        QVERIFY(runUntil([&] { return c.writes[0](rig.context().preferences()); }));
        test::await(rig.context().preferences().flush());
        timings().quitWriteLimit = std::chrono::milliseconds(0);
        w = {};
        rig.restart(false);
        test::settle();
        QVERIFY(c.writes[0](rig.context().preferences()));
        // Nothing of the ended context still counts: the next quit waits for its own work alone.
        QCOMPARE(pendingStoreWork(), 0);
    }
};

QTEST_MAIN(TestQuitWrites)
#include "test_quit_writes.moc"
