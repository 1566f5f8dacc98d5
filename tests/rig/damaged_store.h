/*
 * Checks that a preference row of the wrong kind, or with unreadable text, is kept or set aside
 * rather than lost, and that its neighbours stay as they were. DamagedStoreRun::setUp fills a real
 * preferences file, takes it through the pages once and keeps its rows in memory; check writes
 * those rows back with one of them damaged, so each check starts from the same store whatever the
 * last one left. The raw row helpers open the SQLite file themselves, past Preferences, and can so
 * store a kind that does not fit the key. setUp must run before check, which needs its rig and
 * rows.
 */
#pragma once

// Every stored key damaged in turn, through the pages that read or write it: the table of keys and
// damages, a sound store as the pages store it, and the walk with its checks. Header only: its
// two test programs (another kind and malformed JSON; a row of unknown kind) run side by side.
#include "context/app_startup.h"
#include "models/storyboard_shot.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "rig/app_rig.h"
#include "rig/space_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/app/log_service.h"
#include "services/app/style_manager.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/workspace/storyboard_store.h"
#include "support/await.h"
#include "views/automode/auto_mode_screen.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/page_navigator.h"
#include "views/settings/settings_page.h"
#include "views/spaces/drawing_space_widget.h"
#include "views/spaces/materials_library_widget.h"
#include "views/spaces/system_logs_widget.h"
#include "views/spaces/video_space_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace orv::test::damaged {

using namespace Qt::Literals::StringLiterals;

// Every declaration of services/base/settings.h, by stored kind.
inline const QList<const Setting<QString> *> &textSettings()
{
    using namespace settings;
    // Nothing ties this list to settings.h: a text setting added there must be added here by hand,
    // or a test that loops over the list passes it by. The entries are addresses of the declared
    // settings, so name() and write() are at hand for each.
    static const QList<const Setting<QString> *> all{
        &selectedLlmProvider,
        &llmBaseUrl,
        &llmModel,
        &selectedImageProvider,
        &imageBaseUrl,
        &imageModel,
        &imageSize,
        &imageQuality,
        &imageStyle,
        &selectedVideoProvider,
        &videoBaseUrl,
        &videoModel,
        &videoSize,
        &imageSavePath,
        &videoSavePath,
        &appTheme,
        &customStyles,
        &systemLogs,
        &workspaceCharacters,
        &generatedImages,
        &generatedVideos,
        &pendingImageSaves,
        &activeVideoTasks,
        &failedVideoTasks,
        &promptTemplates,
        &workspaceTemplates,
        &storyInput,
        &storyOutput,
        &storySelectedTemplate,
        &scriptInput,
        &scriptOutput,
        &scriptSelectedTemplate,
        &characterSelectedTemplate,
        &characterReferenceStyleImage,
        &characterReferenceStylePrompt,
        &sceneSelectedTemplate,
        &propSelectedTemplate,
        &storyboards,
        &storyboardImageTemplate,
        &storyboardVideoTemplate,
        &characterMaterials,
        &sceneMaterials,
        &propMaterials,
        &settings::projects,
        &lastActiveProject,
        &lastPictureFolder,
        &lastChosenFolder,
        &storyboardVideoTasks,
        &videoJobKeys,
        &savedMediaFolders,
    };
    return all;
}
inline const QList<const Setting<bool> *> &flagSettings()
{
    // A sound flag row has kind 1, so Damage::bool_ does no harm to these two keys; the other
    // damages do.
    static const QList<const Setting<bool> *> all{&settings::autoSaveImages, &settings::autoSaveVideos};
    return all;
}
inline const QList<const Setting<qint64> *> &numberSettings()
{
    // A sound number row has kind 2, so Damage::int_ leaves a readable 7 here and is no damage.
    static const QList<const Setting<qint64> *> all{&settings::videoSeconds};
    return all;
}
// The keys that hold a JSON document.
inline const QList<const Setting<QString> *> &jsonSettings()
{
    using namespace settings;
    // Each of these is in textSettings() as well. They are listed apart because the malformed
    // damage is a row of the text kind with cut-off JSON: unreadable where a document is expected,
    // but an ordinary text for a key such as storyInput.
    static const QList<const Setting<QString> *> all{
        &customStyles,         &systemLogs,         &workspaceCharacters, &generatedImages, &generatedVideos,
        &pendingImageSaves,    &activeVideoTasks,   &failedVideoTasks,    &promptTemplates, &workspaceTemplates,
        &storyboards,          &characterMaterials, &sceneMaterials,      &propMaterials,   &settings::projects,
        &storyboardVideoTasks, &videoJobKeys,       &savedMediaFolders,
    };
    return all;
}

// The pages a walk opens, and saves from: the settings panels and the workspace panels one by one.
enum Page : int {
    // One bit for each page, so that a set of pages is a plain int: joining two enumerators with |
    // gives an int, which is why pagesOf returns one and walk takes one.
    apiPanel = 1 << 0,
    promptPanel = 1 << 1,
    stylePanel = 1 << 2,
    savePanel = 1 << 3,
    mediaSpaces = 1 << 4, // drawing and video
    materialsPage = 1 << 5,
    logsPage = 1 << 6,
    galleryPage = 1 << 7,
    autoModePage = 1 << 8,
    storyPanel = 1 << 9,
    scriptPanel = 1 << 10,
    storyboardPanel = 1 << 11,
    characterPanel = 1 << 12,
    scenePanel = 1 << 13,
    propPanel = 1 << 14,
    // Bits 0 to 14, that is 32767. A further page would take 1 << 15 and needs the shift here
    // raised to 16, or the full walk in setUp leaves it out.
    everyPage = (1 << 15) - 1,
};
// The position counts: walk passes the index of an entry to SettingsPage::select and uses the same
// index for the name of the save button, so index 2 must be the style panel in all three places.
constexpr int kSettingsPanels[] = {apiPanel, promptPanel, stylePanel, savePanel};
// Ordered as the workspace numbers its panels, since walk hands the index to
// WorkspaceWindow::select.
constexpr int kWorkspacePanels[] = {storyPanel, scriptPanel, storyboardPanel, characterPanel, scenePanel, propPanel};
// The same six panels as in the array above. walk opens the workspace only when one of these bits
// is asked for, so a panel that is in the array alone would not be reached by itself.
constexpr int kWorkspace = storyPanel | scriptPanel | storyboardPanel | characterPanel | scenePanel | propPanel;

// The pages that read or write a key: a walk for its damage opens those (start-up, quit and the
// next start read every key).
inline int pagesOf(const QString &key)
{
    using namespace settings;
    // True when the key is the name of one of the settings given. The arguments are generic
    // because one call may mix kinds, as the first one below does with two paths and two flags.
    const auto is = [&key](const auto &...settings) { return ((key == settings.name()) || ...); };
    if (is(imageSavePath, videoSavePath, autoSaveImages, autoSaveVideos))
        return savePanel | mediaSpaces | autoModePage;
    if (is(savedMediaFolders))
        return autoModePage;
    if (is(videoJobKeys))
        return mediaSpaces | storyboardPanel | autoModePage;
    if (is(selectedLlmProvider, llmBaseUrl, llmModel, selectedImageProvider, imageBaseUrl, imageModel, imageSize,
           imageQuality, imageStyle, selectedVideoProvider, videoBaseUrl, videoModel, videoSize, videoSeconds))
        return apiPanel;
    if (is(appTheme))
        return stylePanel;
    if (is(customStyles))
        return materialsPage;
    if (is(systemLogs))
        return logsPage;
    if (is(generatedImages, generatedVideos, pendingImageSaves, activeVideoTasks, failedVideoTasks))
        return mediaSpaces | storyboardPanel;
    if (is(promptTemplates))
        return promptPanel | autoModePage;
    // Templates are edited in one settings panel but chosen in the workspace panels, so one
    // damaged document concerns all seven.
    if (is(workspaceTemplates))
        return promptPanel | kWorkspace;
    if (is(characterMaterials, sceneMaterials, propMaterials))
        return materialsPage | characterPanel | scenePanel | propPanel;
    if (is(settings::projects))
        return galleryPage;
    if (is(lastActiveProject))
        return galleryPage | autoModePage;
    if (is(storyInput, storyOutput, storySelectedTemplate))
        return storyPanel;
    // The storyboard panel is opened as well as the key's own panel, here and for the characters
    // below, so that a second user of the same row is walked.
    if (is(scriptInput, scriptOutput, scriptSelectedTemplate))
        return scriptPanel | storyboardPanel;
    if (is(workspaceCharacters, characterSelectedTemplate, characterReferenceStyleImage, characterReferenceStylePrompt))
        return characterPanel | storyboardPanel;
    if (is(sceneSelectedTemplate))
        return scenePanel;
    if (is(propSelectedTemplate))
        return propPanel;
    if (is(storyboards, storyboardImageTemplate, storyboardVideoTemplate, storyboardVideoTasks))
        return storyboardPanel;
    // The system choosers' folders: the rig's desktop has no choosers, so only start-up and quit.
    if (is(lastPictureFolder, lastChosenFolder))
        return savePanel;
    // A key that has no line above gets the full walk: slower, but no page that uses it is missed.
    return everyPage;
}

// What a row becomes. Whether that is a damage depends on the key, so the test must pair them:
// text is one for a flag or a number, yet a sound value for a plain text key.
enum class Damage { int_, bool_, text, malformed, unknownKind };

// The raw row a damage leaves: its kind column and its value.
struct RawRow {
    // 0 is text, 1 a flag and 2 a whole number; 9 is used here as a kind that the store does not
    // know.
    qint64 kind;
    // Text for every kind, also for numbers and flags: a flag that is on is "1" here, and putRow
    // turns it back into an integer.
    QString value;
};
inline RawRow rowFor(Damage damage)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a damage is added. unknownKind leaves the switch and gets the row after it.
    switch (damage) {
    case Damage::int_:
        return {2, u"7"_s};
    case Damage::bool_:
        return {1, u"1"_s};
    case Damage::text:
        return {0, u"not a flag"_s};
    case Damage::malformed:
        return {0, u"[{\"name\":"_s};
    case Damage::unknownKind:
        break;
    }
    return {9, u"from another program"_s};
}
// The text form the copy kept aside holds.
inline QString keptText(Damage damage)
{
    // A flag is the one kind whose kept text differs from its raw value: the row holds 1 and the
    // copy says "true". A number stays as it reads, so 7 becomes "7".
    return damage == Damage::bool_ ? u"true"_s : rowFor(damage).value;
}

// Inserts the row, or overwrites the one with the same key. No kind is checked on the way in,
// which is what lets a wrong one through.
inline void putRow(SqliteDb &db, const QString &key, const RawRow &row)
{
    // An upsert updates the row in place, so a key that is overwritten keeps its rowid and with it
    // its position in readRows.
    auto q = db.prepare("INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    q.bind(1, key).bind(2, row.kind);
    // The value must also have the column type that belongs to its kind, so kinds 1 and 2 are
    // bound as integers. Any further kind would need a thought here: toLongLong gives 0 for text
    // that is no whole number.
    if (row.kind == 0 || row.kind == 9)
        q.bind(3, row.value);
    else
        q.bind(3, row.value.toLongLong());
    q.step();
}

inline QList<std::pair<QString, RawRow>> readRows(const QString &path)
{
    SqliteDb db;
    db.open(path);
    QList<std::pair<QString, RawRow>> rows;
    // In the order of insertion, so that replaceRows, which inserts one by one, rebuilds the same
    // order.
    auto q = db.prepare("SELECT key, kind, value FROM prefs ORDER BY rowid");
    while (q.step())
        rows.append({q.text(0), {q.integer(1), q.text(2)}});
    return rows;
}

// Puts `rows` in place of everything the store at `path` holds, `damaged` over its key.
inline void replaceRows(const QString &path, const QList<std::pair<QString, RawRow>> &rows, const QString &key,
                        const RawRow &damaged)
{
    SqliteDb db;
    db.open(path);
    // Emptying and refilling belong together: the application may still have the file open, and in
    // one transaction it cannot meet a store that is half filled.
    db.transaction([&] {
        db.exec("DELETE FROM prefs");
        for (const auto &[k, row] : rows)
            putRow(db, k, row);
        // Last, because the later row wins: put in before the loop, the damage would be
        // overwritten by the sound row of the same key. A key that the sound store lacks is simply
        // inserted.
        putRow(db, key, damaged);
    });
}

// Rows by key, as the file holds them.
inline QHash<QString, std::pair<qint64, QString>> rowsByKey(const QString &path)
{
    // The order is dropped on purpose: check compares key by key, and a row that was written again
    // may have moved.
    QHash<QString, std::pair<qint64, QString>> out;
    for (const auto &[key, row] : readRows(path))
        out.insert(key, {row.kind, row.value});
    return out;
}

// One application on temporary stores, the sound store's rows, and the walk.
class DamagedStoreRun {
public:
    // Sets the sound store up: every key set, then saved from each page, then read back.
    void setUp()
    {
        QApplication::setStyle(u"Fusion"_s);
        rig = std::make_unique<AppRig>();
        // A real picture for the reference style setting, made before writeSoundStore puts its
        // path into the store.
        styleImage = rig->env().root() + u"/style.png"_s;
        QImage(4, 4, QImage::Format_RGB32).save(styleImage);
        ConsoleCapture quiet;
        start();
        writeSoundStore();
        // Opening and saving once lets the pages bring the values into the form they write
        // themselves. Otherwise a first save during a check could change a sound row and look like
        // harm done by the damage.
        walk();
        rig->restart();
        start();
        // Writes may still be queued after the start; the file is read past Preferences, so they
        // have to be in it first.
        await(context().preferences().flush());
        soundRows = readRows(storePath());
    }
    // Ends the application and its temporary stores. The sound rows name paths in that folder, so
    // another check needs a new setUp.
    void tearDown() { rig.reset(); }

    // The sound store with the one damage, as a new start finds it; the pages that use the key
    // walked and saved from; a quit and a new start; then the checks.
    void check(const QString &key, Damage damage)
    {
        ConsoleCapture quiet;
        // What the previous check started must end before the file is changed beneath the running
        // application, or a late write could land on the new rows.
        rig->settle();
        replaceRows(storePath(), soundRows, key, rowFor(damage));
        rig->restart();
        // Read after the restart and before the services start: what the old application stored
        // while quitting is part of the baseline, and nothing has yet had the chance to repair the
        // damaged row.
        const auto before = rowsByKey(storePath());
        // Without the row the last comparison would prove nothing, since value() gives the same
        // default pair for a key missing on both sides.
        QVERIFY(before.contains(key));

        start();
        walk(pagesOf(key));
        // The second start reads what the first one and the pages left behind, so a copy made anew
        // at each start shows up as two.
        rig->restart();
        start();
        await(context().preferences().flush());

        const auto after = rowsByKey(storePath());
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            // The log's save stores this run's log.
            if (it.key() == key || it.key() == settings::systemLogs.name())
                continue;
            // Only rows that were there before are compared; keys that the run added are let
            // through. A row that vanished reads as kind 0 with no text and so differs from one
            // that holds a value.
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // Two outcomes pass. Either the damage was set aside once as a text row, for instance 7
        // under a text key as (0, "7"), and the key itself may now hold anything; or there is no
        // copy, and then the key must still hold the damaged row, kind and value alike.
        QStringList copies;
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            if (it.key().startsWith(key + u"_unreadable_"_s))
                copies << it.key();
        QVERIFY2(copies.size() <= 1, qPrintable(copies.join(u", "_s)));
        if (!copies.isEmpty())
            QCOMPARE(after.value(copies.first()), std::pair(qint64(0), keptText(damage)));
        else
            QVERIFY2(after.value(key) == before.value(key), "written over without a copy");
    }

private:
    std::unique_ptr<AppRig> rig;
    QString styleImage;
    QList<std::pair<QString, RawRow>> soundRows;

    // Asked of the rig at each use and not kept in a member, as the rig is restarted between the
    // steps.
    AppContext &context() { return rig->context(); }
    QString storePath() { return context().dataFolder() + u"/preferences.sqlite"_s; }

    // A sound value for every key that a first run would not have written itself.
    void writeSoundStore()
    {
        Preferences &prefs = context().preferences();
        // The services are pointed at the rig's own server, so a page that sends a request while
        // it is walked reaches the fake one.
        const QString base = rig->server().baseUrl() + u"/v1"_s;
        const QString folder = rig->env().root();
        // Written through the settings and not as raw rows, so each value gets the kind that the
        // application itself gives it. The empty lists matter too: they make a row exist that
        // later checks can compare.
        const QList<std::pair<const Setting<QString> *, QString>> texts{
            {&settings::selectedLlmProvider, u"custom"_s},
            {&settings::llmBaseUrl, base},
            {&settings::llmModel, u"gpt-x"_s},
            {&settings::selectedImageProvider, u"custom"_s},
            {&settings::imageBaseUrl, base},
            {&settings::imageModel, u"gemini-2.5-flash-image-preview"_s},
            {&settings::imageSize, u"512x512"_s},
            {&settings::imageQuality, u"hd"_s},
            {&settings::imageStyle, u"natural"_s},
            {&settings::selectedVideoProvider, u"custom"_s},
            {&settings::videoBaseUrl, base},
            {&settings::videoModel, u"sora-2"_s},
            {&settings::videoSize, u"1280x720"_s},
            {&settings::imageSavePath, folder},
            {&settings::videoSavePath, folder},
            {&settings::appTheme, ThemeManager::themeIds().value(1)},
            {&settings::customStyles, u"[{\"id\":\"mine\",\"name\":\"我的\",\"description\":\"\",\"color\":1}]"_s},
            {&settings::systemLogs, u"[]"_s},
            {&settings::workspaceCharacters, u"[{\"name\":\"甲\",\"imageUrl\":null}]"_s},
            {&settings::generatedImages, u"[]"_s},
            {&settings::generatedVideos, u"[]"_s},
            {&settings::pendingImageSaves, u"[]"_s},
            {&settings::activeVideoTasks, u"[]"_s},
            {&settings::failedVideoTasks, u"[]"_s},
            {&settings::workspaceTemplates, u"{\"story\":{\"我的\":\"写一个故事\"}}"_s},
            {&settings::storyInput, u"从前"_s},
            {&settings::storyOutput, u"一个故事"_s},
            {&settings::storySelectedTemplate, u"我的"_s},
            {&settings::scriptInput, u"剧本输入"_s},
            {&settings::scriptOutput, u"第一幕"_s},
            {&settings::scriptSelectedTemplate, u"我的"_s},
            {&settings::characterSelectedTemplate, u"我的"_s},
            {&settings::characterReferenceStyleImage, styleImage},
            {&settings::characterReferenceStylePrompt, u"水彩"_s},
            {&settings::sceneSelectedTemplate, u"我的"_s},
            {&settings::propSelectedTemplate, u"我的"_s},
            {&settings::storyboards, QString::fromUtf8(storyboardShotsText({StoryboardShot::added(1)}))},
            {&settings::storyboardImageTemplate, u"我的"_s},
            {&settings::storyboardVideoTemplate, u"我的"_s},
            {&settings::characterMaterials, u"{\"xianxia\":[{\"name\":\"甲\",\"path\":\"/nowhere/a.png\"}]}"_s},
            {&settings::sceneMaterials, u"[{\"name\":\"桥\",\"path\":\"/nowhere/b.png\"}]"_s},
            {&settings::propMaterials, u"[]"_s},
            {&settings::projects, u"[]"_s},
            {&settings::videoJobKeys, u"[]"_s},
        };
        for (const auto &[setting, value] : texts)
            await(setting->write(prefs, value));
        // These are no text settings and so do not fit the table's type.
        await(settings::autoSaveImages.write(prefs, true));
        await(settings::autoSaveVideos.write(prefs, true));
        await(settings::videoSeconds.write(prefs, 15));
    }

    // Follows each restart in this class; check reads its baseline in the gap between the two.
    void start()
    {
        await(AppStartup::initializeServices(&context()));
        rig->settle();
    }

    // Presses a control when it is there and can be pressed, and lets what it started end.
    void pressIfThere(QWidget *root, const QString &name)
    {
        // Guarded, because the click may close the page and delete the button. The wait below then
        // ends on the null pointer; otherwise it ends when a button that was disabled for its save
        // can be pressed again.
        const QPointer button = root->findChild<QAbstractButton *>(name);
        if (button && button->isVisible() && button->isEnabled()) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!button || button->isEnabled());
        }
        rig->settle();
    }

    // The pages asked for, with a save from each that has one.
    void walk(int pages = everyPage)
    {
        if (pages & (apiPanel | promptPanel | stylePanel | savePanel)) {
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *nav = new PageNavigator(new QWidget);
            layout->addWidget(nav);
            window.resize(1280, 800);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            auto *page = new SettingsPage(context());
            nav->push(page);
            const char *saves[] = {"saveApiConfig", "promptHeaderSave", "styleSaveButton", "saveSettingsButton"};
            for (int i = 0; i < 4; ++i) {
                if (!(pages & kSettingsPanels[i]))
                    continue;
                page->select(i);
                rig->settle(&window);
                pressIfThere(page, QLatin1String(saves[i]));
            }
        }
        struct Space {
            Page page;
            std::function<QWidget *(AppContext &)> make;
            const char *save;
        };
        // One row for each window to open, so the two media spaces share a bit and are opened one
        // after the other. A null save name means that the space is only opened and closed.
        const Space spaces[] = {
            {mediaSpaces, [](AppContext &app) -> QWidget * { return new DrawingSpaceWidget(app); }, nullptr},
            {mediaSpaces, [](AppContext &app) -> QWidget * { return new VideoSpaceWidget(app); }, nullptr},
            {materialsPage, [](AppContext &app) -> QWidget * { return new MaterialsLibraryWidget(app); },
             "saveMaterials_character"},
            {logsPage, [](AppContext &app) -> QWidget * { return new SystemLogsWidget(app); }, "saveLogs"},
            {galleryPage, [](AppContext &app) -> QWidget * { return new ProjectGalleryPage(app); }, nullptr},
            {autoModePage, [](AppContext &app) -> QWidget * { return new AutoModeScreen(app, {}); }, nullptr},
        };
        for (const auto &[page, make, save] : spaces) {
            if (!(pages & page))
                continue;
            SpaceWindow space = openSpace(*rig, make);
            rig->settle(space.window.get());
            if (save)
                pressIfThere(space.window.get(), QLatin1String(save));
            // Closed while its window still stands, then settled, so that what the closing itself
            // starts has ended before the next space opens.
            space.closeSpace();
            rig->settle();
        }
        if (pages & kWorkspace) {
            WorkspaceWindow workspace = openWorkspace(*rig);
            for (int i = 0; i < 6; ++i) {
                if (!(pages & kWorkspacePanels[i]))
                    continue;
                workspace.select(i);
                rig->settle(workspace.window.get());
                pressIfThere(workspace.window.get(), u"saveTemplateChoice"_s);
            }
            // The list the storyboard panel took in, stored again.
            if (pages & storyboardPanel)
                QCOMPARE(await(context().storyboard().store()), std::nullopt);
            rig->settle();
        }
        // Media saves and requests can outlast the pages that began them, and the callers restart
        // or read the store right after the walk.
        waitForRest(*rig);
    }
};

} // namespace orv::test::damaged
