// The materials library and its picker on the rig: adding, deleting and registering materials,
// what reaches the three stored lists, a load that stopped part-way, registrations answered after
// the page closed, at the quit or never, the theme's icons, and the picker handing over whole
// records.
#include "models/material_record.h"
#include "platform/async.h"
#include "platform/preferences.h"
#include "rig/accessibility_check.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/space_fixtures.h"
#include "services/app/style_manager.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/generation/api_manager.h"
#include "services/media/materials_library.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "support/refusing_preferences.h"
#include "support/timings_scope.h"
#include "views/kit/busy_button.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/image_viewer.h"
#include "views/kit/toast.h"
#include "views/spaces/material_picker_dialog.h"
#include "views/spaces/materials_library_widget.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orv;
using test::FakeResponse;
using Kind = MaterialsLibraryWidget::Kind;

// The tests press the widgets as a user would, found by object name, and then compare what the
// page shows with the log lines and the raw JSON text in the preferences. Most seed the store
// first and call open() afterwards, because the page takes its lists from the store when it opens.
// Uploads go to the rig's fake server, where a held answer keeps a registration under way while a
// test closes the page or deletes a card, until releaseHeld() lets it go. The rig, picture folder
// and window are shared members, built anew by init() and taken down by cleanup() around each test
// and data row.
class TestMaterialsLibrary : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Holds the pictures whose absolute paths are written into the stored records, so it has to
    // stay until the rig that may read them is gone.
    std::unique_ptr<QTemporaryDir> dir;
    // Declared after the rig, so it is destroyed before it; the page inside works on the rig's
    // context.
    test::SpaceWindow w;

    // Looked up through the rig on each call instead of being held, so a read after rig->restart()
    // goes to the context the rig has by then.
    Preferences &prefs() { return rig->context().preferences(); }
    // Null when no space is open or when it is of another class. The callers use the result
    // unchecked, so open() has to come first.
    MaterialsLibraryWidget *page() const { return qobject_cast<MaterialsLibraryWidget *>(w.space.data()); }
    // Replaces the window handle. A test that wants the lists read again calls w.closeSpace() and
    // then this.
    void open() { w = test::openSpace<MaterialsLibraryWidget>(*rig); }
    // Waits for the write to end, so a page opened on the next line finds the text.
    void store(const Setting<QString> &key, const QString &text) { test::await(key.write(prefs(), text)); }
    // Gives the text as stored, without parsing it. Comparisons against it therefore also pin the
    // order of the members and the spacing of the JSON.
    QString stored(const Setting<QString> &key) { return key.get(prefs()); }
    // The returned path serves both as the file to choose and as the "path" of a record. Asking
    // twice for one name in a test gives the same path.
    QString image(const QString &name)
    {
        const QString path = dir->filePath(name);
        test::makeImage(path, 32, 32);
        return path;
    }
    CardGrid *grid(const QString &kind) const { return w.find<CardGrid>(QStringLiteral("materialGrid_") + kind); }
    // The index is the position in the grid as it stands now. The card can be null until the grid
    // has built it, which is why the tests wait for the highest index they need before touching
    // any card.
    QWidget *card(const QString &kind, int i) const { return grid(kind)->cardAt(i); }
    // Searches all descendants, not just direct children, and gives null when none has that name
    // and type.
    template <class T> T *in(QWidget *parent, const QString &name) const { return parent->findChild<T *>(name); }
    // Null when no dialog is open, so waiting for it works both ways: for a dialog to appear and
    // for one to be gone.
    OverlayDialog *topDialog() const { return OverlayDialog::topIn(w.window.get()); }

    // Fills and confirms the add dialog of one tab.
    void addThroughDialog(const QString &kind, const QString &name, const QString &file)
    {
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("addMaterial_") + kind), Qt::LeftButton);
        // A failed check leaves just this helper: the test is marked as failed, but the caller
        // goes on with its next line. An older dialog still open would satisfy the wait at once,
        // so none may be open on entry.
        QTRY_VERIFY_WITH_TIMEOUT(topDialog(), 5000);
        OverlayDialog *dialog = topDialog();
        in<QLineEdit>(dialog, QStringLiteral("materialNameField"))->setText(name);
        // The answer has to be queued before the click, since the click is what opens the chooser.
        rig->desktop().setNextImageFiles({file});
        QTest::mouseClick(in<QAbstractButton>(dialog, QStringLiteral("chooseMaterialImage")), Qt::LeftButton);
        // The log line shows that the chosen file has arrived. Confirming earlier would be refused
        // as incomplete input, because a name alone is not enough.
        QTRY_VERIFY_WITH_TIMEOUT(rig->logLines().contains(QStringLiteral("ACTION 选择素材图片 | ") + file), 5000);
        QTest::mouseClick(in<QPushButton>(dialog, QStringLiteral("confirmAddMaterial")), Qt::LeftButton);
        // Logged once the material is on the page. Nothing has reached the store at this point;
        // that takes save() or a later registration.
        QTRY_VERIFY_WITH_TIMEOUT(rig->logLines().contains(QStringLiteral("ACTION 添加素材 | ") + name), 5000);
    }
    // Clicks a control once the page has laid it out.
    void press(QWidget *control)
    {
        // Lookups such as in<>() give null for a missing control, so this turns a wrong name into
        // a failed check before the pointer is used.
        QVERIFY(control);
        // A card can exist before the layout has given it a place, and a click aimed at a hidden
        // or empty control would not reach it.
        QTRY_VERIFY_WITH_TIMEOUT(control->isVisible() && !control->size().isEmpty(), 5000);
        QTest::mouseClick(control, Qt::LeftButton);
    }
    // Asks to delete a card's material and confirms.
    void deleteCard(const QString &kind, int i)
    {
        QTRY_VERIFY_WITH_TIMEOUT(card(kind, i), 5000);
        press(in<QToolButton>(card(kind, i), QStringLiteral("deleteMaterial")));
        // Waits for this very type of dialog, so another one on top does not pass for the
        // question.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ConfirmDialog *>(topDialog()), 5000);
        // Returns right after the confirmation. The deletion may succeed or be refused, so each
        // caller waits for the toast it expects.
        QTest::mouseClick(qobject_cast<ConfirmDialog *>(topDialog())->confirmButton(), Qt::LeftButton);
    }
    // How many pictures of these cards are loaded.
    static int readyPictures(std::initializer_list<QWidget *> cards)
    {
        // Adds one for each picture in the ready state. Two cards with one loaded picture each
        // give 2; a card whose picture is still loading adds nothing. The cards must not be null.
        int ready = 0;
        for (QWidget *c : cards)
            for (ImageView *v : c->findChildren<ImageView *>())
                ready += v->state() == ImageView::State::ready;
        return ready;
    }
    // The values kept aside, by the key they were kept for.
    QMap<QString, QString> backups()
    {
        // A key that begins "character_materials_unreadable_" is filed under
        // "character_materials", the part before the marker. Two copies for one list would share
        // that entry, so the map tells which lists have a copy and its text, not how many copies
        // there are.
        QMap<QString, QString> out;
        for (const QString &k : prefs().keys())
            if (k.contains(QStringLiteral("_unreadable_")))
                out.insert(k.section(QStringLiteral("_unreadable_"), 0, 0), prefs().getString(k).value_or(QString()));
        return out;
    }
    void save(const QString &kind)
    {
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("saveMaterials_") + kind), Qt::LeftButton);
        // Either outcome ends the wait and the caller checks which one came. A toast still showing
        // from an earlier save satisfies it immediately, so a second save in the same test needs a
        // wait of its own for the new text.
        QTRY_VERIFY_WITH_TIMEOUT(w.toastText() == QStringLiteral("素材保存成功!") ||
                                     w.toastText().startsWith(QStringLiteral("保存素材库失败")),
                                 5000);
    }

private Q_SLOTS:
    void init()
    {
        // A new rig for every test and every data row, so stored lists, log lines and recorded
        // requests start afresh and can be counted exactly.
        rig = std::make_unique<test::AppRig>();
        dir = std::make_unique<QTemporaryDir>();
        const QString base = rig->server().baseUrl() + QStringLiteral("/v1");
        // Points the video provider at the fake server, which lets the upload tests answer
        // registrations themselves and count them.
        rig->context().apiManager().setVideoProvider(QStringLiteral("geeknow"), QStringLiteral("sk-test"), base);
    }
    void cleanup()
    {
        // The order matters: the window goes first because its page uses the rig's context, then
        // work still running is waited for, then the rig goes, and last the folder with the
        // pictures that work may have been reading.
        w = {};
        test::waitForRest(*rig);
        rig.reset();
        dir.reset();
    }

    void emptyLibrary()
    {
        open();
        // The three panels exist together, whichever tab is in front, so no tab has to be switched
        // to read them.
        for (const QString &kind : {QStringLiteral("character"), QStringLiteral("scene"), QStringLiteral("prop")}) {
            QWidget *panel = w.find<QWidget>(QStringLiteral("materialPanel_") + kind);
            QCOMPARE(in<QLabel>(panel, QStringLiteral("materialCount"))->text(), QStringLiteral(" (0)"));
            QCOMPARE(in<QLabel>(panel, QStringLiteral("emptyText"))->text(), QStringLiteral("暂无素材"));
        }
        // The title carries the name of the chosen style. Nothing was pressed here, so this also
        // pins the style a new page starts with, the one whose list is stored under "xianxia".
        QCOMPARE(
            in<QLabel>(w.find<QWidget>(QStringLiteral("materialPanel_character")), QStringLiteral("materialPanelTitle"))
                ->text(),
            QStringLiteral("仙侠风格素材"));
        QVERIFY(rig->logLines().contains(QStringLiteral("INFO 素材库加载完成")));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // A character material under a style with no list yet: the list is made, and a save writes
    // all three keys; leaving without a save loses the addition.
    void addSaveAndLeave()
    {
        open();
        const QString file = image(QStringLiteral("hero.png"));
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("styleRow_dushi")), Qt::LeftButton);
        // The last log line is compared without a wait, so the click itself must have logged the
        // choice before returning.
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 选择风格 | 都市风格"));
        // Missing input keeps the dialog open.
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("addMaterial_character")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(topDialog(), 5000);
        // The dialog opens on the style chosen in the list, which is how the material added below
        // ends up under "dushi".
        QCOMPARE(in<QComboBox>(topDialog(), QStringLiteral("materialStyle"))->currentText(),
                 QStringLiteral("都市风格"));
        // Only the name is filled in; the picture is still missing, so the confirmation has to be
        // refused.
        in<QLineEdit>(topDialog(), QStringLiteral("materialNameField"))->setText(QStringLiteral("英雄"));
        QTest::mouseClick(in<QPushButton>(topDialog(), QStringLiteral("confirmAddMaterial")), Qt::LeftButton);
        QCOMPARE(w.toastText(), QStringLiteral("请填写完整信息"));
        QVERIFY(topDialog());
        QTest::mouseClick(in<QPushButton>(topDialog(), QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!topDialog(), 5000);

        addThroughDialog(QStringLiteral("character"), QStringLiteral("英雄"), file);
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 添加素材 | 英雄"));
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("character"), 0), 5000);
        // The card is already visible, yet the key does not exist: an addition lives only in the
        // page until it is saved.
        QVERIFY(!prefs().contains(settings::characterMaterials.name()));
        save(QStringLiteral("character"));
        QCOMPARE(w.toastText(), QStringLiteral("素材保存成功!"));
        // The characters are an object from style id to list, while scenes and props are plain
        // lists. The new style's list appears under its id with the one record.
        QCOMPARE(stored(settings::characterMaterials),
                 QStringLiteral(R"({"dushi":[{"name":"英雄","path":"%1"}]})").arg(file));
        // The save was pressed on the character tab, but the other two keys are written as well,
        // as empty lists.
        QCOMPARE(stored(settings::sceneMaterials), QStringLiteral("[]"));
        QCOMPARE(stored(settings::propMaterials), QStringLiteral("[]"));

        // This second addition is not saved. After the page is closed and opened again the list
        // holds one record, the saved one.
        addThroughDialog(QStringLiteral("character"), QStringLiteral("路人"), file);
        w.closeSpace();
        open();
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("styleRow_dushi")), Qt::LeftButton);
        QCOMPARE(page()->materialsOf(Kind::character).size(), 1);
    }

    // A chooser that cannot open says why where the user pressed; the dialog stays as it was.
    void aChooserThatCannotOpenSaysWhy()
    {
        open();
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("addMaterial_character")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(topDialog(), 5000);
        // Set before the press, so the next chooser reports this text as its failure instead of
        // giving a file.
        rig->desktop().failNextImageChooser(QStringLiteral("没有可用的文件对话框"));
        QTest::mouseClick(in<QAbstractButton>(topDialog(), QStringLiteral("chooseMaterialImage")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("选择图片失败: 没有可用的文件对话框"), 5000);
        QCOMPARE(rig->logLines().filter(QStringLiteral("ERROR 选择图片失败")).size(), 1);
        QVERIFY(topDialog());
        // The choice is logged only when a file was chosen, so a chooser that failed leaves no
        // such line.
        QVERIFY(rig->logLines().filter(QStringLiteral("ACTION 选择素材图片")).isEmpty());
    }

    // Two equal records: the delete removes the one shown, and the save keeps the other.
    void deleteRemovesThatVeryRecord()
    {
        const QString file = image(QStringLiteral("same.png"));
        // All three records share one path, and the first two are equal in every member. Removing
        // by comparison could take both and leave only the third; the expected result still has
        // two.
        store(settings::sceneMaterials,
              QStringLiteral(R"([{"name":"街道","path":"%1"},{"name":"街道","path":"%1"},{"name":"河边","path":"%1"}])")
                  .arg(file));
        open();
        page()->setCurrentTab(1);
        // Index 2 is the last of the three cards, so once it exists the card pressed below does
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 2), 5000);
        QTest::mouseClick(in<QToolButton>(card(QStringLiteral("scene"), 1), QStringLiteral("deleteMaterial")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ConfirmDialog *>(topDialog()), 5000);
        auto *dialog = qobject_cast<ConfirmDialog *>(topDialog());
        QCOMPARE(in<QLabel>(dialog, QStringLiteral("confirmMessage"))->text(),
                 QStringLiteral("确定要删除素材\"街道\"吗？\n此操作无法撤销。"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("素材已删除"), 5000);
        // No save was pressed: unlike an addition, a deletion writes the list itself, and the
        // toast tells of a removal already stored.
        QCOMPARE(stored(settings::sceneMaterials),
                 QStringLiteral(R"([{"name":"街道","path":"%1"},{"name":"河边","path":"%1"}])").arg(file));
        QVERIFY(rig->logLines().contains(QStringLiteral("ACTION 删除素材 | 街道")));
    }

    // "@" is put in front unless there; the record keeps "name", "path", "characterId" in order. An
    // answer without a username keeps the name sent; one without an id is stored with an empty one
    // and can be uploaded again.
    void registerAsCharacter_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("id");
        // The sent name plays no part when the answer has a username: "hero.one" becomes
        // "@hero.one".
        QTest::newRow("plain") << QByteArray(R"({"id":"char-7","username":"hero.one"})") << QStringLiteral("@hero.one")
                               << QStringLiteral("char-7");
        QTest::newRow("already with @") << QByteArray(R"({"id":"char-7","username":"@hero.two"})")
                                        << QStringLiteral("@hero.two") << QStringLiteral("char-7");
        // With no username in the answer the name that was sent, "宝剑", is used and gets its "@"
        // all the same.
        QTest::newRow("no username") << QByteArray(R"({"id":"char-7"})") << QStringLiteral("@宝剑")
                                     << QStringLiteral("char-7");
        // The empty id column stands for an answer without one. It turns the expectations for the
        // button and the badge round in the test below.
        QTest::newRow("no character id") << QByteArray(R"({"username":"hill"})") << QStringLiteral("@hill")
                                         << QString();
    }
    void registerAsCharacter()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, named);
        QFETCH(QString, id);
        // Derived from the expected id: "char-7" means the button ends as done and disabled, an
        // empty id means it can be pressed again.
        const bool registered = !id.isEmpty();
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"),
                         FakeResponse::text(200, answer, "application/json"));
        const QString file = image(QStringLiteral("prop.png"));
        store(settings::propMaterials, QStringLiteral(R"([{"name":"宝剑","path":"%1"}])").arg(file));
        open();
        page()->setCurrentTab(2);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("prop"), 0), 5000);
        // This pointer is used again after the upload has ended, so the test relies on the card
        // being updated in place and not built anew.
        auto *upload = in<BusyButton>(card(QStringLiteral("prop"), 0), QStringLiteral("uploadMaterial"));
        QCOMPARE(upload->text(), QStringLiteral("上传"));
        // An icon cannot be asked which glyph it shows, so both are drawn at 16 pixels and
        // compared as images. Glyph, colour and size must all match the ones the button uses.
        const auto shows = [upload](Glyph glyph) {
            return upload->icon().pixmap(16).toImage() == glyphIcon(glyph, Qt::white, 16).pixmap(16).toImage();
        };
        QVERIFY(shows(Glyph::cloudUpload));
        QTest::mouseClick(upload, Qt::LeftButton);
        // Compared without a wait: the busy state has to be set within the click, before a second
        // press could start another upload.
        QCOMPARE(upload->text(), QStringLiteral("上传中..."));
        QVERIFY(!upload->isEnabled());
        // The clip goes to the storage before the registration is asked for, and this one wait
        // covers both steps, hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("上传成功！角色名称已更新为: ") + named, 60000);
        // The three-argument arg() fills the places by number in one pass: %1 is the path, %2 the
        // new name, %3 the id. In the row without an id the member is still written, as
        // "characterId":"".
        QCOMPARE(stored(settings::propMaterials),
                 QStringLiteral(R"([{"name":"%2","path":"%1","characterId":"%3"}])").arg(file, named, id));
        // Waited for, since the button may change its text a little after the toast has appeared.
        QTRY_COMPARE(upload->text(), registered ? QStringLiteral("已上传") : QStringLiteral("上传"));
        QVERIFY(shows(registered ? Glyph::check : Glyph::cloudUpload));
        QCOMPARE(upload->isEnabled(), !registered);
        QCOMPARE(in<QWidget>(card(QStringLiteral("prop"), 0), QStringLiteral("uploadedBadge"))->isVisible(),
                 registered);
        QVERIFY(rig->logLines().contains(QStringLiteral("INFO 素材上传成功 | 角色ID: ") + id +
                                         QStringLiteral(", 名称: ") + named));
        // One press makes exactly one registration, also in the row where the answer had no id.
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/sora/v1/characters")).size(), 1);
    }

    // A failed registration renames and stores nothing.
    void aFailedUploadLeavesTheRecord_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        // The body is not JSON and the status is an error. An empty "shown" means that only the
        // beginning of the message is checked.
        QTest::newRow("server error") << 500 << QByteArray("down") << QString();
    }
    void aFailedUploadLeavesTheRecord()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"),
                         FakeResponse::text(status, answer, "application/json"));
        const QString file = image(QStringLiteral("s.png"));
        const QString before = QStringLiteral(R"([{"name":"山","path":"%1"}])").arg(file);
        store(settings::sceneMaterials, before);
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 0), 5000);
        auto *upload = in<BusyButton>(card(QStringLiteral("scene"), 0), QStringLiteral("uploadMaterial"));
        QTest::mouseClick(upload, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.toastText().startsWith(QStringLiteral("上传失败: ")), 60000);
        if (!shown.isEmpty())
            QCOMPARE(w.toastText(), shown);
        // Looks through every toast shown so far, not just the current one, so a success announced
        // first and then replaced by the failure is caught too.
        QVERIFY(!w.toastsShown().join(u'\n').contains(QStringLiteral("上传成功")));
        QCOMPARE(Toast::current(w.window.get())->duration(), std::chrono::milliseconds(5000));
        // The record in the page's memory is checked apart from the stored text below: a new name
        // kept only in memory would be written by the next save.
        QCOMPARE(dumpJson(page()->materialsOf(Kind::scene).first().record),
                 dumpJson(Json{{"name", "山"}, {"path", toStd(file)}}));
        QCOMPARE(stored(settings::sceneMaterials), before);
        QCOMPARE(in<QLabel>(card(QStringLiteral("scene"), 0), QStringLiteral("materialName"))->text(),
                 QStringLiteral("山"));
        QCOMPARE(upload->text(), QStringLiteral("上传"));
        QVERIFY(upload->isEnabled());
        // One failure gives one error line, not one for each layer it passes through.
        QVERIFY(rig->logLines().filter(QStringLiteral("ERROR 上传素材失败")).size() == 1);
    }

    // The page closes while the service registers the material: the answer is still stored, found
    // again by path and name, and a page opened meanwhile shows the upload and then its result.
    void lateUploadIsStored()
    {
        FakeResponse held = FakeResponse::json(200, Json{{"id", "char-late"}, {"username", "late"}});
        // The server keeps the answer back until releaseHeld(), and heldCount() tells that the
        // request has arrived. That fixes the order of events without relying on timing.
        held.hold = true;
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"), held);
        const QString file = image(QStringLiteral("c.png"));
        // Both records have the same path and differ only in name. The path alone would find "别人"
        // first, so the answer lands rightly only if the name is compared as well.
        store(settings::characterMaterials,
              QStringLiteral(R"({"xianxia":[{"name":"别人","path":"%1"},{"name":"仙人","path":"%1"}]})").arg(file));
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("character"), 1), 5000);
        QTest::mouseClick(in<BusyButton>(card(QStringLiteral("character"), 1), QStringLiteral("uploadMaterial")),
                          Qt::LeftButton);
        // The page may be closed only after the request has reached the server; closed earlier,
        // the test would not be about an answer to a registration under way.
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        w.closeSpace();
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("character"), 1), 5000);
        // Both share the upload key (the path): both show it running.
        auto *other = in<BusyButton>(card(QStringLiteral("character"), 0), QStringLiteral("uploadMaterial"));
        auto *mine = in<BusyButton>(card(QStringLiteral("character"), 1), QStringLiteral("uploadMaterial"));
        QCOMPARE(mine->text(), QStringLiteral("上传中..."));
        QCOMPARE(other->text(), QStringLiteral("上传中..."));
        rig->server().releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(mine->text(), QStringLiteral("已上传"), 30000);
        // The other card stops showing the upload but is not marked as uploaded, because only the
        // record that was sent received the id.
        QCOMPARE(other->text(), QStringLiteral("上传"));
        QCOMPARE(
            stored(settings::characterMaterials),
            QStringLiteral(
                R"({"xianxia":[{"name":"别人","path":"%1"},{"name":"@late","path":"%1","characterId":"char-late"}]})")
                .arg(file));
        // A save from this page keeps the registration.
        save(QStringLiteral("character"));
        // A save writes the page's own lists. If this page had changed only its button and not its
        // record, the save would have put the old name back and lost the id.
        QVERIFY(stored(settings::characterMaterials).contains(QStringLiteral("char-late")));
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/sora/v1/characters")).size(), 1);
    }

    // Keys that could not be read are kept aside once; from then on every list is saved again,
    // theirs too, and a deletion in another list says it was done.
    void anUnreadableKeyIsKeptAsideThenWritten()
    {
        const QString file = image(QStringLiteral("p.png"));
        // Two different kinds of damage: this text is not JSON at all, while the props below are
        // valid JSON with a number where the path should be text.
        store(settings::characterMaterials, QStringLiteral("{not json"));
        store(settings::sceneMaterials,
              QStringLiteral(R"([{"name":"桥","path":"%1"},{"name":"塔","path":"%1"}])").arg(file));
        store(settings::propMaterials, QStringLiteral(R"([{"name":"灯","path":7}])"));
        const QMap<QString, QString> kept{
            {QStringLiteral("character_materials"), QStringLiteral("{not json")},
            {QStringLiteral("prop_materials"), QStringLiteral(R"([{"name":"灯","path":7}])")}};
        open();
        QCOMPARE(page()->materialsOf(Kind::scene).size(), 2);
        // One error line for each of the two lists; the scenes between them loaded with both
        // records.
        QCOMPARE(rig->logLines().filter(QStringLiteral("ERROR 加载素材库失败")).size(), 2);
        // The copies are written after the page is already usable, so their arrival has to be
        // waited for. They hold the damaged text unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(backups(), kept, 5000);

        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 1), 5000);
        deleteCard(QStringLiteral("scene"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("素材已删除"), 5000);
        QCOMPARE(stored(settings::sceneMaterials), QStringLiteral(R"([{"name":"塔","path":"%1"}])").arg(file));
        // The deletion of a scene also replaced the damaged lists with empty ones, "{}" for the
        // characters and "[]" for the props. That is allowed here because both copies are already
        // stored.
        QCOMPARE(stored(settings::characterMaterials), QStringLiteral("{}"));
        QCOMPARE(stored(settings::propMaterials), QStringLiteral("[]"));
        save(QStringLiteral("scene"));
        QCOMPARE(w.toastText(), QStringLiteral("素材保存成功!"));

        // Read again: nothing more to keep aside.
        w.closeSpace();
        open();
        // The log keeps the lines of the first opening, so a count still at 2 means that the
        // second opening read all three lists without an error.
        QCOMPARE(rig->logLines().filter(QStringLiteral("ERROR 加载素材库失败")).size(), 2);
        QCOMPARE(backups(), kept);
    }

    // The copy of an unreadable list could not land (a full disk that still takes a short write):
    // the list was written over with an empty one and the save announced success.
    void anUnreadableListGoesOnlyAfterItsCopyLanded()
    {
        // Nine characters eight times make 72, more than the limit of 40 set below, while an empty
        // list is just the two characters "{}". The copy is refused although the overwrite would
        // have gone through.
        const QString damaged = QStringLiteral("{not json").repeated(8);
        store(settings::characterMaterials, damaged);
        const QString path = rig->context().dataFolder() + QStringLiteral("/preferences.sqlite");
        // Set after the seeding, since the damaged text itself is too long to be written once the
        // limit is in place.
        test::refuseLongWrites(path, 40);
        open();
        // Pressed on the scene tab, whose own list is fine. The save covers all three lists, so
        // its failure names the character list.
        save(QStringLiteral("scene"));
        QVERIFY2(w.toastText().startsWith(QStringLiteral("保存素材库失败: character_materials: ")),
                 qPrintable(w.toastText()));
        QVERIFY2(w.toastText().contains(QStringLiteral("disk is full")), qPrintable(w.toastText()));
        QVERIFY(!w.toastsShown().contains(QStringLiteral("素材保存成功!")));
        // Lets the writes still queued finish first, so an overwrite on its way would show up in
        // the comparison.
        test::await(prefs().flush());
        QCOMPARE(stored(settings::characterMaterials), damaged);
        QVERIFY(backups().isEmpty());

        test::dropLongWriteRefusal(path);
        // The failure toast may still be showing and would end the wait inside save() at once,
        // which is why the success is waited for again afterwards.
        save(QStringLiteral("scene"));
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("素材保存成功!"), 5000);
        QCOMPARE(stored(settings::characterMaterials), QStringLiteral("{}"));
        // The extra parentheses keep the commas between the braces from being taken as separate
        // arguments of the macro.
        QCOMPARE(backups(), (QMap<QString, QString>{{QStringLiteral("character_materials"), damaged}}));
    }

    // The character list's writes are refused: a character's deletion does not happen, on the
    // page as in the store, and says so; a scene's deletion and save still land.
    void aRefusedWriteUndoesOnlyItsOwnList()
    {
        const QString file = image(QStringLiteral("r.png"));
        const QString characters =
            QStringLiteral(R"({"xianxia":[{"name":"甲","path":"%1"},{"name":"乙","path":"%1"}]})").arg(file);
        store(settings::characterMaterials, characters);
        store(settings::sceneMaterials, QStringLiteral(R"([{"name":"桥","path":"%1"}])").arg(file));
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("character"), 1), 5000);
        // The refusal covers this one key and comes after the seeding. Writes of the scene list go
        // through as before.
        test::refuseWritesOf(rig->context().dataFolder() + QStringLiteral("/preferences.sqlite"),
                             settings::characterMaterials.name());

        deleteCard(QStringLiteral("character"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.toastText().startsWith(QStringLiteral("删除失败: ")), 5000);
        QVERIFY2(w.toastText().contains(QStringLiteral("disk is full")), qPrintable(w.toastText()));
        QVERIFY(!w.toastsShown().contains(QStringLiteral("素材已删除")));
        QCOMPARE(stored(settings::characterMaterials), characters);
        QStringList names;
        // The whole order is compared: the record has to come back to its first place, not at the
        // end of the list.
        for (const auto &m : page()->materialsOf(Kind::character))
            names << materialName(m.record);
        QCOMPARE(names, (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        QTRY_COMPARE_WITH_TIMEOUT(
            in<QLabel>(card(QStringLiteral("character"), 0), QStringLiteral("materialName"))->text(),
            QStringLiteral("甲"), 5000);
        // The deletion is logged as an action only when it was stored, so the refused one leaves
        // no such line.
        QVERIFY(!rig->logLines().contains(QStringLiteral("ACTION 删除素材 | 甲")));

        page()->setCurrentTab(1);
        deleteCard(QStringLiteral("scene"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("素材已删除"), 5000);
        QCOMPARE(stored(settings::sceneMaterials), QStringLiteral("[]"));
        save(QStringLiteral("scene"));
        // The scenes were stored, but the save goes over all three lists and so reports the
        // character list, which still cannot be written.
        QVERIFY2(w.toastText().startsWith(QStringLiteral("保存素材库失败: character_materials: ")),
                 qPrintable(w.toastText()));
        QCOMPARE(stored(settings::characterMaterials), characters);
    }

    // First a record without a name, which is shown and copied under a substitute text; then a new
    // style, refused without a name and afterwards listed under an id made from it.
    void copyNameAndAddStyle()
    {
        // The record has no "name" and its picture does not exist; neither keeps the card from
        // being built.
        store(settings::sceneMaterials, QStringLiteral(R"([{"path":"/nowhere.png"}])"));
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 0), 5000);
        QCOMPARE(in<QLabel>(card(QStringLiteral("scene"), 0), QStringLiteral("materialName"))->text(),
                 QStringLiteral("未命名"));
        press(in<QToolButton>(card(QStringLiteral("scene"), 0), QStringLiteral("copyMaterialName")));
        // The clipboard receives the text shown on the card, not an empty name.
        QCOMPARE(rig->desktop().clipboard, QStringLiteral("未命名"));
        QCOMPARE(w.toastText(), QStringLiteral("已复制: 未命名"));
        QCOMPARE(Toast::current(w.window.get())->duration(), std::chrono::milliseconds(2000));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 复制素材名称 | 未命名"));

        page()->setCurrentTab(0);
        QTest::mouseClick(w.find<QToolButton>(QStringLiteral("addStyle")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(topDialog(), 5000);
        // Confirmed with an empty name: only a toast appears, and the same dialog is filled in
        // below.
        QTest::mouseClick(in<QPushButton>(topDialog(), QStringLiteral("confirmAddStyle")), Qt::LeftButton);
        QCOMPARE(w.toastText(), QStringLiteral("请输入风格名称"));
        in<QLineEdit>(topDialog(), QStringLiteral("styleNameField"))->setText(QStringLiteral("Sci Fi 风"));
        QTest::mouseClick(in<QAbstractButton>(topDialog(), QStringLiteral("styleColor_3")), Qt::LeftButton);
        QTest::mouseClick(in<QPushButton>(topDialog(), QStringLiteral("confirmAddStyle")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("风格添加成功!"), 5000);
        const AnimeStyle added = rig->context().styles().styles().last();
        // The id comes from the name in lower case with spaces as underscores; other letters stay.
        // "Sci Fi 风" gives "sci_fi_风".
        QCOMPARE(added.id, QStringLiteral("sci_fi_风"));
        QCOMPARE(added.description, QStringLiteral("自定义风格"));
        QCOMPARE(added.color, QColor(0xFF667EEA));
        // The new row is found by its id at once, without the page being opened again.
        QVERIFY(w.find<QAbstractButton>(QStringLiteral("styleRow_sci_fi_风")));
    }

    // The pictures need no mouse: Tab reaches each, named by its material; Enter, Return, Space
    // and a screen reader's press open the viewer as a click does. Without a picture there is
    // nothing to press.
    void picturesWorkWithoutAMouse()
    {
        const QString file = image(QStringLiteral("k.png"));
        store(settings::sceneMaterials, QStringLiteral(R"([{"name":"湖","path":"%1"},{"name":"无图"}])").arg(file));
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 1), 5000);
        auto *picture = in<QAbstractButton>(card(QStringLiteral("scene"), 0), QStringLiteral("materialImage"));
        QVERIFY(picture->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(picture);
        QCOMPARE(reader->role(), QAccessible::Button);
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("湖"));
        // The second record has no "path". Its picture control exists but is disabled, so it
        // cannot open an empty viewer.
        QVERIFY(!in<QAbstractButton>(card(QStringLiteral("scene"), 1), QStringLiteral("materialImage"))->isEnabled());
        // Return and the keypad's Enter are different keys in Qt, so each has its own entry; the
        // last one goes through the accessibility interface without any key event.
        const std::function<void()> presses[] = {
            [&] { QTest::keyClick(picture, Qt::Key_Return); },
            [&] { QTest::keyClick(picture, Qt::Key_Enter, Qt::KeypadModifier); },
            [&] { QTest::keyClick(picture, Qt::Key_Space); },
            [&] { reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); },
        };
        for (const auto &press : presses) {
            press();
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ImageViewer *>(topDialog()), 5000);
            QCOMPARE(qobject_cast<ImageViewer *>(topDialog())->viewerImage().imagePath, file);
            // The viewer is closed and its end awaited in every round, otherwise the next press
            // would find the old one and pass without having opened anything.
            topDialog()->reject();
            QTRY_VERIFY_WITH_TIMEOUT(!topDialog(), 5000);
        }
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // The picker: every style's characters on one tab in stored order, the whole record handed
    // over, a scene list that cannot be read leaving only its own tab empty.
    void pickerHandsOverTheWholeRecord()
    {
        const QString file = image(QStringLiteral("pick.png"));
        // Two styles with one character each. The picker puts them on one tab in stored order, "甲"
        // at 0 and "@乙" at 1, though a single style's list has only one.
        store(
            settings::characterMaterials,
            QStringLiteral(
                R"({"gufeng":[{"name":"甲","path":"%1"}],"xianxia":[{"name":"@乙","path":"%1","characterId":"c-2"}]})")
                .arg(file));
        // Valid JSON, but an object where the scenes have to be a list.
        store(settings::sceneMaterials, QStringLiteral(R"({"not":"a list"})"));
        store(settings::propMaterials, QStringLiteral(R"([{"name":"丙"}])"));
        open();
        // Held by the coroutine too: a failed check may leave this function before it ends.
        auto chosen = std::make_shared<std::optional<std::optional<MaterialRecord>>>();
        // The outer optional tells whether the picker has ended, the inner one whether it gave a
        // record. Both are needed to tell a picker still open from one closed without a choice.
        // Resetting the outer one makes each round wait for its own result.
        const auto pick = [&] {
            chosen->reset();
            // The coroutine captures nothing and takes everything as parameters. Parameters are
            // copied into its frame, while captures would be gone with the temporary lambda at its
            // first suspension. The context is passed by reference and must outlive the coroutine.
            startDetached([](QWidget *context, AppContext &app, auto out) -> QCoro::Task<> {
                *out = co_await pickMaterial(context, app);
            }(w.space, rig->context(), chosen));
        };
        pick();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MaterialPickerDialog *>(topDialog()), 5000);
        auto *picker = qobject_cast<MaterialPickerDialog *>(topDialog());
        QCOMPARE(picker->materialsOn(0).size(), 2);
        QCOMPARE(materialName(picker->materialsOn(0).first()), QStringLiteral("甲"));
        QVERIFY(picker->materialsOn(1).isEmpty());
        QCOMPARE(picker->materialsOn(2).size(), 1);
        QStringList empties;
        // Includes labels on tabs not in front, so the single text shows that the other two tabs
        // have no empty notice.
        for (QLabel *l : picker->findChildren<QLabel *>(QStringLiteral("emptyText")))
            empties << l->text();
        QCOMPARE(empties, QStringList{QStringLiteral("暂无场景素材")});
        ORV_VERIFY_ACCESSIBLE(w.window.get());
        picker->setCurrentTab(0);
        QTRY_VERIFY_WITH_TIMEOUT(picker->gridOn(0)->cardAt(1), 5000);
        QTest::mouseClick(picker->gridOn(0)->cardAt(1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(chosen->has_value(), 5000);
        // The id comes along with the name and path, though the tile was chosen only by its
        // position.
        QCOMPARE(dumpJson(chosen->value().value()),
                 dumpJson(Json{{"name", "@乙"}, {"path", toStd(file)}, {"characterId", "c-2"}}));

        // Closed by its button: nothing is handed over.
        pick();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MaterialPickerDialog *>(topDialog()), 5000);
        QTest::mouseClick(in<QToolButton>(topDialog(), QStringLiteral("closePicker")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(chosen->has_value(), 5000);
        // The outer value is set and the inner one empty: the picker ended and nothing was chosen.
        QVERIFY(!chosen->value().has_value());

        // In a small window the whole panel shows, and a tile is picked with the keyboard.
        w.window->resize(800, 600);
        // The resize may take effect later, and the picker should be laid out in the small window
        // from the start.
        QTRY_COMPARE_WITH_TIMEOUT(w.window->size(), QSize(800, 600), 5000);
        pick();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MaterialPickerDialog *>(topDialog()), 5000);
        picker = qobject_cast<MaterialPickerDialog *>(topDialog());
        QTRY_VERIFY_WITH_TIMEOUT(picker->gridOn(0)->cardAt(0) && picker->gridOn(0)->cardAt(0)->isVisible(), 5000);
        // The panel's corner is mapped to the window's coordinates, so it can be compared with the
        // window's own rectangle.
        const QRect panel(picker->panel()->mapTo(w.window.get(), QPoint()), picker->panel()->size());
        QVERIFY2(w.window->rect().contains(panel), qPrintable(QStringLiteral("panel at %1,%2 %3x%4")
                                                                  .arg(panel.x())
                                                                  .arg(panel.y())
                                                                  .arg(panel.width())
                                                                  .arg(panel.height())));
        // The cast also checks that a tile is a real button, which gives it focus and keyboard
        // presses; it would be null for a plain widget.
        auto *tile = qobject_cast<QAbstractButton *>(picker->gridOn(0)->cardAt(0));
        QVERIFY(tile->focusPolicy() & Qt::TabFocus);
        QTest::keyClick(tile, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(chosen->has_value(), 5000);
        QCOMPARE(materialName(chosen->value().value()), QStringLiteral("甲"));
    }

    // A character list that could not be read stopped the picker's reading there: the scene and
    // prop tabs were empty. Each list is read on its own, and the damaged one kept aside.
    void pickerReadsEachListOnItsOwn_data()
    {
        // The number is the position of the damaged list, 0 for characters, 1 for scenes and 2 for
        // props, and indexes the arrays in the test as well as the picker's tabs.
        QTest::addColumn<int>("damaged");
        QTest::addColumn<QString>("damage");
        QTest::newRow("characters not JSON") << 0 << "{not json";
        QTest::newRow("characters of another shape") << 0 << R"({"xianxia":{"name":"甲"}})";
        QTest::newRow("scenes with a member not text") << 1 << R"([{"name":7}])";
        QTest::newRow("scenes of another kind") << 1 << "7";
        QTest::newRow("props not a list") << 2 << R"({"name":"灯"})";
    }
    void pickerReadsEachListOnItsOwn()
    {
        QFETCH(int, damaged);
        QFETCH(QString, damage);
        // The order has to match the picker's tabs, since the same index selects the key, the
        // sound text, the expected size and the tab.
        const Setting<QString> *keys[] = {&settings::characterMaterials, &settings::sceneMaterials,
                                          &settings::propMaterials};
        const QString sound[] = {QStringLiteral(R"({"xianxia":[{"name":"甲"}],"dushi":[{"name":"乙"}]})"),
                                 QStringLiteral(R"([{"name":"桥"}])"),
                                 QStringLiteral(R"([{"name":"灯"},{"name":"伞"}])")};
        // Tab 0 expects 2 because the two styles hold one character each and are shown together.
        const int sizes[] = {2, 1, 2};
        // The row "7" stands for a value of another stored type. It is written as an integer, so
        // reading the key as text fails before any JSON is parsed.
        const bool number = damage == QLatin1String("7");
        for (int key = 0; key < 3; ++key) {
            if (key == damaged && number)
                test::await(prefs().setInt(keys[key]->name(), 7));
            else
                store(*keys[key], key == damaged ? damage : sound[key]);
        }
        // Declared before the picker, so the picker is destroyed first. A child on the stack that
        // outlived its parent would be deleted twice.
        QWidget window;
        // No page is open here, so the reading is the picker's own. The sizes are compared right
        // after, which means that the constructor has read the lists.
        MaterialPickerDialog picker(&window, rig->context(), {});
        for (int key = 0; key < 3; ++key)
            QCOMPARE(picker.materialsOn(key).size(), key == damaged ? 0 : sizes[key]);
        // The copy is text even for the integer, as "7".
        QTRY_COMPARE_WITH_TIMEOUT(backups(), (QMap<QString, QString>{{keys[damaged]->name(), damage}}), 5000);
        // The picker only reads: the damaged value stays under its key, in the type it was stored
        // with, beside the copy.
        if (number)
            QCOMPARE(prefs().getInt(keys[damaged]->name()), std::optional<qint64>(7));
        else
            QCOMPARE(stored(*keys[damaged]), damage);
    }

    // The registration answered after the page closed, and the character list before the scene's
    // could not be read: the search stopped there, the answer was lost and the material could be
    // registered again. It is stored on its record; the damaged list stays as it was.
    void lateUploadIsStoredPastAnUnreadableList()
    {
        FakeResponse held = FakeResponse::json(200, Json{{"id", "char-bridge"}, {"username", "bridge"}});
        held.hold = true;
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"), held);
        const QString file = image(QStringLiteral("s.png"));
        store(settings::characterMaterials, QStringLiteral("{not json"));
        store(settings::sceneMaterials, QStringLiteral(R"([{"name":"桥","path":"%1"}])").arg(file));
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 0), 5000);
        press(in<BusyButton>(card(QStringLiteral("scene"), 0), QStringLiteral("uploadMaterial")));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        // Closed before the answer is released, so no page is left to take the result and the
        // library service has to find the record in the store.
        w.closeSpace();
        rig->server().releaseHeld();
        // The service counts uploads independently of any page; with the page closed this is the
        // only sign that the work has ended.
        QTRY_COMPARE_WITH_TIMEOUT(rig->context().materials().uploadsUnderWay(), 0, 30000);
        rig->settle();
        QCOMPARE(stored(settings::sceneMaterials),
                 QStringLiteral(R"([{"name":"@bridge","path":"%1","characterId":"char-bridge"}])").arg(file));
        // Only the list containing the record is written. The damaged one stays in place although
        // its copy exists, unlike after a save, which would replace it with "{}".
        QCOMPARE(stored(settings::characterMaterials), QStringLiteral("{not json"));
        QCOMPARE(backups().value(QStringLiteral("character_materials")), QStringLiteral("{not json"));

        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 0), 5000);
        QCOMPARE(in<BusyButton>(card(QStringLiteral("scene"), 0), QStringLiteral("uploadMaterial"))->text(),
                 QStringLiteral("已上传"));
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/sora/v1/characters")).size(), 1);
    }

    // A registration answered after its page closed, or after its material was deleted: the answer
    // lands on that very material (an equal one beside it, an addition not saved yet), or is told
    // as failed when the material is gone, never as stored. A material deleted while its clip
    // uploads buys no registration.
    void aLateAnswerLandsOnItsOwnMaterial_data()
    {
        QTest::addColumn<QString>("before");
        // True when the material is added through the dialog and not seeded; "before" is then
        // empty and nothing is stored in advance.
        QTest::addColumn<bool>("added");
        QTest::addColumn<int>("index");
        // The request whose answer is kept back, which decides how far the upload has come when
        // the page closes or the card is deleted.
        QTest::addColumn<QString>("heldAt");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("after");
        // The path's place is left open and filled once the whole expected list has been put
        // together; arg() then replaces %1 wherever it occurs.
        const QString registered = QStringLiteral(R"({"name":"@late","path":"%1","characterId":"char-late"})");
        const QString registrations = QStringLiteral("/sora/v1/characters");
        // The second of two equal records is uploaded. Path and name would fit the first one too,
        // so the expected list, with the first unchanged, shows that the right one was found.
        QTest::newRow("beside an equal one")
            << QStringLiteral(R"([{"name":"桥","path":"%1"},{"name":"桥","path":"%1"}])") << false << 1 << registrations
            << QString() << QStringLiteral(R"([{"name":"桥","path":"%1"},)") + registered + u']';
        // Nothing was saved, yet the registered record ends up in the store: the answer has to
        // bring the addition itself along.
        QTest::newRow("an addition not saved")
            << QString() << true << 0 << registrations << QString() << u'[' + registered + u']';
        // The registration had already been sent, so the message names the id that was created
        // without a material to carry it.
        QTest::newRow("deleted meanwhile")
            << QStringLiteral(R"([{"name":"桥","path":"%1"}])") << false << 0 << registrations
            << QStringLiteral("上传失败: 素材已删除，角色ID: char-late") << QStringLiteral("[]");
        // Held one step earlier, at the storage. The deletion comes before the registration has
        // been asked for, and the message says that no character was made.
        QTest::newRow("deleted while its clip uploads")
            << QStringLiteral(R"([{"name":"桥","path":"%1"}])") << false << 0 << QStringLiteral("/storage/v1/object/*")
            << QStringLiteral("素材已删除，未创建角色") << QStringLiteral("[]");
    }
    void aLateAnswerLandsOnItsOwnMaterial()
    {
        QFETCH(QString, before);
        QFETCH(bool, added);
        QFETCH(int, index);
        QFETCH(QString, heldAt);
        QFETCH(QString, told);
        QFETCH(QString, after);
        // Only the rows with a deletion expect a message; in the others the page is closed and
        // there is nobody to tell.
        const bool deleted = !told.isEmpty();
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"),
                         FakeResponse::json(200, Json{{"id", "char-late"}, {"username", "late"}}));
        FakeResponse held = FakeResponse::json(200, Json{{"id", "char-late"}, {"username", "late"}});
        held.hold = true;
        // In the first three rows this is the same address as above, and the later answer counts.
        // In the last row the plain registration answer stays available, so it is the upload's own
        // decision not to ask for it.
        rig->server().on("POST", heldAt, held);
        const QString file = image(QStringLiteral("b.png"));
        if (!before.isEmpty())
            store(settings::sceneMaterials, before.arg(file));
        open();
        page()->setCurrentTab(1);
        if (added)
            addThroughDialog(QStringLiteral("scene"), QStringLiteral("桥"), file);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), index), 5000);
        press(in<BusyButton>(card(QStringLiteral("scene"), index), QStringLiteral("uploadMaterial")));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        // The page stays open after a deletion because the outcome is read from its toast.
        if (deleted) {
            deleteCard(QStringLiteral("scene"), index);
            QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("素材已删除"), 5000);
        } else {
            w.closeSpace();
        }
        rig->server().releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(rig->context().materials().uploadsUnderWay(), 0, 30000);
        rig->settle();
        QCOMPARE(stored(settings::sceneMaterials), after.arg(file));
        if (deleted) {
            QCOMPARE(w.toastText(), told);
            QVERIFY(!rig->logLines().join(u'\n').contains(QStringLiteral("INFO 素材上传成功")));
            // 1 when the registration itself was held, since it had been sent before the deletion;
            // 0 when the clip was held.
            QCOMPARE(rig->server().requestsTo(QStringLiteral("/sora/")).size(),
                     heldAt.startsWith(QStringLiteral("/sora/")) ? 1 : 0);
            return;
        }
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), index), 5000);
        QCOMPARE(in<BusyButton>(card(QStringLiteral("scene"), index), QStringLiteral("uploadMaterial"))->text(),
                 QStringLiteral("已上传"));
    }

    // The registration is answered while the application quits: the quit waits for it, and the
    // next start finds the material registered.
    void theQuitWaitsForARegistration()
    {
        FakeResponse late = FakeResponse::json(200, Json{{"id", "char-q"}, {"username", "quit"}});
        // A delay and not a hold: the test is inside restart() when the answer is due and could
        // not release it.
        late.delayMs = 1000;
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"), late);
        const QString file = image(QStringLiteral("q.png"));
        store(settings::sceneMaterials, QStringLiteral(R"([{"name":"湖","path":"%1"}])").arg(file));
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 0), 5000);
        press(in<BusyButton>(card(QStringLiteral("scene"), 0), QStringLiteral("uploadMaterial")));
        // The request must have arrived before the quit begins, otherwise there would be no
        // registration to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().requestsTo(QStringLiteral("/sora/v1/characters")).size(), 1, 60000);
        w = {};
        // Quits and starts again on the same data, so the next line reads what the quit left in
        // the store.
        rig->restart(false);
        QCOMPARE(stored(settings::sceneMaterials),
                 QStringLiteral(R"([{"name":"@quit","path":"%1","characterId":"char-q"}])").arg(file));
    }

    // The hosted storage takes the clip and never answers: the upload ends in a failure the user
    // reads, and the material can be uploaded again.
    void anUploadNeverAnsweredEndsAndCanBeTriedAgain()
    {
        // Set up before the first change to timings(), and in scope until the end, so both limits
        // chosen below are within its lifetime.
        const test::TimingsScope timingsScope;
        // The answer is held without end, so it is this limit of one second that ends the upload.
        timings().uploadStall = std::chrono::milliseconds(1000);
        FakeResponse silent = FakeResponse::json(200, Json::object());
        silent.hold = true;
        rig->server().on("POST", QStringLiteral("/storage/v1/object/*"), silent);
        rig->server().on("POST", QStringLiteral("/sora/v1/characters"),
                         FakeResponse::json(200, Json{{"id", "char-9"}, {"username", "hill"}}));
        const QString file = image(QStringLiteral("u.png"));
        store(settings::sceneMaterials, QStringLiteral(R"([{"name":"山","path":"%1"}])").arg(file));
        open();
        page()->setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("scene"), 0), 5000);
        auto *upload = in<BusyButton>(card(QStringLiteral("scene"), 0), QStringLiteral("uploadMaterial"));
        press(upload);
        QTRY_VERIFY_WITH_TIMEOUT(w.toastText().startsWith(QStringLiteral("上传失败: ")), 60000);
        QVERIFY2(w.toastText().contains(QStringLiteral("请求超时")), qPrintable(w.toastText()));
        QCOMPARE(upload->text(), QStringLiteral("上传"));
        QVERIFY(upload->isEnabled());
        // Without a stored clip nothing is registered, so the failed attempt leaves no character
        // behind.
        QVERIFY(rig->server().requestsTo(QStringLiteral("/sora/")).isEmpty());

        // Lets the first, abandoned request go before the storage is given an answer that comes at
        // once.
        rig->server().releaseHeld();
        rig->server().on("POST", QStringLiteral("/storage/v1/object/*"), FakeResponse::json(200, Json::object()));
        // The retry is answered: a loaded machine must not stall it into the limit.
        timings().uploadStall = std::chrono::seconds(60);
        // The same button is pressed again, so a failed upload must leave the card and its control
        // in place.
        press(upload);
        QTRY_COMPARE_WITH_TIMEOUT(upload->text(), QStringLiteral("已上传"), 60000);
        QCOMPARE(stored(settings::sceneMaterials),
                 QStringLiteral(R"([{"name":"@hill","path":"%1","characterId":"char-9"}])").arg(file));
    }

    // A theme change reaches the icons the page draws in the theme's colour: the styles' "+" and
    // every "保存".
    void iconsFollowTheTheme()
    {
        open();
        const QColor before = rig->context().theme().colors().primary;
        test::await(rig->context().theme().setTheme(QStringLiteral("sakura")));
        const QColor primary = rig->context().theme().colors().primary;
        // Without a real difference between the two colours, icons that were not redrawn would
        // pass the comparisons below.
        QVERIFY(primary != before);
        // Draws the expected glyph in the given colour and compares the pixels. The size must be
        // the one used on that button: 22 for the plus, 16 for the save icons.
        const auto drawn = [](QAbstractButton *button, Glyph glyph, const QColor &colour, int size) {
            return button->icon().pixmap(size).toImage() == glyphIcon(glyph, colour, size).pixmap(size).toImage();
        };
        QVERIFY(drawn(w.find<QToolButton>(QStringLiteral("addStyle")), Glyph::plus, primary, 22));
        // Two of these tabs are not in front; their icons have to be redrawn as well, not just
        // when the tab is next shown.
        for (const QString &kind : {QStringLiteral("character"), QStringLiteral("scene"), QStringLiteral("prop")})
            QVERIFY2(drawn(w.find<QPushButton>(QStringLiteral("saveMaterials_") + kind), Glyph::save, primary, 16),
                     qPrintable(kind));
    }

    // Saves pictures of the page, empty and filled, and of the picker, each at both window sizes.
    // The images are not compared with anything; the checks make sure that size and content are
    // settled before each shot.
    void screenshots()
    {
        open();
        test::saveShot(w.window.get(), QStringLiteral("materials_empty_1280x800"));
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("materials_empty_800x600"));
        w.window->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 1280, 5000);
        const QString a = image(QStringLiteral("a.png"));
        store(
            settings::characterMaterials,
            QStringLiteral(
                R"({"xianxia":[{"name":"@仙子","path":"%1","characterId":"c1"},{"name":"剑客","path":"%1"},{"name":"无图"}]})")
                .arg(a));
        // The list was stored while the page was open, so the page is closed and opened again to
        // read it.
        w.closeSpace();
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("character"), 2), 5000);
        // Pictures load in the background. Cards 0 and 1 have one each and card 2 has none, so the
        // count to wait for is 2.
        QTRY_COMPARE_WITH_TIMEOUT(
            readyPictures({card(QStringLiteral("character"), 0), card(QStringLiteral("character"), 1)}), 2, 10000);
        test::saveShot(w.window.get(), QStringLiteral("materials_filled_1280x800"));
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        // Focus is given with the reason of the Tab key, so the shot can show the mark a keyboard
        // user sees.
        in<QWidget>(card(QStringLiteral("character"), 1), QStringLiteral("materialImage"))
            ->setFocus(Qt::TabFocusReason);
        test::saveShot(w.window.get(), QStringLiteral("materials_filled_800x600"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());

        // The picker over the page at both sizes, a tile holding the keyboard focus.
        startDetached([](QWidget *context, AppContext &app) -> QCoro::Task<> {
            co_await pickMaterial(context, app);
        }(w.space, rig->context()));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MaterialPickerDialog *>(topDialog()), 5000);
        auto *picker = qobject_cast<MaterialPickerDialog *>(topDialog());
        QTRY_VERIFY_WITH_TIMEOUT(picker->gridOn(0)->cardAt(2), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(readyPictures({picker->gridOn(0)->cardAt(0), picker->gridOn(0)->cardAt(1)}), 2,
                                  10000);
        picker->gridOn(0)->cardAt(1)->setFocus(Qt::TabFocusReason);
        test::saveShot(w.window.get(), QStringLiteral("material_picker_800x600"));
        w.window->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 1280, 5000);
        test::saveShot(w.window.get(), QStringLiteral("material_picker_1280x800"));
        // Closing the picker lets the waiting coroutine end while the page and the context it was
        // given still exist.
        picker->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!topDialog(), 5000);
    }
};

// Creates the application and runs the private slots in the order they are declared, with init()
// and cleanup() around each data row. The moc file has to be included below because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestMaterialsLibrary)
#include "test_materials_library.moc"
