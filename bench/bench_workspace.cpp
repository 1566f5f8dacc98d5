// The manual workspace: typing in a character card while every character holds a picture of
// megabytes as a data URI (each keystroke stores the characters), and a switch of panels, which
// makes the new panel afresh.
#include "bench_registry.h"

#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/workspace_fixtures.h"
#include "services/workspace/workspace_state.h"
#include "views/kit/image_view.h"
#include "views/workspace/character_generation_panel.h"
#include "views/workspace/panel_area.h"
#include "views/workspace/workspace_character_card.h"
#include "views/workspace/workspace_panel.h"
#include "views/workspace/workspace_shell.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <map>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {

using bench::pause;

// Runs the event loop in slices of up to 5 ms until the panel area has exactly one WorkspacePanel
// as a direct child. After a switch the old panel can still be a child beside the new one, so a
// count of two keeps the wait going, and so does zero. There is no time limit.
void untilOnePanel(const test::WorkspaceWindow &w)
{
    while (w.shell->panelArea()->findChildren<WorkspacePanel *>(Qt::FindDirectChildrenOnly).size() != 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

ORV_BENCHMARK("workspace")
{
    test::AppRig rig;
    WorkspaceState &ws = rig.context().workspace();
    QList<Json> records;
    std::size_t uriBytes = 0;
    for (int i = 0; i < 5; ++i) {
        // The name runs from 角色1 to 角色5, and the seed i + 1 gives each character a different
        // picture. No id is set here; the typing part below reads it back from the workspace.
        Json r{{"name", "角色" + std::to_string(i + 1)},
               {"description", "描述"},
               {"imagePrompt", "短发少年，白衬衫"},
               {"imageUrl", bench::noiseDataUri(2 * 1024 * 1024, quint32(i + 1))},
               {"characterCode", nullptr}};
        // Read by reference, so the megabytes of text are not copied just to be measured. The last
        // character's size stands for all five, whose pictures have the same dimensions.
        uriBytes = r["imageUrl"].get_ref<const std::string &>().size();
        records.append(r);
    }
    bench::figure(QStringLiteral("data URI of each of the 5 characters"), double(uriBytes) / (1024 * 1024),
                  QStringLiteral("MiB"));
    // The wait below lasts until the characters are in the preferences, so that this first save
    // does not run into the timed switches. A key that is still missing counts as empty.
    ws.replace(RecordKind::character, records);
    while (rig.context().preferences().getString(QStringLiteral("workspace_characters")).value_or(QString()).isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    auto w = test::openWorkspace(rig, QSize(1280, 800));

    // A switch: from the click until the window has drawn the new panel.
    const QStringList names{u"story"_s, u"script"_s, u"storyboard"_s, u"characters"_s, u"scenes"_s, u"props"_s};
    // Keyed by panel index, so the figures come out in the order 0, 1, 3, 4, 5 whatever the order
    // of the switches.
    std::map<int, std::vector<double>> switches;
    for (int round = 0; round < 5; ++round) {
        // Ending on 0 makes the next round's select(1) a real change of panel. Index 2 is never
        // selected; its name stays in the list so that the other indices match theirs.
        for (int index : {1, 3, 4, 5, 0}) {
            QElapsedTimer clock;
            clock.start();
            w.shell->select(index);
            // Delivers what the switch posted, such as layout requests, so that this work falls
            // inside the measured time.
            QCoreApplication::sendPostedEvents();
            // grab() renders the whole window before it returns, so the clock is read after the
            // drawing and needs no frame from the platform.
            w.window->grab();
            switches[index].push_back(clock.nsecsElapsed() / 1e6);
            // Outside the measured time: the old panel goes and the rig settles, so the next
            // switch does not pay for this one.
            untilOnePanel(w);
            rig.settle();
        }
    }
    for (const auto &[index, times] : switches) {
        bench::figure(u"switched to the %1 panel, new panel drawn (median of 5, target < 100)"_s.arg(names[index]),
                      bench::median(times), u"ms"_s);
        bench::figure(u"switched to the %1 panel (worst of 5)"_s.arg(names[index]),
                      *std::max_element(times.begin(), times.end()), u"ms"_s);
    }

    // The same switches as a user makes them: through the event loop, the new panel cross-fading
    // in over the old one as in the product, until the first frame that paints the new panel, and
    // the longest stall over the fade.
    timings().panelCrossFade = std::chrono::milliseconds(300);
    std::map<int, std::vector<double>> faded, fadeStalls;
    for (int round = 0; round < 5; ++round) {
        for (int index : {1, 3, 4, 5, 0}) {
            // An application-wide filter, so it has to exist before select() runs. The panel is
            // asked for at each paint, so the count follows the switch to the new one, and the
            // widget check comes first because the cast relies on it.
            bench::PaintCounter painted([&](const QObject *o) {
                const QWidget *current = w.shell->panelArea()->panel();
                return current && o->isWidgetType() &&
                       (o == current || current->isAncestorOf(static_cast<const QWidget *>(o)));
            });
            // The 400 ms after the first frame outlast the 300 ms cross-fade, so the longest stall
            // covers the fade to its end.
            const bench::Opening opening =
                bench::measureOpening([&] { w.shell->select(index); }, [&] { return painted.count() > 0; }, 400);
            faded[index].push_back(opening.firstFrameMs);
            fadeStalls[index].push_back(opening.longestStallMs);
            untilOnePanel(w);
            rig.settle();
        }
    }
    for (const auto &[index, times] : faded) {
        bench::medianAndWorst(u"switched to the %1 panel through the event loop with its cross-fade, to its first "
                              u"frame"_s.arg(names[index]),
                              times, u"ms"_s, u"target < 50"_s);
        bench::medianAndWorst(
            u"switched to the %1 panel with its cross-fade, longest stall over the fade"_s.arg(names[index]),
            fadeStalls[index], u"ms"_s, u"target < 16"_s);
    }

    // Index 3 is the characters panel. The typed lookup below needs it in place, with the previous
    // panel gone.
    w.shell->select(3);
    untilOnePanel(w);
    auto *panel = w.panelAs<CharacterGenerationPanel>();
    const RecordId first = ws.characters().first().id;
    // Cards are made as they scroll into view: the first is enough to type in.
    while (!panel->cardFor(first))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Pictures still loading would show up as stalls in the typing figures. Views that are hidden
    // or have no source are passed over, since waiting for them might never end.
    for (ImageView *view : panel->findChildren<ImageView *>()) {
        while (view->isVisibleTo(panel) && view->hasSource() && view->state() == ImageView::State::loading)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    rig.settle();

    // The same meter with nothing typed shows what the event loop costs by itself, to hold the
    // keystroke figures against.
    bench::measureStall(QStringLiteral("idle event loop for 300 ms beside the panel (baseline)"),
                        [](int) { pause(300); });
    // This pointer is used in all five rounds and once more for the stored text, so the card has
    // to stay alive until then.
    QPlainTextEdit *editor = panel->cardFor(first)->promptEditor();
    bench::measureStall(
        QStringLiteral("typing in a character card while 5 characters hold 2 MB data URIs, per keystroke"),
        [&](int round) {
            // With the cursor at the end the letters are appended, which the comparison with
            // before + typed relies on.
            editor->setFocus();
            editor->moveCursor(QTextCursor::End);
            const QString before = editor->toPlainText();
            QString typed;
            for (int i = 0; i < 30; ++i) {
                // Round 0 types a to z and then a to d (29 % 26 = 3); round 1 starts at b and ends
                // at e. Each round so adds a different text.
                const QChar c = QChar(char16_t(u'a' + (i + round) % 26));
                QTest::keyClick(editor, c.toLatin1());
                typed += c;
                // Runs the event loop between keys, so the work a keystroke queues can run and the
                // meter can tick. A round therefore lasts at least 900 ms.
                pause(30);
            }
            // Comparing the whole text catches a letter that was lost, doubled or put in the wrong
            // place, for instance by a save that wrote an older text back.
            const bool intact = editor->toPlainText() == before + typed;
            bench::figure(QStringLiteral("typed text intact after round %1 (1 = yes)").arg(round + 1), intact ? 1 : 0,
                          QString());
        },
        5);
    // The last keystroke's save, rendered on a worker, reaches the store.
    const QString expected = editor->toPlainText();
    QElapsedTimer clock;
    clock.start();
    while (!rig.context().preferences().getString(QStringLiteral("workspace_characters"))->contains(expected) &&
           clock.elapsed() < 10000)
        pause(20);
    // Success is told by the clock: a wait that ended before the 10 s limit ended because the text
    // was found.
    bench::figure(QStringLiteral("last keystroke stored (1 = yes)"), clock.elapsed() < 10000 ? 1 : 0, QString());
}
