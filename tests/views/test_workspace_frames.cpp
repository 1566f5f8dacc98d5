// Every workspace panel, empty and filled, at the two widths we design for (the narrow one with the
// bottom bar): each is checked for names a screen reader can read, and with ORVANE_SHOTS_DIR set
// its frame is written there as a PNG to look at.
#include "platform/preferences.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/base/settings.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "views/kit/image_view.h"
#include "views/kit/keyed_card_view.h"
#include "views/workspace/workspace_panel.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {

// Paints a 480 by 320 gradient with a pale disc and returns it as a base64 PNG data URI. The
// picture travels inside the string itself, so a filled record needs no file or server behind its
// imageUrl.
std::string picture(const QColor &from, const QColor &to)
{
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 480, 320);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 190));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(240, 130), 70, 70);
    // Painting has to be finished before the image is encoded; without this the painter would stay
    // active on it until the function returns.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

} // namespace

// One data-driven test, run once per row of panels_data. Each run builds its own rig, so what fill
// stores for one panel cannot show up in the frame of another.
class TestWorkspaceFrames : public QObject {
    Q_OBJECT

    void fill(test::AppRig &rig, int index)
    {
        AppContext &c = rig.context();
        WorkspaceState &ws = c.workspace();
        const QString story =
            u"第一幕：春日的清晨，樱花纷飞。小明背着书包走过河边，听见远处传来钢琴声。\n\n第二幕：音乐教室里，小红独自"
            u"弹奏，"
            u"阳光从窗外洒在琴键上。小明推门而入，两人四目相对。\n\n第三幕：放学后，他们约定在樱花树下再见。"_s;
        // The cases are shell positions, the same numbers that w.select takes. Story and script
        // texts go into the preferences, while the record panels are filled through the workspace
        // state.
        switch (index) {
        case 0:
            // Each write is awaited, so the text is stored before the workspace is opened on it.
            test::await(settings::storyInput.write(c.preferences(), u"一个关于钢琴与樱花的校园故事"_s));
            test::await(settings::storyOutput.write(c.preferences(), story));
            break;
        case 1:
            test::await(settings::scriptInput.write(c.preferences(), u"小明在樱花树下遇见了弹钢琴的小红。"_s));
            test::await(settings::scriptOutput.write(c.preferences(), story));
            break;
        // The three characters cover different degrees of completeness: the first has every field,
        // the second lacks a description, a category and a code, and the third has neither a
        // prompt nor a picture.
        case 3: {
            ws.setScript(story);
            Json first{{"name", "小明"},
                       {"description", "高中生"},
                       {"category", "主角"},
                       {"imagePrompt", "短发少年，白衬衫，温柔的笑容"},
                       {"imageUrl", picture(QColor(0x39, 0xC5, 0xBB), QColor(0x9D, 0x7F, 0xEA))},
                       {"characterCode", "xiaoming.01"}};
            Json second{{"name", "小红"},
                        {"imagePrompt", "长发少女，红色连衣裙，坐在钢琴前"},
                        {"imageUrl", picture(QColor(0xFF, 0x8A, 0x80), QColor(0xFF, 0xD1, 0x80))},
                        {"characterCode", nullptr}};
            Json third{{"name", "老师"}, {"imagePrompt", ""}, {"imageUrl", nullptr}, {"characterCode", nullptr}};
            ws.replace(RecordKind::character, {first, second, third});
            break;
        }
        case 4:
        // Scenes and props share the same four records. Only the first two get a picture (i < 2),
        // so one frame shows cards with and without one.
        case 5: {
            ws.setScript(story);
            QList<Json> records;
            const char *names[] = {"樱花树下", "音乐教室", "河边小路", "校门口"};
            for (int i = 0; i < 4; ++i) {
                Json r{{"name", names[i]},
                       {"description", "春日的清晨，阳光温暖，花瓣随风飘落。"},
                       {"time", "清晨"},
                       {"imagePrompt", "anime background, cherry blossoms"},
                       {"imageUrl",
                        i < 2 ? Json(picture(QColor(0x5C, 0x6B, 0xC0), QColor(0xF4, 0x8F, 0xB1))) : Json(nullptr)}};
                records.append(r);
            }
            // The panel's position picks the list to replace: 4 fills the scenes and 5 the props.
            ws.replace(index == 4 ? RecordKind::scene : RecordKind::prop, records);
            break;
        }
        default:
            break;
        }
    }

private Q_SLOTS:
    // Five panels, two fill states and two widths give 20 rows, with tags such as
    // "characters_filled_590".
    void panels_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<int>("width");
        // The array is indexed by shell position, so "storyboard" must keep its place at 2
        // although no row uses it; without it, index 3 would be tagged "scenes".
        const char *names[] = {"story", "script", "storyboard", "characters", "scenes", "props"};
        for (int index : {0, 1, 3, 4, 5}) {
            for (bool filled : {false, true}) {
                for (int width : {1280, 590})
                    QTest::addRow("%s_%s_%d", names[index], filled ? "filled" : "empty", width)
                        << index << filled << width;
            }
        }
    }
    void panels()
    {
        QFETCH(int, index);
        QFETCH(bool, filled);
        QFETCH(int, width);
        test::AppRig rig;
        // Filling comes before the window is opened, so the panel is built over data that is
        // already there.
        if (filled)
            fill(rig, index);
        auto w = test::openWorkspace(rig, QSize(width, 800));
        // Position 0 is never selected, so the story rows show the panel that the workspace opens
        // on.
        if (index != 0)
            w.select(index);
        // Asked for only after the selection, because the checks, the waits and the shot below all
        // use this one pointer.
        WorkspacePanel *panel = w.panel();
        QVERIFY(panel);
        // The filled character panel shows its reference style too.
        if (index == 3 && filled)
            QTest::mouseClick(panel->findChild<QAbstractButton *>(u"referenceStyleButton"_s), Qt::LeftButton);
        ORV_VERIFY_ACCESSIBLE(w.shell);
        // Pictures decode on a worker: the frame waits for those a card shows.
        for (auto *view : panel->findChildren<KeyedCardView *>())
            QTRY_COMPARE(view->createdCount(), view->count());
        // Images that are hidden or have no source are skipped, as there is no shown picture to
        // wait for. A failed decode ends the wait as well as a ready one, so it does not fail the
        // test by itself.
        for (ImageView *image : panel->findChildren<ImageView *>()) {
            if (image->isVisibleTo(panel) && image->hasSource())
                QTRY_VERIFY(image->state() == ImageView::State::ready || image->state() == ImageView::State::failed);
        }
        // Runs after the waits, so that the cards and pictures which have just arrived are settled
        // before the frame is taken.
        rig.settle();
        // The row's tag names the shot, which keeps the 20 frames apart.
        test::saveShot(panel, QString::fromLatin1(QTest::currentDataTag()));
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below it because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWorkspaceFrames)
#include "test_workspace_frames.moc"
