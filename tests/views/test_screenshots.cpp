// Renders the kit at the two window sizes we design for and checks what a user would see first.
// With ORVANE_SHOTS_DIR set, the frames are also written there as PNG files to look at.
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "views/home/home_page.h"
#include "views/home/update_dialog.h"
#include "views/kit/busy_button.h"
#include "views/kit/chip_group.h"
#include "views/kit/choice_chip.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/glass_card.h"
#include "views/kit/gradient_background.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/image_viewer.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/progress_ring.h"
#include "views/kit/section_card.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/settings_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

using namespace orv;

namespace {

// Draws a 640 by 400 picture in memory and returns it as a PNG data URI, so the image widgets have
// something to show without a file or the network.
QString pictureUri()
{
    QImage image(640, 400, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 640, 400);
    g.setColorAt(0, QColor(0x39, 0xC5, 0xBB));
    g.setColorAt(1, QColor(0x9D, 0x7F, 0xEA));
    // The gradient must cover the whole rectangle: a QImage made from a size holds uninitialised
    // pixels until they are painted.
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(470, 120), 60, 60);
    p.setBrush(QColor(10, 10, 20, 180));
    p.drawPolygon(QPolygon{{0, 400}, {220, 180}, {380, 330}, {500, 240}, {640, 400}});
    // Painting ends before the image is encoded, so that no painter is still active on it when
    // save() reads it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Builds a page with one card and two images. The page has no parent, so the caller must hand it
// to an owner, here the navigator. An AppContext must be current, because the images take their
// picture service from it.
QWidget *kitPage()
{
    auto *page = new GradientBackground;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    auto *card = new GlassCard;
    auto *inner = new QVBoxLayout(card);
    // The heading holds literal tags, so the frame shows whether the label prints them as text or
    // reads them as markup.
    auto *heading = new PlainLabel(QStringLiteral("生成设置 <b>外部文本按原样显示</b>"));
    ui::setRole(heading, QLatin1StringView("dialogTitle"));
    inner->addWidget(heading);
    auto *chips = new QHBoxLayout;
    for (const QString &ratio : {QStringLiteral("16:9"), QStringLiteral("9:16"), QStringLiteral("1:1")}) {
        auto *chip = new ChoiceChip(ratio);
        chip->setChecked(ratio == QLatin1String("16:9"));
        chips->addWidget(chip);
    }
    chips->addStretch();
    inner->addLayout(chips);
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("输入提示词…"));
    inner->addWidget(edit);
    auto *buttons = new QHBoxLayout;
    auto *busy = new BusyButton(QStringLiteral("生成图片"));
    // One button is put in its busy state beside an idle one, so that a single frame shows both.
    busy->setBusy(true, QStringLiteral("生成中..."));
    buttons->addWidget(busy);
    buttons->addWidget(new QPushButton(QStringLiteral("开始生成")));
    buttons->addStretch();
    inner->addLayout(buttons);
    column->addWidget(card);
    auto *images = new QHBoxLayout;
    images->addWidget(buildImageWidget(AppContext::current().pictures(), pictureUri(),
                                       {.fit = ImageFit::cover, .width = 240, .height = 150, .cornerRadius = 12}));
    // The @ sign is outside the base64 alphabet, so this URI carries no picture and the box shows
    // what the widget draws for bad data.
    images->addWidget(buildImageWidget(AppContext::current().pictures(), QStringLiteral("data:image/png;base64,@@@"),
                                       {.width = 150, .height = 150}));
    images->addStretch();
    column->addLayout(images);
    // The stretch takes the spare height; without it the card and the images would spread down the
    // taller window.
    column->addStretch();
    return page;
}

// The shared pieces screens are built from: every glyph, ring, growing field, chip groups, tags.
QWidget *piecesPage()
{
    auto *page = new GradientBackground;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto *glyphs = new SectionCard(QStringLiteral("图标"));
    auto *grid = new QGridLayout;
    // The colour is painted into the glyph pixmaps here. A later theme change does not tint them
    // again, so they keep the primary colour of the moment the page was built.
    const QColor colour = AppContext::current().theme().colors().primary;
    // The cast needs the Glyph values to run from 0 to glyphCount - 1 without gaps. Sixteen go in
    // a row: glyph 17 lands in row 1, column 1.
    for (int i = 0; i < glyphCount; ++i) {
        auto *icon = new QLabel;
        icon->setPixmap(glyphPixmap(Glyph(i), colour, 24));
        grid->addWidget(icon, i / 16, i % 16);
    }
    glyphs->content()->addLayout(grid);
    column->addWidget(glyphs);

    auto *row = new QHBoxLayout;
    auto *ring = new ProgressRing(72);
    // Value and text are set apart from each other, so they have to be kept in step by hand: 0.456
    // goes with 45%, cut to the whole per cent and not rounded to 46%.
    ring->setValue(0.456);
    ring->setText(QStringLiteral("45%"));
    row->addWidget(ring);
    // The stretch of 1 gives the field the width that the ring leaves over.
    row->addWidget(new GrowingTextEdit(QStringLiteral("描述你的故事创意..."), 2, 5), 1);
    column->addLayout(row);

    const AnimeColorScheme scheme = AppContext::current().theme().colors();
    // The same five chips are repeated in each of three theme colours, with the first one chosen,
    // so the groups differ in colour alone.
    for (const QColor &group : {scheme.primary, scheme.secondary, scheme.accent}) {
        auto *chips = new ChipGroup;
        chips->setGroupColor(group);
        for (const QString &text : {QStringLiteral("16:9"), QStringLiteral("9:16"), QStringLiteral("1:1"),
                                    QStringLiteral("高清 1080P"), QStringLiteral("10 秒")})
            chips->addChip(text);
        chips->setCurrentIndex(0);
        column->addWidget(chips);
    }
    auto *gradient = new ChipGroup;
    gradient->setFill(ChipFill::gradient);
    for (const QString &text : {QStringLiteral("赛博朋克"), QStringLiteral("水彩"), QStringLiteral("吉卜力")})
        gradient->addChip(text);
    gradient->setCurrentIndex(1);
    column->addWidget(gradient);

    auto *tags = new QHBoxLayout;
    auto *solid = new Tag(QStringLiteral("场景 1"));
    solid->setFill(TagFill::solid);
    auto *tinted = new Tag(QStringLiteral("生成中"));
    tinted->setFill(TagFill::tinted);
    tinted->setColor(scheme.secondary);
    auto *bordered = new Tag(QStringLiteral("失败"));
    bordered->setFill(TagFill::tinted);
    bordered->setBorder(true);
    // This red is fixed and does not come from the scheme, unlike the secondary colour of the tag
    // before it.
    bordered->setColor(QColor(0xF4, 0x43, 0x36));
    for (Tag *tag : {solid, tinted, bordered})
        tags->addWidget(tag);
    tags->addStretch();
    column->addLayout(tags);
    column->addStretch();
    return page;
}

} // namespace

// One rig serves all the tests and data rows, so what one of them changes in the context is still
// there for the next. That is why frames() has to put the default theme back at its end.
class TestScreenshots : public QObject {
    Q_OBJECT
    test::AppRig rig;

    // Grabs the window and passes the frame to the overload below. A failed QVERIFY there normally
    // returns from that helper alone: the test is marked as failed, but the calling slot goes on
    // to its next step.
    void save(QWidget *window, const QString &name) { save(test::grabFrame(window), name); }
    void save(const QImage &frame, const QString &name)
    {
        QVERIFY(!frame.isNull());
        QVERIFY(test::saveShot(frame, name));
    }

private Q_SLOTS:
    // Runs once before the tests, so the timings are in force before a window exists. The 1 ms
    // fades let frames settle quickly, and an hour's delay outlasts the run. Fusion is drawn by Qt
    // itself, which keeps the controls alike across platforms.
    void initTestCase()
    {
        timings().pageFade = std::chrono::milliseconds(1);
        timings().toastFade = std::chrono::milliseconds(1);
        timings().updateCheckDelay = std::chrono::hours(1);
        QApplication::setStyle(QStringLiteral("Fusion"));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }

    // Each row runs the whole test once in a new window. settingsFrames_data() reuses these rows,
    // so a size added here is rendered by both tests.
    void frames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    // Takes one window through a series of states, saving a frame at each. The order matters: a
    // toast or dialog is removed before the next state, or it would lie over the following frame,
    // while pages are pushed and stay on the navigator.
    void frames()
    {
        QFETCH(QSize, size);
        const QString tag = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
        // This object owns the window, so it has to live to the end of the test; the reference and
        // the navigator pointer below depend on it.
        const test::NavigatorWindow opened = test::openNavigator(new HomePage(rig.context()), size);
        QWidget &window = *opened.window;
        PageNavigator *nav = opened.nav;
        rig.settle(&window);

        // The page background is the theme's dark gradient, not the toolkit's grey.
        QVERIFY2(QFontInfo(window.font()).family().startsWith(QStringLiteral("Noto Sans")),
                 qPrintable(QFontInfo(window.font()).family()));
        const QImage home = test::grabFrame(&window);
        // Equal sizes mean one image pixel per widget unit, which the pixel positions below rely
        // on.
        QCOMPARE(home.size(), size);
        // qGray() runs from 0 to 255. A light toolkit grey of 240, 240, 240 gives 240 and fails,
        // while the lower edge gets a looser bound than the corner.
        QVERIFY(qGray(home.pixel(2, 2)) < 40);
        QVERIFY(qGray(home.pixel(size.width() / 2, size.height() - 3)) < 60);
        save(&window, QStringLiteral("home_") + tag);

        Toast::show(&window, QStringLiteral("✅ 图片已复制到剪贴板"), ToastColor::primary);
        // The rectangle is read once, in the parent's coordinates, and serves as a position in the
        // frame. The check after it grabs a new frame on each try, so it waits until the fade has
        // reached the full colour.
        const QRect toast = Toast::current(&window)->geometry();
        // Fully faded in: the message sits on the theme's primary colour.
        QTRY_COMPARE(test::grabFrame(&window).pixelColor(toast.left() + 12, toast.center().y()).rgb(),
                     AppContext::current().theme().colors().primary.rgb());
        save(&window, QStringLiteral("toast_") + tag);
        Toast::show(&window, QStringLiteral("❌ 复制失败: 没有可复制的图片"), ToastColor::red);
        rig.settle(&window);
        save(&window, QStringLiteral("toast_red_") + tag);
        // The toast is deleted at once, so that it does not show in the viewer frame.
        delete Toast::current(&window);

        // The picture may not be ready when the viewer opens, so its state is polled first; the
        // image rectangle is read after that.
        ImageViewer *viewer =
            showImageViewer(&window, rig.context().pictures(), rig.desktop(), {.imageUrl = pictureUri()});
        QTRY_COMPARE(viewer->imageView()->state(), ImageView::State::ready);
        rig.settle(&window);
        const QImage withViewer = test::grabFrame(&window);
        // The barrier darkens the page; the picture sits in the middle.
        QVERIFY(qGray(withViewer.pixel(5, 5)) < 12);
        // The rectangle is in the image view's coordinates and has to be mapped to the window's
        // before it can index the frame. The middle of the test picture is plain gradient, about
        // 107, 162, 210, which qGray() turns into 150, well above the bound of 60.
        const QPoint centre = viewer->imageView()->mapTo(&window, viewer->imageView()->imageRect().center());
        QVERIFY(qGray(withViewer.pixel(centre)) > 60);
        save(&window, QStringLiteral("viewer_") + tag);
        QMenu *menu = viewer->openCopyMenu(viewer->mapToGlobal(centre));
        rig.settle(&window);
        // The menu is a window of its own and is not part of the window's frame, so it is grabbed
        // separately, and just when a folder is set.
        if (!qEnvironmentVariableIsEmpty("ORVANE_SHOTS_DIR"))
            menu->grab().save(qEnvironmentVariable("ORVANE_SHOTS_DIR") + QStringLiteral("/viewer_menu_") + tag +
                              QStringLiteral(".png"));
        menu->close();
        viewer->reject();

        auto *ask = new ConfirmDialog(&window, QStringLiteral("删除项目"),
                                      QStringLiteral("确定要删除「我的第一部动漫」吗？此操作不可撤销。"),
                                      QStringLiteral("删除"));
        // open() returns at once, so the test can go on to grab the frame; exec() would wait here
        // for an answer.
        ask->open();
        rig.settle(&window);
        save(&window, QStringLiteral("confirm_") + tag);
        delete ask;

        // The notes contain a line break, so the dialog has two lines to lay out.
        AppVersion v{QStringLiteral("2.1.0"), 12, QStringLiteral("https://example.com/x.exe"),
                     QStringLiteral("新增自动模式批量生成\n修复若干问题"), false};
        auto *update = new UpdateDialog(&window, v);
        update->open();
        rig.settle(&window);
        save(&window, QStringLiteral("update_") + tag);
        delete update;

        nav->push(kitPage());
        rig.settle(&window);
        save(&window, QStringLiteral("kit_") + tag);

        nav->push(piecesPage());
        rig.settle(&window);
        save(&window, QStringLiteral("pieces_") + tag);
        // This variant adds an icon and a named style to the dialog, and is drawn over the pieces
        // page.
        auto *askSave =
            new ConfirmDialog(&window, QStringLiteral("保存修改"), QStringLiteral("离开前保存当前提示词？"),
                              QStringLiteral("保存"), {.variant = QLatin1StringView("primary"), .icon = Glyph::save});
        askSave->open();
        rig.settle(&window);
        save(&window, QStringLiteral("confirm_icon_") + tag);
        delete askSave;

        // The change is awaited so that colors() on the next line gives the new scheme. The
        // application's style is a separate step and has to be applied again. The page on show is
        // the pieces page, pushed last.
        test::await(AppContext::current().theme().setTheme(QStringLiteral("sakura")));
        applyTheme(*qApp, AppContext::current().theme().colors());
        rig.settle(&window);
        save(&window, QStringLiteral("kit_sakura_") + tag);
        // Both the manager and the application style outlive this row, so both are set back before
        // the next one starts.
        test::await(AppContext::current().theme().setTheme(QStringLiteral("default")));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }

    void settingsFrames_data() { frames_data(); }
    void settingsFrames()
    {
        QFETCH(QSize, size);
        const QString tag = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
        const test::NavigatorWindow opened = test::openNavigator(nullptr, size);
        QWidget &window = *opened.window;
        PageNavigator *nav = opened.nav;
        // A listed model, so that its row shows as chosen.
        RoleConfig llm = rig.context().apiConfig().config(ApiRole::llm);
        // Just the model changes; the other fields are written back as they were read. This comes
        // before the page is built, because a new panel loads the stored values.
        llm.model = QStringLiteral("gpt-4o-mini");
        rig.context().apiConfig().setConfig(ApiRole::llm, llm);
        auto *page = new SettingsPage(rig.context());
        nav->push(page);
        rig.settle(&window);
        save(&window, QStringLiteral("settings_api_") + tag);

        // The menu keeps its width; the panel takes the rest.
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("settingsMenu"))->width(), 240);
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("llmModelSearch"));
        // The search is typed in capitals while the chosen model is written in lower case, so the
        // frame shows whether the filter minds case.
        search->setText(QStringLiteral("GPT"));
        auto *list = page->findChild<QListWidget *>(QStringLiteral("llmModelList"));
        list->scrollToItem(list->item(0));
        // Bring the model box into view on the small window.
        if (auto *scroll = page->findChild<QAbstractScrollArea *>(QStringLiteral("llmPage")))
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        rig.settle(&window);
        // The list keeps this height at both window sizes, even while it is filtered.
        QCOMPARE(list->height(), 180);
        save(&window, QStringLiteral("settings_models_search_") + tag);

        // Tabs count from 0, so this is the third one, whose page holds the video widgets looked
        // up below.
        page->findChild<QTabBar *>(QStringLiteral("apiRoleTabs"))->setCurrentIndex(2);
        rig.settle(&window);
        save(&window, QStringLiteral("settings_video_") + tag);

        // The open provider drop-down over the page, the pointer on the current provider. The
        // drop-down is a window of its own, which the offscreen screen (800x600) would squeeze
        // aside: it is drawn where a real screen puts it, its current row over the box.
        auto *providers = page->findChild<QComboBox *>(QStringLiteral("videoProvider"));
        // Scrolled to the top, so that the provider box lies inside the frame that the drop-down
        // is drawn on.
        if (auto *scroll = page->findChild<QAbstractScrollArea *>(QStringLiteral("videoPage")))
            scroll->verticalScrollBar()->setValue(0);
        providers->showPopup();
        QAbstractItemView *popup = providers->view();
        QTRY_VERIFY(popup->isVisible());
        // visualRect() answers in viewport coordinates, so the move is sent to the viewport and
        // not to the view.
        QTest::mouseMove(popup->viewport(),
                         popup->visualRect(popup->model()->index(providers->currentIndex(), 0)).center());
        // Runs the event loop briefly, so that the hover is handled and painted before the grab.
        QTest::qWait(20);
        popup->window()->resize(providers->width(), popup->window()->height());
        QImage withPopup = test::grabFrame(&window);
        // The box's top left corner, mapped to the window, is where the drop-down is drawn. The
        // temporary painter ends with this statement, which leaves the frame free to be saved.
        QPainter(&withPopup).drawPixmap(providers->mapTo(&window, QPoint(0, 0)), popup->window()->grab());
        save(withPopup, QStringLiteral("settings_video_providers_open_") + tag);
        providers->hidePopup();

        // The other three panels inside the page.
        const char *const panels[] = {"prompts", "style", "save"};
        // Starts at 1 because panel 0, the API settings, is framed above. The names therefore sit
        // one lower: index 2 takes panels[1], "style".
        for (int index = 1; index <= 3; ++index) {
            page->select(index);
            rig.settle(&window);
            QVERIFY(page->panel()->isVisible());
            save(&window, QStringLiteral("settings_page_") + QLatin1String(panels[index - 1]) + QLatin1Char('_') + tag);
        }
    }
};

// The class is declared in this source file, so its moc output has to be included here, after the
// declaration.
QTEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"
