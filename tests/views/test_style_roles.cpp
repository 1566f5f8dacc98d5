// The one application style sheet: role colours follow the theme, no widget brings a sheet of its
// own, and every control is reachable by tests and screen readers.
#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "support/test_env.h"
#include "views/home/home_page.h"
#include "views/home/update_dialog.h"
#include "views/kit/busy_button.h"
#include "views/kit/choice_chip.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/image_viewer.h"
#include "views/kit/painted_text.h"
#include "views/kit/progress_ring.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace orv;

namespace {

// Allows a difference of 12 in each channel and ignores alpha: red 100 matches 112 but not 113.
// The slack is needed for the gradient chip, which is sampled a little way in from its first
// colour.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

// Gives the #rrggbb form for failure messages, without alpha.
QString hex(const QColor &c)
{
    return c.name();
}

// Text painted the way the kit's own pieces paint theirs.
class PaintedName : public QWidget {
public:
    // A bare widget has no size hint of its own, so the minimum keeps the layout from squeezing
    // the text away.
    PaintedName() { setMinimumSize(120, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The text exists only as pixels. Nothing here tells a screen reader about it, which is
        // the flaw the check has to find later.
        QPainter(this).drawText(rect(), Qt::AlignCenter, QStringLiteral("镜头3"));
    }
};

} // namespace

// One rig serves all tests, while each test or data row gets its own window. The theme and the
// style sheet belong to the whole application, so a test that changes them affects the next one
// unless cleanup puts the default back.
class TestStyleRoles : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Parent of what the tests build, so resetting it also destroys the buttons, pages and dialogs
    // of the row.
    std::unique_ptr<QWidget> window;

    // The theme has to be set before its colours are read: the sheet is built from whatever scheme
    // is current at that moment.
    void setTheme(const QString &id)
    {
        test::await(AppContext::current().theme().setTheme(id));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }

    // Turns a row name into a widget that is already showing. The names have to match those in the
    // data table exactly, because an unknown one falls through to the page with the kit's pieces,
    // which is also how "kit pieces" gets there. The caller does not own the result; the window
    // does.
    QWidget *buildScreen(const QString &name)
    {
        if (name == QLatin1String("home page")) {
            auto *home = new HomePage(rig->context(), window.get());
            home->resize(window->size());
            home->show();
            return home;
        }
        OverlayDialog *dialog = nullptr;
        if (name == QLatin1String("confirm"))
            dialog = new ConfirmDialog(window.get(), QStringLiteral("删除项目"), QStringLiteral("确定？"),
                                       QStringLiteral("删除"));
        if (name == QLatin1String("confirm with icon"))
            dialog = new ConfirmDialog(window.get(), QStringLiteral("保存"), QStringLiteral("保存修改？"),
                                       QStringLiteral("保存"),
                                       {.variant = QLatin1StringView("primary"), .icon = Glyph::save});
        // Covers three rows. "update" and "update forced" differ in the last member of the
        // version, which is true when the name ends with "forced"; "update progress" builds the
        // other dialog and does not use the version.
        if (name.startsWith(QLatin1String("update"))) {
            AppVersion v{QStringLiteral("2.1.0"), 12, QStringLiteral("https://example.com/x.exe"),
                         QStringLiteral("修复若干问题"), name.endsWith(QLatin1String("forced"))};
            dialog = name == QLatin1String("update progress")
                         ? static_cast<OverlayDialog *>(new UpdateProgressDialog(window.get()))
                         : new UpdateDialog(window.get(), v);
        }
        if (name == QLatin1String("image viewer"))
            dialog = new ImageViewer(window.get(), rig->context().pictures(), rig->desktop(), {});
        // The overlay cases meet here to be opened. The home page has already returned, and the
        // toast is not built through this pointer.
        if (dialog) {
            dialog->open();
            return dialog;
        }
        if (name == QLatin1String("toast"))
            return Toast::show(window.get(), QStringLiteral("已保存"), ToastColor::primary);
        // The kit's own pieces, as a screen lays them out.
        auto *page = new QWidget(window.get());
        page->setObjectName(QStringLiteral("kitPage"));
        auto *column = new QVBoxLayout(page);
        auto *ring = new ProgressRing;
        ring->setValue(0.45);
        ring->setText(QStringLiteral("45%"));
        column->addWidget(ring);
        column->addWidget(new GrowingTextEdit(QStringLiteral("输入提示词..."), 2, 5));
        column->addWidget(new BusyButton(QStringLiteral("生成")));
        column->addWidget(new ChoiceChip(QStringLiteral("16:9")));
        column->addWidget(new Tag(QStringLiteral("小樱")));
        column->addWidget(new TintedLabel(QStringLiteral("模板内容"), Qt::cyan));
        auto *tinted = new TintedText(QStringLiteral("生成失败：余额不足，请充值后重试"), Qt::red);
        // With one line and 120 pixels the message cannot fit, so the page includes a text that is
        // painted shorter than it is.
        tinted->setMaxLines(1);
        tinted->setFixedWidth(120); // cut with an ellipsis
        column->addWidget(tinted);
        page->show();
        return page;
    }

private Q_SLOTS:
    // Runs once before the first test. The style is chosen before the sheet is applied, and init
    // and cleanup rely on the rig made here.
    void initTestCase()
    {
        rig = std::make_unique<test::AppRig>();
        timings().toastFade = std::chrono::milliseconds(1);
        // An hour is far longer than the run, so the delayed update check cannot start while a
        // home page is being examined.
        timings().updateCheckDelay = std::chrono::hours(1);
        // Fusion draws alike on every platform, so the pixels sampled below do not depend on the
        // native style.
        QApplication::setStyle(QStringLiteral("Fusion"));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        window->show();
        // The tests check visibility and grab pixels, so each starts only when the window is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        // The widgets go first, so the default theme is applied with none of them left to restyle.
        // Without the second step the next test would start in the last theme used, such as
        // forest.
        window.reset();
        setTheme(QStringLiteral("default"));
    }

    void roleColoursFollowTheTheme_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("variant");
        // The test treats any name other than danger, secondary and accent as primary, so a
        // misspelt entry would be compared with primary without a warning.
        QTest::addColumn<QString>("expected"); // a scheme colour, or "danger"
        QTest::newRow("primary button") << QStringLiteral("button") << QStringLiteral("primary")
                                        << QStringLiteral("primary");
        QTest::newRow("destructive button")
            << QStringLiteral("button") << QStringLiteral("destructive") << QStringLiteral("danger");
        QTest::newRow("chip group 1, selected")
            << QStringLiteral("chip") << QStringLiteral("group1") << QStringLiteral("primary");
        QTest::newRow("chip group 2, selected")
            << QStringLiteral("chip") << QStringLiteral("group2") << QStringLiteral("secondary");
        QTest::newRow("chip group 3, selected")
            << QStringLiteral("chip") << QStringLiteral("group3") << QStringLiteral("accent");
        QTest::newRow("gradient chip starts primary")
            << QStringLiteral("chip") << QStringLiteral("gradient") << QStringLiteral("primary");
    }
    void roleColoursFollowTheTheme()
    {
        QFETCH(QString, role);
        QFETCH(QString, variant);
        QFETCH(QString, expected);
        auto *button = new QPushButton(QStringLiteral("A"), window.get());
        button->setObjectName(QStringLiteral("sample"));
        button->setCheckable(true);
        // The chip rows are about the selected state, so the button has to be checkable and
        // checked before it is grabbed.
        button->setChecked(true);
        // The sampled pixel depends on this size: at 160 by 36, the point (16, 18) lies at half
        // height and well left of text centred around x = 80.
        button->setFixedSize(160, 36);
        // The string views passed to setRole do not own their characters, so the arrays are kept
        // as named variables that outlive the call.
        const QByteArray roleName = role.toLatin1(), variantName = variant.toLatin1();
        ui::setRole(button, QLatin1StringView(roleName), QLatin1StringView(variantName));
        button->show();
        auto *emphasis = new QLabel(QStringLiteral("版本"), window.get());
        ui::setRole(emphasis, QLatin1StringView("emphasis"));
        // The same button and label stay alive through all three themes, so this also shows that
        // existing widgets are recoloured, not just new ones.
        for (const QString theme : {QStringLiteral("ocean"), QStringLiteral("sakura"), QStringLiteral("forest")}) {
            setTheme(theme);
            const AnimeColorScheme s = AppContext::current().theme().colors();
            // Taken from the scheme that is active in this pass, so no colour values are written
            // into the test.
            const QColor want = expected == QLatin1String("danger")      ? s.status.failure
                                : expected == QLatin1String("secondary") ? s.secondary
                                : expected == QLatin1String("accent")    ? s.accent
                                                                         : s.primary;
            // Left of the centred text, clear of the rounded ends.
            const QColor seen = button->grab().toImage().pixelColor(16, 18);
            QVERIFY2(near(seen, want),
                     qPrintable(theme + QStringLiteral(": ") + hex(seen) + QStringLiteral(" != ") + hex(want)));
            // The label is checked through its palette because smoothed letters offer few pixels
            // of the pure colour. No tolerance is needed here.
            QCOMPARE(emphasis->palette().color(QPalette::WindowText).rgb(), s.primary.rgb());
        }
    }

    void chipGroupsDifferAndTheSheetNamesTheSharedRoles()
    {
        // The sheet is built straight from a scheme, so its text can be searched without changing
        // the application's theme.
        const QString sheet = styleSheetFor(AnimeColorScheme::forTheme(QStringLiteral("ocean")));
        for (const char *role : {"card", "sectionCard", "tag", "chip", "dialogTitle", "errorText", "toastText"})
            QVERIFY2(sheet.contains(QStringLiteral("[role=\"%1\"]").arg(QLatin1String(role))), role);
        // Six groups, six different selected colours.
        QSet<QRgb> fills;
        // One chip is given each group in turn, so its size and state stay equal and the fill is
        // what varies.
        auto *chip = new QPushButton(QStringLiteral("A"), window.get());
        chip->setCheckable(true);
        chip->setChecked(true);
        chip->setFixedSize(160, 36);
        chip->show();
        for (int group = 1; group <= 6; ++group) {
            // Yields group1 to group6. The array is a named variable because the view made from it
            // in the next line does not copy the characters.
            const QByteArray variant = "group" + QByteArray::number(group);
            ui::setRole(chip, QLatin1StringView("chip"), QLatin1StringView(variant));
            // Stores the exact pixel without the tolerance of near. Two groups with the same
            // colour would fall together in the set and leave five entries instead of six.
            fills.insert(chip->grab().toImage().pixel(16, 18));
        }
        QCOMPARE(fills.size(), 6);
    }

    void screensHaveNoOwnSheetAndEveryControlIsNamed_data()
    {
        QTest::addColumn<QString>("screen");
        // Each entry is both the row's title and the key that buildScreen compares, so a new
        // screen needs a branch there as well.
        for (const char *name : {"home page", "confirm", "confirm with icon", "update", "update forced",
                                 "update progress", "image viewer", "toast", "kit pieces"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void screensHaveNoOwnSheetAndEveryControlIsNamed()
    {
        QFETCH(QString, screen);
        QWidget *root = buildScreen(screen);
        QVERIFY(root);
        // Lets the screen settle before the widgets are listed, because findChildren sees only
        // those that exist at the time of the call.
        rig->settle();
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        // findChildren leaves out the widget it is called on, so the root is added by hand.
        widgets.prepend(root);
        // A non-empty sheet on any widget fails the row, and the message gives its object name and
        // class. The application's own sheet does not show up here.
        for (QWidget *w : std::as_const(widgets))
            QVERIFY2(w->styleSheet().isEmpty(),
                     qPrintable(w->objectName() + QLatin1Char(' ') + w->metaObject()->className()));
        ORV_VERIFY_ACCESSIBLE(root);
    }

    // Tests the check itself on a page with known gaps, since a check that finds nothing would let
    // the screens above pass for no reason.
    void theCheckFindsUnnamedControls()
    {
        auto *page = new QWidget(window.get());
        auto *column = new QVBoxLayout(page);
        // Has an icon but neither text nor accessible name, which makes one problem.
        auto *icon = new QPushButton;
        icon->setObjectName(QStringLiteral("iconOnly"));
        icon->setIcon(glyphIcon(Glyph::edit, Qt::white, 18));
        column->addWidget(icon);
        auto *renamed = new QPushButton(QStringLiteral("保存"));
        renamed->setObjectName(QStringLiteral("renamed"));
        // The accessible name does not contain the visible text, so someone who reads the button
        // and someone who hears it would get different words. This is the second problem.
        renamed->setAccessibleName(QStringLiteral("确定"));
        column->addWidget(renamed);
        // Has neither an object name nor an accessible name and is reported once for each, which
        // brings the total to 1 + 1 + 2 = 4.
        column->addWidget(new QLineEdit);
        const QStringList problems = test::accessibilityProblems(page);
        // The count is checked before the list is indexed. QVERIFY2 leaves the test when it fails,
        // so problems[3] is not reached with a shorter list.
        QVERIFY2(problems.size() == 4, qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(problems[0].contains(QStringLiteral("iconOnly: no accessible name")));
        QVERIFY(problems[1].contains(QStringLiteral("lacks the text \"保存\"")));
        QVERIFY(problems[2].endsWith(QStringLiteral("QLineEdit: no object name")));
        QVERIFY(problems[3].endsWith(QStringLiteral("QLineEdit: no accessible name")));
        icon->setToolTip(QStringLiteral("编辑"));
        // Uses the tooltip as the accessible name, so what is shown and what is read out agree.
        icon->setAccessibleName(icon->toolTip());
        // Only the icon button was given a name. The other problems are still in the list, so the
        // test looks for its object name and not for an empty list.
        QVERIFY(!test::accessibilityProblems(page).join(QLatin1Char('\n')).contains(QStringLiteral("iconOnly")));
    }

    void theCheckFindsSilentTextNamelessDialogsAndStops()
    {
        auto *page = new QWidget(window.get());
        page->resize(600, 500);
        auto *column = new QVBoxLayout(page);
        auto *painted = new PaintedName;
        painted->setObjectName(QStringLiteral("painted"));
        column->addWidget(painted);
        // A scroll area accepts the Tab key by default, so without a name it is a stop where a
        // screen reader has nothing to say.
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("scroll"));
        column->addWidget(scroll);
        // It has a name, but a text edit keeps Tab for itself by default, so a keyboard user could
        // not move on from it.
        auto *text = new QTextEdit;
        text->setObjectName(QStringLiteral("text"));
        text->setAccessibleName(QStringLiteral("模板内容"));
        column->addWidget(text);
        auto *box = new QComboBox;
        box->setObjectName(QStringLiteral("box"));
        // The box is reported in spite of this name. What satisfies the check further down is a
        // label with the box as its buddy.
        box->setAccessibleName(QStringLiteral("服务商"));
        box->addItem(QStringLiteral("GeekNow"));
        column->addWidget(box);
        auto *search = new QLineEdit(QStringLiteral("gpt"));
        search->setObjectName(QStringLiteral("search"));
        search->setAccessibleName(QStringLiteral("搜索模型"));
        // Makes Qt add a small button inside the line edit. That button is a separate control
        // without a name, although the edit itself has one.
        search->setClearButtonEnabled(true);
        column->addWidget(search);
        auto *dialog = new OverlayDialog(page); // a child of the window, as every in-window dialog
        dialog->setObjectName(QStringLiteral("dialog"));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        const QStringList problems = test::accessibilityProblems(window.get());
        const QString all = problems.join(QLatin1Char('\n'));
        QVERIFY2(problems.size() == 6, qPrintable(all));
        // Each text is searched for in the joined list, so the order of the problems does not
        // matter; the count of six above rules out extra ones.
        for (const char *expected :
             {"dialog: a dialog without a name", "scroll: a Tab stop without a name", "text: Tab types a tab character",
              "box: named only by its choice \"GeekNow\"", "search/QLineEditIconButton: no accessible name",
              "painted: paints \"镜头3\" but reads as a plain container"})
            QVERIFY2(all.contains(QString::fromUtf8(expected)), expected);

        // The remedies a screen reader hears: a label's text, a title, a label for the choice. A
        // widget is marked as painted text before it is first asked for, as the kit's pieces do.
        delete painted;
        painted = new PaintedName;
        painted->setObjectName(QStringLiteral("painted"));
        ui::setPaintedText(painted, QStringLiteral("镜头3"));
        column->addWidget(painted);
        // The page is already showing, so the replacement becomes visible only after the layout
        // has run.
        QTRY_VERIFY(painted->isVisible());
        dialog->setWindowTitle(QStringLiteral("确认删除"));
        // Takes the scroll area out of the Tab order, after which it no longer needs a name.
        scroll->setFocusPolicy(Qt::NoFocus);
        text->setTabChangesFocus(true);
        auto *label = new QLabel(QStringLiteral("服务商"));
        column->addWidget(label);
        label->setBuddy(box);
        // This is the object name Qt itself gives the clear action. If Qt renamed it, findChild
        // would return null and the call would crash here.
        search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))->setText(QStringLiteral("清除"));
        QVERIFY2(test::accessibilityProblems(window.get()).isEmpty(),
                 qPrintable(test::accessibilityProblems(window.get()).join('\n')));
        // Qt owns and caches this interface, so it must not be deleted. It shows what a screen
        // reader gets: static text with the painted words as its name.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(painted);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("镜头3"));
        QCOMPARE(QAccessible::queryAccessibleInterface(dialog)->role(), QAccessible::Dialog);
        QCOMPARE(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name), QStringLiteral("确认删除"));

        // A painted text that its name does not carry.
        ui::setPaintedText(painted, QStringLiteral("镜头"));
        QVERIFY(
            test::accessibilityProblems(window.get()).join('\n').contains(QStringLiteral("that it does not read out")));
    }
};

// The application object is created before initTestCase, which needs it for the style and the
// sheet.
QTEST_MAIN(TestStyleRoles)
#include "test_style_roles.moc"
