/*
 * Tests small widgets, the folder and picture choosers and the paint helpers through pixels,
 * geometry, signals and accessibility actions. Most looks are read from a widget rendered alone on
 * a transparent image, so that its alpha can be checked; the fast paint helpers are instead
 * compared pixel by pixel with the plain QPainter result. Chooser tests start a request, drive the
 * open dialog and then await the answer. The theme belongs to the whole application and outlives
 * each test, so the test that switches it puts the default back at its end.
 */
#include "context/app_context.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "support/test_env.h"
#include "views/kit/accent_button.h"
#include "views/kit/cached_picture.h"
#include "views/kit/chip_group.h"
#include "views/kit/flow_layout.h"
#include "views/kit/glass_card.h"
#include "views/kit/plain_label.h"
#include "views/kit/pressable.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/section_card.h"
#include "views/kit/tag.h"
#include "views/kit/window_desktop.h"
#include "views/spaces/pick_tile.h"
#include "views/workspace/link_button.h"
#include "views/workspace/template_row.h"
#include "views/workspace/template_tab.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace orv;

namespace {

// The widget's own paint on a transparent image: no window background under it.
QImage paintAlone(QWidget *w)
{
    // Starting from full transparency, the alpha of a pixel is what the widget itself laid down
    // there.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Naming DrawChildren alone replaces the default flags, which would also draw the window
    // background and make faint fills look opaque.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Renders the whole widget again on each call, so it shows the present state; a test that reads
// many pixels keeps one image from paintAlone instead.
QColor pixel(QWidget *w, int x, int y)
{
    return paintAlone(w).pixelColor(x, y);
}

// Compares channel by channel, alpha included, so the same colour at another opacity does not
// count as near. The tolerance is the largest difference still accepted: 200 and 203 are near at
// 3, 200 and 204 are not.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The first device pixel where two pictures of one size differ by more than `tolerance` in a
// channel, said as "device pixel x,y: ours against theirs"; "" when none does.
QString firstPixelApart(const QImage &ours, const QImage &theirs, int tolerance)
{
    // Both images must have the same size and a 32-bit format: the loops take their bounds from
    // the second one alone, and the lines are read as raw QRgb values. Premultiplied pixels are
    // compared as stored, without dividing by alpha.
    for (int y = 0; y < theirs.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(ours.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(theirs.constScanLine(y));
        for (int x = 0; x < theirs.width(); ++x) {
            if (!near(QColor::fromRgba(a[x]), QColor::fromRgba(b[x]), tolerance))
                return QStringLiteral("device pixel %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a[x], 8, 16)
                    .arg(b[x], 8, 16);
        }
    }
    return {};
}

// Counts the paint events a widget is sent.
class PaintCounter : public QObject {
public:
    // The watched widget is also the parent, so the counter is deleted with it and needs no owner
    // in the test.
    explicit PaintCounter(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counts without consuming: the base filter returns false, so the widget still gets its
        // paint event.
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The open file or folder chooser, which has no window to sit on in these tests.
QFileDialog *openChooser()
{
    // Hidden dialogs are passed over, so one that was closed but not yet deleted is not mistaken
    // for the chooser opened after it.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// One object runs the tests in turn, so env and whatever a test changes in the application carry
// over to the tests that follow.
class TestKitPieces : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void flowLayoutWraps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("perLine");
        QTest::addColumn<int>("height");
        // n items need n * 100 + (n - 1) * 8 pixels: three take 316 and fit in 330, four would
        // take 424. Five items then make two lines.
        QTest::newRow("three a line") << 330 << 3 << 30 + 8 + 30;
        // Two items take 100 + 8 + 100 = 208, the whole width. A layout that also counted a gap
        // after the last item of a line would wrap too early here.
        QTest::newRow("exactly two fit") << 208 << 2 << 30 + 8 + 30 + 8 + 30;
        // Eight pixels short of two items: five lines of 30 and the four gaps between them make
        // 182.
        QTest::newRow("one a line") << 200 << 1 << 5 * 30 + 4 * 8;
        QTest::newRow("all on one line") << 1000 << 5 << 30;
    }
    void flowLayoutWraps()
    {
        QFETCH(int, width);
        QFETCH(int, perLine);
        QFETCH(int, height);
        QWidget host;
        auto *flow = new FlowLayout(&host, 8, 8);
        QList<QWidget *> items;
        for (int i = 0; i < 5; ++i) {
            auto *w = new QWidget;
            w->setFixedSize(100, 30);
            flow->addWidget(w);
            items.append(w);
        }
        // Asked before a geometry is set, so the height has to come from the width passed in and
        // not from an earlier layout.
        QCOMPARE(flow->heightForWidth(width), height);
        flow->setGeometry(QRect(0, 0, width, height));
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items[i]->geometry().topLeft(), QPoint((i % perLine) * 108, (i / perLine) * 38));
    }

    void chipPaintsItsGroupColour_data()
    {
        QTest::addColumn<QColor>("group");
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<bool>("checked");
        QTest::newRow("solid group colour") << QColor(200, 40, 60) << false << true;
        QTest::newRow("gradient from the group colour") << QColor(40, 90, 200) << true << true;
        // An invalid colour stands for no group colour, and the chip is then expected to use the
        // theme's primary.
        QTest::newRow("theme primary without a group") << QColor() << false << true;
        QTest::newRow("theme gradient without a group") << QColor() << true << true;
        QTest::newRow("unselected stays faint") << QColor(200, 40, 60) << false << false;
    }
    void chipPaintsItsGroupColour()
    {
        QFETCH(QColor, group);
        QFETCH(bool, gradient);
        QFETCH(bool, checked);
        ChoiceChip chip(QStringLiteral("16:9"));
        chip.setGroupColor(group);
        chip.setFill(gradient ? ChipFill::gradient : ChipFill::solid);
        chip.setChecked(checked);
        chip.resize(chip.sizeHint());
        const int mid = chip.height() / 2;
        // Both samples lie two pixels in from their end at half height, off the outermost edge,
        // and far enough apart for a gradient to show.
        const QColor left = pixel(&chip, 2, mid);
        const QColor right = pixel(&chip, chip.width() - 3, mid);
        const QColor base = group.isValid() ? group : AppContext::current().theme().colors().primary;
        // A gradient has already moved a little from its first colour two pixels in, so it gets
        // the wider tolerance. Comparing with checked tests both ways: an unselected chip must not
        // show the group colour.
        QCOMPARE(near(left, base, gradient ? 8 : 3), checked);
        QCOMPARE(!near(left, right), gradient);
    }

    // A painted control lights up under the pointer and looks as before once it has left, repainted
    // by the toolkit each time.
    void hoverRepaintsAndGoesBack_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"chip", "accent", "link", "tab", "row", "pick"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void hoverRepaintsAndGoesBack()
    {
        QFETCH(QString, kind);
        const QColor cyan(0x21, 0xC4, 0xF3);
        QWidget *control = nullptr;
        if (kind == QLatin1String("chip"))
            control = new ChoiceChip(QStringLiteral("16:9"));
        else if (kind == QLatin1String("accent"))
            control = new AccentButton(QStringLiteral("生成"), cyan);
        else if (kind == QLatin1String("link"))
            control = new LinkButton(std::nullopt, QStringLiteral("模板"), cyan);
        else if (kind == QLatin1String("tab"))
            control = new TemplateTab(QStringLiteral("分镜"), Glyph::edit, cyan);
        else if (kind == QLatin1String("row"))
            control = new TemplateRow(QStringLiteral("模板一"), cyan);
        else
            control = new PickTile(Glyph::plus, QStringLiteral("添加"));
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *away = new QWidget;
        // A neighbour in the same window gives the pointer somewhere to go, so the control gets
        // real enter and leave events.
        away->setFixedSize(60, 60);
        // The size is fixed so that the pictures taken below can be compared whole, pixel for
        // pixel.
        control->setFixedSize(120, 60);
        row->addWidget(away);
        row->addWidget(control);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *paints = new PaintCounter(control);
        // The pointer is parked on the neighbour first; without that, the idle picture could be
        // taken with the pointer still over the control.
        QTest::mouseMove(away, away->rect().center());
        QTRY_VERIFY(away->underMouse());
        const QImage idle = paintAlone(control);

        // paintAlone sends the control a paint event too, so the count is read after the idle
        // picture. From here on a higher count means the toolkit repainted the control because of
        // the pointer.
        int before = paints->count;
        QTest::mouseMove(control, control->rect().center());
        QTRY_VERIFY(control->underMouse());
        QTRY_VERIFY(paints->count > before);
        QVERIFY(paintAlone(control) != idle);

        // Read again, since the picture just taken has raised the count by itself.
        before = paints->count;
        QTest::mouseMove(away, away->rect().center());
        QTRY_VERIFY(!control->underMouse());
        QTRY_VERIFY(paints->count > before);
        // Exact equality, with no tolerance: any trace of the hover look left behind fails.
        QCOMPARE(paintAlone(control), idle);
    }

    void paintedColoursFollowTheTheme()
    {
        ChoiceChip chip(QStringLiteral("5秒"));
        chip.setChecked(true);
        chip.resize(chip.sizeHint());
        Tag tag(QStringLiteral("完成"));
        tag.resize(tag.sizeHint());
        const QStringList ids = ThemeManager::themeIds();
        for (const QString &id : {ids.first(), ids.last()}) {
            // The chip and the tag were made before the switch and are not touched after it, so a
            // colour they had stored at construction would fail the checks below.
            test::await(AppContext::current().theme().setTheme(id));
            const QColor primary = AppContext::current().theme().colors().primary;
            QVERIFY(near(pixel(&chip, 4, chip.height() / 2), primary));
            QVERIFY(near(pixel(&tag, 3, tag.height() / 2), primary));
        }
        // Guards the loop above: if the first and last themes shared a primary colour, it would
        // pass without showing that anything followed the theme.
        QVERIFY(AppContext::current().theme().colors().primary != AnimeColorScheme::forTheme(ids.first()).primary);
        // The theme is shared by the whole application, and later tests should find the default
        // one again.
        test::await(AppContext::current().theme().setTheme(QStringLiteral("default")));
    }

    // The settings strip's looks: an unchosen chip is a faint white with a faint rim and dim text; a
    // chosen gradient chip has no rim and bold text.
    void chipFaintWhenUnchosenAndBoldWithoutRimOnTheGradient()
    {
        ChoiceChip plain(QStringLiteral("标准"));
        plain.resize(plain.sizeHint());
        const QImage image = paintAlone(&plain);
        QVERIFY(near(image.pixelColor(4, plain.height() / 2), QColor(255, 255, 255, 13)));
        QVERIFY(near(image.pixelColor(plain.width() / 2, 0), QColor(255, 255, 255, 32), 6)); // rim over half the fill
        // The strongest alpha anywhere in the chip. Fill and rim are far fainter than the text, so
        // this is the opacity of the text's fully covered pixels: 60 % of 255 is 153, inside the
        // range checked below.
        int ink = 0;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y)
                ink = std::max(ink, image.pixelColor(x, y).alpha());
        }
        QVERIFY2(ink > 140 && ink < 165, qPrintable(QString::number(ink))); // white at 60 %

        // Near-white pixels count the text's ink: bold text has more of it.
        const auto whiteInk = [](const QImage &im) {
            int n = 0;
            for (int x = 0; x < im.width(); ++x) {
                for (int y = 0; y < im.height(); ++y) {
                    const QColor c = im.pixelColor(x, y);
                    // The smallest channel has to be high as well, which keeps out a coloured fill
                    // even where one of its channels is bright.
                    n += c.alpha() > 200 && std::min({c.red(), c.green(), c.blue()}) > 235;
                }
            }
            return n;
        };
        ChoiceChip solid(QStringLiteral("标准"));
        solid.setChecked(true);
        solid.resize(solid.sizeHint());
        ChoiceChip gradient(QStringLiteral("标准"));
        gradient.setFill(ChipFill::gradient);
        gradient.setChecked(true);
        gradient.resize(gradient.sizeHint());
        const QImage filled = paintAlone(&gradient);
        // No rim: the top row is the fill's half-covered edge, not an opaque line.
        QVERIFY(filled.pixelColor(gradient.width() / 2, 0).alpha() < 200);
        QCOMPARE(filled.pixelColor(4, gradient.height() / 2).alpha(), 255);
        const int bold = whiteInk(filled), regular = whiteInk(paintAlone(&solid));
        // Bold must have over a fifth more ink than regular: against 100 regular pixels, 120 is
        // not enough and 121 is. The integer division also rounds down, which matters little at
        // these counts.
        QVERIFY2(bold > regular * 6 / 5, qPrintable(QStringLiteral("%1 vs %2").arg(bold).arg(regular)));
    }

    // The choosers speak the interface's language and open at the folder chosen last with them, else
    // the pictures folder, else home.
    void choosersSpeakChineseAndStartWhereTheUserWasLast()
    {
        // The translations go in before the first chooser is built, because the text of its Cancel
        // button is checked below.
        QVERIFY(loadToolkitTranslations());
        WindowDesktop desktop;
        const QString pictures = QDir::homePath() + QStringLiteral("/Pictures");
        // This deletes a folder under the home path, so the test has to run with a home directory
        // of its own. With the folder gone and none chosen yet, home is the last choice left.
        QDir(pictures).removeRecursively();

        // The call returns while its answer is still pending. The test finds the dialog, closes it
        // and only then awaits; awaiting first would leave nobody to close the dialog.
        auto first = desktop.chooseFolder(QStringLiteral("选择图片保存文件夹"));
        QFileDialog *dialog = openChooser();
        QVERIFY(dialog);
        // Canonical paths are compared, so a symbolic link on the way to the folder does not make
        // equal folders look different.
        QCOMPARE(dialog->directory().canonicalPath(), QDir(QDir::homePath()).canonicalPath());
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Cancel));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        dialog->reject();
        // A cancelled chooser answers with an empty string, not with the folder it was showing.
        QCOMPARE(test::await(std::move(first)), QString());

        QVERIFY(QDir().mkpath(pictures));
        const QString chosen = env.makeDir(QStringLiteral("renders"));
        auto second = desktop.chooseFolder(QStringLiteral("选择视频保存文件夹"));
        // The inner brackets make the assignment part of the condition, so each retry looks for
        // the dialog again and the pointer found is kept for the lines below.
        QTRY_VERIFY((dialog = openChooser()));
        QCOMPARE(dialog->directory().canonicalPath(), QDir(pictures).canonicalPath());
        dialog->setDirectory(chosen);
        // The cast is needed because QFileDialog makes done() protected while it is public in
        // QDialog; the call is virtual, so QFileDialog's own version still runs.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // past the typed-name check
        QCOMPARE(QDir(test::await(std::move(second))).canonicalPath(), QDir(chosen).canonicalPath());

        auto third = desktop.chooseFolder(QStringLiteral("选择图片保存文件夹"));
        QTRY_VERIFY((dialog = openChooser()));
        // The folder accepted in the second round is offered now, ahead of the pictures folder
        // that still exists.
        QCOMPARE(dialog->directory().canonicalPath(), QDir(chosen).canonicalPath());
        dialog->reject();
        QVERIFY(test::await(std::move(third)).isEmpty());
        // The picture chooser keeps a folder of its own.
        auto fourth = desktop.chooseImageFiles(QString(), true);
        QTRY_VERIFY((dialog = openChooser()));
        // The pictures folder comes up although another folder was accepted above, so a choice in
        // the folder chooser does not carry over to this one.
        QCOMPARE(dialog->directory().canonicalPath(), QDir(pictures).canonicalPath());
        dialog->reject();
        QVERIFY(test::await(std::move(fourth)).isEmpty());

        QVERIFY(QDir(chosen).removeRecursively());
        // The remembered folder has just been deleted, so the start folder has to fall back to the
        // pictures folder and not name a path that is gone.
        QCOMPARE(QDir(desktop.startFolder(WindowDesktop::Chooser::folders)).canonicalPath(),
                 QDir(pictures).canonicalPath());
    }

    void chipGroupSelectsOneAndWraps()
    {
        ChipGroup group;
        group.setGroupColor(QColor(10, 200, 120));
        for (const char *text : {"1:1", "16:9", "9:16", "4:3", "3:4", "21:9"})
            group.addChip(QString::fromLatin1(text));
        // The colour was set before the chips were added and the fill after it, so the checks
        // below cover both a chip that arrives later and one that is already there.
        group.setFill(ChipFill::gradient);
        QCOMPARE(group.chip(5)->groupColor(), QColor(10, 200, 120));
        QCOMPARE(group.chip(0)->fill(), ChipFill::gradient);
        // -1 means that no chip is chosen; adding chips does not choose the first.
        QCOMPARE(group.currentIndex(), -1);

        // Three times the width of the first chip cannot hold six chips on one line.
        group.resize(group.chip(0)->sizeHint().width() * 3, 200);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        QVERIFY(group.chip(5)->y() > group.chip(0)->y()); // a narrow strip wraps

        QSignalSpy changed(&group, &ChipGroup::currentChanged);
        QTest::mouseClick(group.chip(2), Qt::LeftButton);
        QTest::mouseClick(group.chip(4), Qt::LeftButton);
        QCOMPARE(group.currentIndex(), 4);
        QVERIFY(!group.chip(2)->isChecked());
        // One signal for each click: the chip that lost its check when the choice moved on
        // announces nothing of its own.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().first().toInt(), 4);

        // A screen reader's toggle clicks nothing; a press of the chosen chip later is announced again.
        QAccessible::queryAccessibleInterface(group.chip(3))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(group.currentIndex(), 3);
        QCOMPARE(changed.size(), 3);
        // Events are handled between the toggle and the click, so that work left over from the
        // first does not run into the second and blur the count.
        QCoreApplication::processEvents();
        QTest::mouseClick(group.chip(3), Qt::LeftButton);
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.last().first().toInt(), 3);

        group.setCurrentIndex(1);
        QCOMPARE(group.currentIndex(), 1);
        // -1 takes the choice away again, back to the state before the first click.
        group.setCurrentIndex(-1);
        QCOMPARE(group.currentIndex(), -1);
        QCOMPARE(changed.size(), 4); // only the user's picks are announced
    }

    void tagFillBorderAndText_data()
    {
        QTest::addColumn<bool>("tinted");
        QTest::addColumn<bool>("border");
        QTest::addColumn<QColor>("textColor");
        QTest::addColumn<QColor>("expectedInk");
        const QColor red(220, 30, 30);
        // An invalid text colour leaves the choice to the fill: white on a solid tag, the tag's
        // own colour on a tinted one. The last row shows that a colour set by the caller wins.
        QTest::newRow("solid, white text") << false << false << QColor() << QColor(Qt::white);
        QTest::newRow("tinted, text in the tag colour") << true << false << QColor() << red;
        QTest::newRow("tinted with border") << true << true << QColor() << red;
        QTest::newRow("own text colour") << false << true << QColor(20, 20, 240) << QColor(20, 20, 240);
    }
    void tagFillBorderAndText()
    {
        QFETCH(bool, tinted);
        QFETCH(bool, border);
        QFETCH(QColor, textColor);
        QFETCH(QColor, expectedInk);
        const QColor red(220, 30, 30);
        // Wide letters with upright strokes give pixels that the ink covers fully, which the
        // search below relies on.
        Tag tag(QStringLiteral("MMMM"));
        tag.setColor(red);
        tag.setFill(tinted ? TagFill::tinted : TagFill::solid);
        tag.setBorder(border);
        tag.setTextColor(textColor);
        tag.resize(tag.sizeHint());
        const QImage image = paintAlone(&tag);
        const int mid = tag.height() / 2;

        const QColor inside = image.pixelColor(3, mid);
        // A solid fill is fully opaque and a tinted one lets the background through, so alpha
        // alone tells them apart.
        QCOMPARE(inside.alpha() == 255, !tinted);
        if (!tinted)
            QVERIFY(near(inside, red));
        // The rim: opaque with a border, a soft antialiased edge without one.
        const QColor rim = image.pixelColor(0, mid);
        QCOMPARE(rim.alpha() > 200, border);

        bool inkFound = false;
        for (int x = 0; x < image.width() && !inkFound; ++x) {
            // The six columns at each side are left out because a border can have the same colour
            // as the text. near() compares alpha too, so with a tolerance of 40 the faint tint of
            // that colour does not pass for ink either.
            for (int y = 0; y < image.height() && !inkFound; ++y)
                inkFound = near(image.pixelColor(x, y), expectedInk, 40) && x > 6 && x < image.width() - 6;
        }
        QVERIFY(inkFound);
    }

    void sectionCardTitleRowAndContent()
    {
        // The title contains markup on purpose: it has to appear as typed, tags included, and not
        // as bold text.
        SectionCard card(QStringLiteral("<b>角色</b>"));
        auto *action = new QPushButton(QStringLiteral("添加"));
        card.addHeaderWidget(action);
        auto *body = new QWidget;
        body->setMinimumHeight(80);
        card.content()->addWidget(body);
        card.resize(400, 200);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));

        auto *title = card.findChild<PlainLabel *>(QStringLiteral("sectionTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("<b>角色</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QVERIFY(action->x() > title->x());
        QVERIFY(body->y() >= title->geometry().bottom());
        // A style sheet set on the card would also apply to the widgets placed inside it.
        QVERIFY(card.styleSheet().isEmpty());
        card.setTitle(QStringLiteral("场景"));
        QCOMPARE(card.title(), QStringLiteral("场景"));
    }

    // The tiled panel paints what the antialiased path paints, pixel for pixel within rounding.
    // A widget made pressable takes the keys a button takes: Enter and Space press it, the menu
    // key and Shift+F10 open its menu at its centre; other keys do neither.
    void pressableTakesTheKeysOfAButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("withMenu");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("menus");
        // Keys and modifiers travel as plain int, since a column and its QFETCH must name the same
        // type; they are cast back where the key is sent.
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << true << 1 << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 1 << 0;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true << 1 << 0;
        QTest::newRow("menu key") << int(Qt::Key_Menu) << 0 << true << 0 << 1;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true << 0 << 1;
        // The same key as two rows above but with no menu handler installed: nothing may open, and
        // the key must not count as a press.
        QTest::newRow("menu key, no menu") << int(Qt::Key_Menu) << 0 << false << 0 << 0;
        QTest::newRow("F10") << int(Qt::Key_F10) << 0 << true << 0 << 0;
        // Return presses on its own but not with Ctrl held, while the keypad modifier of the
        // second row is accepted.
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << 0 << 0;
        QTest::newRow("a letter") << int(Qt::Key_A) << 0 << true << 0 << 0;
    }
    void pressableTakesTheKeysOfAButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, withMenu);
        QFETCH(int, presses);
        QFETCH(int, menus);
        QWidget window;
        auto *tile = new QWidget(&window);
        tile->setGeometry(10, 10, 100, 80);
        int pressed = 0;
        QList<QPoint> menusAt;
        // Behaviour is added to a plain QWidget from outside. Both handlers are optional
        // callbacks, and onMenu stays unset in the row without a menu.
        ui::Pressable *pressable = ui::Pressable::install(tile);
        pressable->onPress = [&] { ++pressed; };
        if (withMenu)
            pressable->onMenu = [&](const QPoint &at) { menusAt << at; };
        window.show();
        // The event is sent straight to the tile, so the test does not have to wait for the window
        // to become active or give the tile focus.
        QTest::keyClick(tile, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pressed, presses);
        QCOMPARE(menusAt.size(), menus);
        // Rows that expect no menu have an empty list, on which first() must not be called. For
        // the 100 by 80 tile the centre is (49, 39), as QRect rounds down.
        if (menus)
            QCOMPARE(menusAt.first(), tile->mapToGlobal(tile->rect().center()));
    }

    // On the accessibility bus it is a focusable button under its name whose press and menu
    // actions do what a click and the menu key do; a menu asked for from the keyboard opens at the
    // widget, one from the mouse is left to the widget. The ring shows keyboard focus only.
    void pressableOnTheAccessibilityBus()
    {
        QWidget window;
        window.resize(300, 200);
        auto *tile = new QWidget(&window);
        tile->setGeometry(10, 10, 100, 80);
        ui::Pressable *pressable = ui::Pressable::install(tile);
        tile->setAccessibleName(QStringLiteral("生成的图片"));
        int pressed = 0;
        QList<QPoint> menusAt;
        pressable->onPress = [&] { ++pressed; };
        pressable->onMenu = [&](const QPoint &at) { menusAt << at; };
        // Qt keeps the interface and owns it, so the test must not delete it.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(tile);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("生成的图片"));
        QVERIFY(iface->state().focusable);
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pressed, 1);
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QCOMPARE(menusAt.size(), 1);

        // Well away from the centre (49, 39), so the check below can tell whether the menu took
        // the event's position or the middle of the tile.
        const QPoint inside(5, 5);
        QContextMenuEvent fromKeys(QContextMenuEvent::Keyboard, inside, tile->mapToGlobal(inside));
        QApplication::sendEvent(tile, &fromKeys);
        QCOMPARE(menusAt.size(), 2);
        QCOMPARE(menusAt.last(), tile->mapToGlobal(tile->rect().center()));
        // The count stays at two: the mouse request does not reach onMenu.
        QContextMenuEvent fromMouse(QContextMenuEvent::Mouse, inside, tile->mapToGlobal(inside));
        QApplication::sendEvent(tile, &fromMouse);
        QCOMPARE(menusAt.size(), 2);

        // A second focusable widget is needed so that focus can reach the tile by a real Tab press
        // and not just by a call.
        auto *before = new QPushButton(QStringLiteral("前"), &window);
        before->move(150, 10);
        QWidget::setTabOrder(before, tile);
        window.show();
        window.activateWindow();
        // A widget has keyboard focus only while its window is active, so the focus checks wait
        // for that.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Takes the first direct child widget of the tile, whatever its name. This works while the
        // focus ring is the tile's only child; another one could be found in its place.
        QWidget *ring = tile->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(ring);
        // Focus that comes from a click must leave the ring hidden, although the tile does have
        // focus.
        tile->setFocus(Qt::MouseFocusReason);
        QVERIFY(tile->hasFocus());
        QVERIFY(!ring->isVisible());
        // Focus is moved off the tile first, otherwise the Tab press below would not bring it in.
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(tile->hasFocus());
        QVERIFY(ring->isVisible());
        // A child's geometry is in its parent's coordinates, so equality with rect() means that
        // the ring covers the whole tile.
        QCOMPARE(ring->geometry(), tile->rect());
    }

    // A frame sets its margins again from its frame rect at its polish, and that rect is not valid
    // while the frame is still smaller than its margins: a card made inside its parent (100 by 30
    // until laid out) lost its 16 pixels, with or without a style sheet.
    void aGlassCardMadeInItsParentKeepsItsMargins()
    {
        QWidget host;
        auto *card = new GlassCard(&host);
        (new QVBoxLayout(&host))->addWidget(card);
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Read after the window has been shown, because widgets are polished at the latest when
        // first shown and that is the moment the margins could be lost.
        QCOMPARE(card->contentsMargins(), QMargins(16, 16, 16, 16));
    }

    void roundedPanelMatchesItsPath_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<int>("ratio");
        const QColor glass(255, 255, 255, 26), opaque(0x12, 0x12, 0x1F);
        QTest::newRow("window-wide glass card") << QSize(1200, 420) << 20 << glass << 1;
        QTest::newRow("the same at twice the pixels") << QSize(1200, 420) << 20 << glass << 2;
        QTest::newRow("opaque preview at three times") << QSize(300, 200) << 12 << opaque << 3;
        QTest::newRow("odd size, small radius") << QSize(37, 101) << 3 << glass << 1;
        QTest::newRow("square corners") << QSize(64, 64) << 0 << glass << 2;
        // Two corners of radius 16 need 32 pixels but only 30 are there, so the corner tiles would
        // overlap.
        QTest::newRow("too small for its corners: the path") << QSize(30, 30) << 16 << glass << 1;
    }
    void roundedPanelMatchesItsPath()
    {
        QFETCH(QSize, size);
        QFETCH(int, radius);
        QFETCH(QColor, fill);
        QFETCH(int, ratio);
        const QColor rim(255, 255, 255, 20);
        const auto paint = [&](bool tiled) {
            // Three logical pixels of margin on each side show paint that strays outside the
            // panel. A 300 by 200 panel at ratio 3 gets an image of 918 by 618.
            QImage image(size * ratio + QSize(6, 6) * ratio, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter opens, so both ways of painting work in logical coordinates
            // and the image scales them.
            image.setDevicePixelRatio(ratio);
            image.fill(QColor(0x0A, 0x0A, 0x14));
            QPainter p(&image);
            const QRect rect(QPoint(3, 3), size);
            if (tiled) {
                ui::paintRoundedPanel(p, rect, radius, fill, rim);
            } else {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(rim, 1));
                p.setBrush(fill);
                // The half-pixel inset puts the middle of the one-pixel pen on pixel centres, so
                // straight edges fill one row of pixels instead of half covering two.
                p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            }
            return image;
        };
        const QString apart = firstPixelApart(paint(true), paint(false), 3);
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
    }

    void linearGradientMatchesTheEngines_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QColor>("middle");
        const QColor opaque(0x0F, 0x0F, 0x1E);
        // The page background: corner to corner of the window.
        QTest::newRow("window, corner to corner")
            << QSize(1280, 800) << QPointF(3, 3) << QPointF(1283, 803) << 1 << opaque;
        QTest::newRow("the same at twice the pixels")
            << QSize(640, 400) << QPointF(3, 3) << QPointF(643, 403) << 2 << opaque;
        QTest::newRow("rising to the right") << QSize(300, 500) << QPointF(3, 503) << QPointF(303, 3) << 1 << opaque;
        // The line runs from (50, 0) to (90, 200) while the rectangle goes down to 303, so the
        // lower part has to continue in the last colour.
        QTest::newRow("steep, padded past its ends")
            << QSize(200, 300) << QPointF(50, 0) << QPointF(90, 200) << 1 << opaque;
        // With both ends at the same x, the colour changes from row to row but not along a row.
        QTest::newRow("down the rows only: the engine")
            << QSize(120, 90) << QPointF(3, 3) << QPointF(3, 93) << 1 << opaque;
        // The middle stop is translucent, so the result depends on what lies under it and pixels
        // cannot simply be overwritten.
        QTest::newRow("a clear stop: the engine")
            << QSize(120, 90) << QPointF(3, 3) << QPointF(123, 93) << 1 << QColor(255, 255, 255, 40);
    }
    void linearGradientMatchesTheEngines()
    {
        QFETCH(QSize, size);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(int, ratio);
        QFETCH(QColor, middle);
        QLinearGradient gradient(start, end);
        gradient.setColorAt(0.0, QColor(0x0A, 0x0A, 0x14));
        gradient.setColorAt(0.5, middle);
        gradient.setColorAt(1.0, QColor(0xE0, 0x40, 0x90));
        const auto paint = [&](bool fast) {
            QImage image(size * ratio + QSize(6, 6) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            QPainter p(&image);
            // Beside the edges, as a paint event's clip leaves them.
            p.setClipRect(QRect(QPoint(3, 3), size).adjusted(0, 0, 0, -1));
            const QRect rect(QPoint(3, 3), size);
            if (fast)
                ui::fillLinearGradient(p, rect, gradient);
            else
                p.fillRect(rect, gradient);
            return image;
        };
        // Two steps a channel are allowed for rounding; beyond that the message names the first
        // pixel that differs.
        const QString apart = firstPixelApart(paint(true), paint(false), 2);
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
    }
    // A picture painted ahead on a worker is the one the widget would have painted itself, taken
    // once it is there; asked for before the worker began, it is painted in place, once.
    void aPreparedPictureIsTheOnePaintedInPlace_data()
    {
        QTest::addColumn<bool>("workerBusy");
        QTest::newRow("painted ahead") << false;
        QTest::newRow("asked before the worker began") << true;
    }
    void aPreparedPictureIsTheOnePaintedInPlace()
    {
        QFETCH(bool, workerBusy);
        // The pictures are kept under their key beyond one test row, so each row needs its own;
        // otherwise the second would find the picture of the first.
        const QByteArray key = QByteArray("prepared/") + QTest::currentDataTag();
        const QSize size(120, 50);
        // This can run on the worker thread, so it captures nothing and touches nothing but the
        // painter it is given.
        const auto paint = [](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addEllipse(QRectF(6, 4, 70, 40));
            path.addRoundedRect(QRectF(40, 10, 74, 34), 9, 9);
            QLinearGradient g(0, 0, 120, 0);
            g.setColorAt(0, Qt::white);
            g.setColorAt(1, QColor(0x9D, 0x7F, 0xEA));
            p.fillPath(path, g);
            p.strokePath(path, QPen(QBrush(g), 2.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        };
        // A pool of one worker, kept busy or not; the engine's own fills use the global one.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore release;
        // The single worker waits on the semaphore, so the picture prepared next stays in the
        // queue and cannot have begun when it is asked for.
        if (workerBusy)
            pool.start([&release] { release.acquire(); });
        ui::prepareCachedPicture(key, size, 2.0, paint, &pool);
        // Waiting here makes sure the picture is finished before it is asked for; without that the
        // outcome would depend on timing.
        if (!workerBusy)
            pool.waitForDone();
        int paintedHere = 0;
        // The same painting with a counter, passed only to cachedPicture, so the count shows how
        // often it had to paint for itself. What the worker paints is not counted.
        const auto inPlace = [&](QPainter &p) {
            ++paintedHere;
            paint(p);
        };
        // In the busy row the worker is still blocked at this point, so a call that waited for it
        // would never return.
        const QImage taken = ui::cachedPicture(key, size, 2.0, inPlace).toImage();
        // Lets the blocked worker go on. In the other row nobody is waiting and the extra permit
        // goes unused.
        release.release();
        // The queued jobs must end before the function does: the semaphore is declared after the
        // pool and so is destroyed before it.
        pool.waitForDone();
        QCOMPARE(paintedHere, workerBusy ? 1 : 0);
        // A key of its own forces a fresh painting in place, which gives the picture to compare
        // with and raises the count by one.
        const QImage own = ui::cachedPicture(key + "/own", size, 2.0, inPlace).toImage();
        // The size asked for is logical: 120 by 50 at a ratio of 2 gives 240 by 100 device pixels.
        QCOMPARE(taken.size(), size * 2);
        QCOMPARE(taken.devicePixelRatio(), 2.0);
        // No tolerance here, since both pictures come from the same painting code at the same size
        // and ratio.
        const QString apart = firstPixelApart(taken, own, 0);
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
        // Kept: asked again, nothing is painted.
        ui::cachedPicture(key, size, 2.0, inPlace);
        // The total is one for the comparison picture, plus one more in the busy row for the first
        // request; the repeated request adds nothing.
        QCOMPARE(paintedHere, workerBusy ? 2 : 1);
    }
};

QTEST_MAIN(TestKitPieces)
#include "test_kit_pieces.moc"
