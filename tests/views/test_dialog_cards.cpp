// Every in-window dialog's card hides what lies behind it, in the default theme and 樱花粉韵 at the
// two window sizes we design for: the page's texts never run into the dialog's own. With
// ORVANE_SHOTS_DIR set, each frame is written there as a PNG to look at.
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/app_version.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "support/timings_scope.h"
#include "views/home/update_dialog.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/theme_styler.h"
#include "views/spaces/add_material_dialog.h"
#include "views/spaces/add_style_dialog.h"
#include "views/spaces/material_picker_dialog.h"
#include "views/workspace/no_script_notice.h"
#include "views/workspace/prompt_template_manager_dialog.h"
#include "views/workspace/storyboard_script_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace orv;

namespace {

// These names serve both as the rows' data and as the keys makeDialog() compares. A new name needs
// a branch there, or its rows would show the update dialog.
const char *const kDialogs[] = {"confirm",     "storyboardScript", "noScript", "templates",
                                "addMaterial", "materialPicker",   "addStyle", "update"};

// Builds the dialog for one name of kDialogs without opening it. The caller opens it, so each kind
// goes through the same steps.
OverlayDialog *makeDialog(const QString &kind, QWidget *window, AppContext &app)
{
    if (kind == QLatin1String("confirm"))
        return new ConfirmDialog(window, QStringLiteral("确认删除"), QStringLiteral("确定要删除这个分镜吗？"),
                                 QStringLiteral("删除"));
    if (kind == QLatin1String("storyboardScript"))
        return new StoryboardScriptDialog(window, app.apiConfig());
    if (kind == QLatin1String("noScript"))
        return new NoScriptNotice(window);
    if (kind == QLatin1String("templates"))
        return new PromptTemplateManagerDialog(
            window, app.preferences(), {.categoryKey = QStringLiteral("story"), .accentColor = ToastColor::accent});
    if (kind == QLatin1String("addMaterial"))
        return new AddMaterialDialog(window, app, MaterialsLibrary::Kind::character, 0);
    // Nothing is picked in this test, so the callback has nothing to do.
    if (kind == QLatin1String("materialPicker"))
        return new MaterialPickerDialog(window, app, [](const MaterialRecord &) {});
    if (kind == QLatin1String("addStyle"))
        return new AddStyleDialog(window);
    // The end of the chain has no test of its own: "update" arrives here, and so does any name
    // that matched nothing above.
    return new UpdateDialog(window, {QStringLiteral("2.1.0"), 12, QStringLiteral("https://example.com/x.exe"),
                                     QStringLiteral("修复若干问题"), false});
}

// A page of long lines of text, as the storyboard's shot cards are.
QWidget *textPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // Twenty-four numbered lines, so that there is text behind a card wherever it lies on the
    // page.
    for (int i = 0; i < 24; ++i)
        column->addWidget(
            new QLabel(QStringLiteral("第 %1 个镜头：春日的清晨，樱花纷飞，小明背着书包走过河边。").arg(i + 1)));
    return page;
}

} // namespace

// Each row builds its own rig. The theme and the caret belong to the whole application, so guards
// put them back before the next row.
class TestDialogCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCardHidesThePage_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("dialog");
        // Eight dialogs, two themes and two sizes make 32 rows. A tag such as
        // confirm_sakura_800x600 also names the row's screenshot.
        for (const char *dialog : kDialogs) {
            for (const char *theme : {"default", "sakura"}) {
                for (const QSize size : {QSize(1280, 800), QSize(800, 600)})
                    QTest::addRow("%s_%s_%dx%d", dialog, theme, size.width(), size.height())
                        << QString::fromLatin1(theme) << size << QString::fromLatin1(dialog);
            }
        }
    }
    void theCardHidesThePage()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QFETCH(QString, dialog);
        test::AppRig rig;
        // Made before the timing below is changed, so that it spans the change.
        const test::TimingsScope timingsKept;
        // The notice stays until the frames are taken.
        timings().noScriptNotice = std::chrono::hours(1);
        ThemeManager &themes = rig.context().theme();
        test::await(themes.setTheme(theme));
        // The theme manager is awaited first, so the colours read here are those of the row's
        // theme. The guard below runs on every way out, including the early return of a failed
        // check.
        applyTheme(*qApp, themes.colors());
        const auto restored =
            qScopeGuard([] { applyTheme(*qApp, AnimeColorScheme::forTheme(QStringLiteral("default"))); });
        // A steady caret: a blinking one would differ between two frames.
        const int flash = QApplication::cursorFlashTime();
        // Zero stops the blinking. The old value was read first, since it could not be read back
        // afterwards.
        QApplication::setCursorFlashTime(0);
        const auto flashing = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });

        const test::NavigatorWindow opened = test::openNavigator(textPage(), size);
        QWidget &window = *opened.window;
        OverlayDialog *shown = makeDialog(dialog, &window, rig.context());
        shown->open();
        QTRY_VERIFY(shown->isVisible());
        // The layout has to come to rest before the card's position is measured below. A rectangle
        // taken too early would compare the wrong part of the window.
        rig.settle(&window);
        test::saveShot(&window, QString::fromLatin1(QTest::currentDataTag()));

        // The rounded corners blend with what is behind.
        const QRect card(shown->panel()->mapTo(&window, QPoint()), shown->panel()->size());
        // Taking 28 pixels off each side turns a card of 400x300 into 344x244. A card no more than
        // 56 pixels wide or high would leave nothing to compare and pass unseen, hence the check
        // for an empty rectangle.
        const QRect inner = card.adjusted(28, 28, -28, -28);
        QVERIFY(!inner.isEmpty());
        // The window is settled through the callback as the comparison needs it. Not a single
        // pixel within the card may show the page.
        QCOMPARE(test::pixelsShowingThrough(shown, inner, [&] { rig.settle(&window); }), 0);
    }
};

QTEST_MAIN(TestDialogCards)
#include "test_dialog_cards.moc"
