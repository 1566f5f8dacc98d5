/*
 * Drives the record list panels for scenes and props through a whole workspace window, with a fake
 * HTTP server giving the answers. A test first puts a script or a record into the workspace state
 * and queues the chat answer, then opens the window, picks the panel and clicks its button. What
 * comes out is read in several places: the request sent, the records in the state, the cards, the
 * toasts and the log. Both kinds run through the same test bodies, and the data tables or a check
 * on the kind supply what differs. The state belongs to the rig, which is made anew for each data
 * row, so no record passes from one row to the next.
 */
#include "platform/json.h"
#include "platform/preferences.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/workspace/workspace_state.h"
#include "support/fake_http_server.h"
#include "support/media_fixtures.h"
#include "views/kit/accent_button.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/image_view.h"
#include "views/kit/tinted_text.h"
#include "views/workspace/generation_header.h"
#include "views/workspace/record_list_panel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {
// Turns every single quote into a double one, so {'name':'x'} becomes {"name":"x"}. A text passed
// through here therefore cannot hold an apostrophe of its own.
QString q(const char *text)
{
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

} // namespace

class TestWorkspaceScenesProps : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    AppContext &context() { return rig->context(); }
    WorkspaceState &ws() { return context().workspace(); }
    RecordListPanel *open(test::WorkspaceWindow &w, RecordKind kind)
    {
        // The numbers are positions in the workspace navigation: 4 for scenes and 5 for every
        // other kind passed in. If the panel shown there is of another type, the cast gives null.
        w.select(kind == RecordKind::scene ? 4 : 5);
        return qobject_cast<RecordListPanel *>(w.panel());
    }
    RecordCard *card(RecordListPanel *panel, RecordId id)
    {
        // A card may appear only after the event loop has run, so this polls for up to 10 seconds.
        // After a timeout it prints a warning and returns null.
        RecordCard *c = nullptr;
        if (!QTest::qWaitFor([&] { return (c = panel->cardFor(id)) != nullptr; }, 10000))
            qWarning("no card");
        return c;
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup() { rig.reset(); }

    void aListIsMadeShownAndDrawnFromOneTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("noun");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("untitled");
        QTest::addColumn<QColor>("emptyPromptColour");
        QTest::newRow("scenes") << int(RecordKind::scene) << u"请根据以下剧本生成场景列表：\n\n"_s << u"场景"_s << 3
                                << u"未命名场景"_s << QColor(0x66, 0x7E, 0xEA);
        // The invalid colour means that this kind has none of its own for the empty prompt
        // message; the test then expects the theme's primary colour.
        QTest::newRow("props") << int(RecordKind::prop) << u"请根据以下剧本生成重要物品列表：\n\n"_s << u"物品"_s << 4
                               << u"未命名"_s << QColor();
    }
    void aListIsMadeShownAndDrawnFromOneTable()
    {
        QFETCH(int, kind);
        QFETCH(QString, lead);
        QFETCH(QString, noun);
        QFETCH(int, columns);
        QFETCH(QString, untitled);
        QFETCH(QColor, emptyPromptColour);
        const auto k = RecordKind(kind);
        ws().setScript(u"剧本"_s);
        // The second element has no name on purpose. It must still become a record, and its card
        // must fall back to the untitled text.
        test::answerChat(*rig, q("[{'name':'森林','description':'古老','time':'黄昏','significance':'关键'},"
                                 "{'description':'无名'}]"));
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        RecordListPanel *panel = open(w, k);
        QCOMPARE(panel->findChild<QLabel *>(u"recordsEmptyText"_s)->text(), u"点击\"根据剧本生成\"来创建"_s + noun);
        QTest::mouseClick(panel->header()->generateButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel->isGenerating());

        // The second message of the request carries the user's text, which must be the kind's lead
        // followed directly by the script, with nothing added.
        const QString sent = QString::fromStdString(
            rig->server().requestsTo(u"/v1/chat/completions"_s).last().json()["messages"][1]["content"]);
        QCOMPARE(sent, lead + u"剧本"_s);
        const WorkspaceRecords &records = ws().records(k);
        QCOMPARE(records.size(), 2);
        // The missing name stays missing in the record, while an empty prompt and a null image
        // address are filled in. The untitled text is thus a matter of the card alone.
        QCOMPARE(QString::fromUtf8(dumpJson(records[1].json())),
                 q("{'description':'无名','imagePrompt':'','imageUrl':null}"));
        QCOMPARE(toasts.texts.last(), u"成功生成2个"_s + noun + u"!"_s);
        QVERIFY(rig->logLines().contains(u"ACTION 开始生成"_s + noun));
        QVERIFY(rig->logLines().contains(u"INFO "_s + noun + u"生成成功 | 生成了2个"_s + noun));
        QTRY_COMPARE(panel->cards()->cardLayout()->columnsFor(panel->cards()->viewport()->width()), columns);
        RecordCard *named = card(panel, records[0].id);
        RecordCard *nameless = card(panel, records[1].id);
        QCOMPARE(nameless->findChild<TintedText *>(u"recordTitle"_s)->text(), untitled);
        // isVisibleTo asks whether the label would show if its card did, so the answer does not
        // depend on the card itself being on screen. Only scenes show a time.
        QCOMPARE(named->findChild<TintedText *>(u"recordTime"_s)->isVisibleTo(named), k == RecordKind::scene);
        // The height follows from the width and is cut to a whole number: a card 360 wide is 300
        // high for a scene (360 / 1.2) and 327 for a prop (360 / 1.1).
        QCOMPARE(named->height(), int(named->width() / (k == RecordKind::scene ? 1.2 : 1.1)));
        ORV_VERIFY_ACCESSIBLE(panel);

        // An empty prompt asks for one; a typed one is the record's at once and draws its image.
        QTest::mouseClick(named->imageButton(), Qt::LeftButton);
        QCOMPARE(toasts.texts.last(), u"请输入图片提示词"_s);
        QCOMPARE(toasts.colours.last(),
                 emptyPromptColour.isValid() ? emptyPromptColour : context().theme().colors().primary);
        named->promptEditor()->setFocus();
        test::typeText(named->promptEditor(), u"古老的森林"_s);
        // No wait here: the typed text must be in the record as soon as the keys are handled,
        // since the click below draws from it.
        QCOMPARE(QString::fromStdString(ws().find(k, records[0].id)->json()["imagePrompt"]), u"古老的森林"_s);
        QTest::mouseClick(named->imageButton(), Qt::LeftButton);
        QTRY_VERIFY(ws().find(k, records[0].id)->json()["imageUrl"].is_string());
        QCOMPARE(QString::fromStdString(rig->server().requestsTo(u"/v1/images/generations"_s).last().json()["prompt"]),
                 u"古老的森林"_s);
        QTRY_COMPARE(toasts.texts.last(), u"图片生成成功！"_s);
        QTRY_VERIFY(named->imageView()->isVisible());

        // Held in memory only: another panel instance shows the same records, nothing is stored.
        w.select(0);
        // The panel pointer is fetched again because leaving the list gives up the old panel. The
        // records reference stays usable, as it points into the workspace state and not into a
        // panel.
        panel = open(w, k);
        QCOMPARE(card(panel, records[0].id)->promptEditor()->toPlainText(), u"古老的森林"_s);
        // Each stored key is searched for the prompt, so a record saved under an unexpected key is
        // found too, and the failure names that key.
        for (const QString &key : context().preferences().keys()) {
            QString text;
            try {
                text = context().preferences().getString(key).value_or(QString());
            } catch (...) {
                continue; // not a text
            }
            QVERIFY2(!text.contains(u"古老的森林"_s), qPrintable(key));
        }
    }

    void aCardShowsItsWholePicture_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("window");
        QTest::newRow("scenes") << int(RecordKind::scene) << QSize(1280, 800);
        QTest::newRow("props, small window") << int(RecordKind::prop) << QSize(800, 600);
    }
    void aCardShowsItsWholePicture()
    {
        QFETCH(int, kind);
        QFETCH(QSize, window);
        const auto k = RecordKind(kind);
        // The record goes straight into the state and its picture is a data URI, so neither a chat
        // answer nor an image request is needed.
        const RecordId id = ws().add(k, Json{{"name", "森林"},
                                             {"description", "古老的森林，树木参天，阳光穿过枝叶洒在小路上。"},
                                             {"time", "黄昏"},
                                             {"imagePrompt", "森林"},
                                             {"imageUrl", toStd(test::pngDataUri(64, 64, Qt::darkGreen))}});
        auto w = test::openWorkspace(*rig, window);
        RecordListPanel *panel = open(w, k);
        RecordCard *c = card(panel, id);
        QTRY_COMPARE(c->imageView()->state(), ImageView::State::ready);
        // The picture being ready does not mean the card has its final size, so the layout is left
        // to settle before any geometry is read.
        rig->settle(w.window.get());
        // The picture's rectangle is moved into the card's coordinates to test that it lies wholly
        // inside. With a card 300 high and a picture 120 high starting at 200, the check fails and
        // reports 100 px of 120 shown.
        const QRect picture(c->imageView()->mapTo(c, QPoint(0, 0)), c->imageView()->size());
        QVERIFY2(c->rect().contains(picture),
                 qPrintable(u"%1 px of %2 shown"_s.arg(c->height() - picture.top()).arg(picture.height())));
        QCOMPARE(picture.height(), k == RecordKind::scene ? 120 : 100);
        QVERIFY(c->findChildren<QScrollArea *>().isEmpty());
        // The ratio is only a lower bound here: a card with a picture may grow past it, while a
        // card without one matches it exactly in the test above.
        QVERIFY(c->height() >= int(c->width() / (k == RecordKind::scene ? 1.2 : 1.1)));
    }

    void anUnusableReplyKeepsTheRecords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("answer");
        // One bad element spoils the whole reply: the valid first element must not be taken over
        // alone.
        QTest::newRow("scenes, a bare string") << int(RecordKind::scene) << q("[{'name':'新'},'坏']");
        QTest::newRow("scenes, free text") << int(RecordKind::scene) << u"场景：森林"_s;
        QTest::newRow("props, a bad element") << int(RecordKind::prop) << q("[{'name':'新'},'坏']");
    }
    void anUnusableReplyKeepsTheRecords()
    {
        QFETCH(int, kind);
        QFETCH(QString, answer);
        const auto k = RecordKind(kind);
        ws().setScript(u"剧本"_s);
        const RecordId kept = ws().add(k, Json{{"name", "旧"}, {"imagePrompt", "保留"}, {"imageUrl", nullptr}});
        test::answerChat(*rig, answer);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        RecordListPanel *panel = open(w, k);
        QTest::mouseClick(panel->header()->generateButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel->isGenerating());
        QCOMPARE(ws().records(k).size(), 1);
        // The count cannot tell the cases apart, since replacing the list with the one valid
        // element would also leave one record. The id shows that it is still the old one.
        QCOMPARE(ws().records(k)[0].id, kept);
        const QString noun = k == RecordKind::scene ? u"场景"_s : u"物品"_s;
        // Comparing the whole list also proves that the failure is told once and that no success
        // message goes with it.
        QCOMPARE(toasts.texts, QStringList{u"生成失败: 无法解析返回的"_s + noun + u"列表"_s});
        QTRY_VERIFY(panel->header()->generateButton()->isEnabled());
        QCOMPARE(rig->logLines().filter(u"WARN"_s), QStringList{u"WARN "_s + noun + u"JSON解析失败"_s});
    }

    void aListInACodeFenceIsReadAsTheListInside_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("scenes") << int(RecordKind::scene);
        QTest::newRow("props") << int(RecordKind::prop);
    }
    void aListInACodeFenceIsReadAsTheListInside()
    {
        QFETCH(int, kind);
        const auto k = RecordKind(kind);
        ws().setScript(u"剧本"_s);
        // The fence and its language mark surround the list on lines of their own. Both names must
        // come through, and the log must hold no warning, so the fence counts as a normal answer.
        test::answerChat(*rig, q("```json\n[{'name':'新甲'},{'name':'新乙'}]\n```"));
        auto w = test::openWorkspace(*rig);
        RecordListPanel *panel = open(w, k);
        QTest::mouseClick(panel->header()->generateButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel->isGenerating());
        QCOMPARE(ws().records(k).size(), 2);
        QCOMPARE(QString::fromStdString(ws().records(k)[1].json()["name"]), u"新乙"_s);
        QVERIFY(rig->logLines().filter(u"WARN"_s).isEmpty());
    }
};

QTEST_MAIN(TestWorkspaceScenesProps)
#include "test_workspace_scenes_props.moc"
