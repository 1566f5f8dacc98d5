/*
 * Checks small helpers of the interface without opening a whole page: the width limits between
 * screen classes, the size and menu tables with their texts, the inset of an input on a wide
 * window, and a label that shows markup as typed. The value tests call plain functions; the other
 * two show real widgets, since insets and size hints depend on layout and fonts.
 */
#include "models/image_size.h"
#include "models/screen_type.h"
#include "models/sidebar_menu.h"
#include "models/video_size.h"
#include "rig/app_rig.h"
#include "views/kit/plain_label.h"
#include "views/kit/responsive_input_wrapper.h"
#include "views/kit/responsive_layout.h"

#include <QLineEdit>
#include <QTest>

using namespace orv;

class TestUiHelpers : public QObject {
    Q_OBJECT
    test::AppRig rig;

private Q_SLOTS:
    void widthClasses_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("type");
        // The rows sit on both sides of each limit: a class begins at its limit, so 600 is already
        // tablet and 1100 already desktop, while 599.9 is still mobile.
        QTest::newRow("599.9") << 599.9 << int(ScreenType::mobile);
        QTest::newRow("600") << 600.0 << int(ScreenType::tablet);
        QTest::newRow("1099") << 1099.0 << int(ScreenType::tablet);
        QTest::newRow("1100") << 1100.0 << int(ScreenType::desktop);
        QTest::newRow("2000") << 2000.0 << int(ScreenType::desktop);
    }
    void widthClasses()
    {
        QFETCH(double, width);
        QFETCH(int, type);
        QCOMPARE(int(screenTypeForWidth(width)), type);
    }

    void valueTypesAndTexts()
    {
        QCOMPARE(toString(ScreenType::tablet), QStringLiteral("ScreenType.tablet"));
        // Counts, order and texts are pinned together, so adding, removing or moving an entry in
        // these tables has to be matched here.
        QCOMPARE(videoSizes().size(), 5);
        QCOMPARE(videoSizes().first().display(), QStringLiteral("16:9 横屏 (1280×720)"));
        QCOMPARE(videoSizes().last().sizeText(), QStringLiteral("720x960"));
        QCOMPARE(imageSizes().size(), 3);
        QCOMPARE(imageSizes().at(1).display(), QStringLiteral("16:9 横屏 (1792×1024)"));
        QStringList titles;
        for (SidebarMenu m : sidebarMenus())
            titles << sidebarMenuTitle(m);
        QCOMPARE(titles, (QStringList{"创作空间", "绘图空间", "视频空间", "素材库", "系统日志"}));
        QCOMPARE(toString(SidebarMenu::materials), QStringLiteral("SidebarMenu.materials"));
    }

    void inputWrapperInsetsOnWideDesktops_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("inset");
        // The content is held to 1600 pixels: (2000 - 1600) / 2 = 200 on either side. At 1500
        // there is nothing to spare, so the inset is 0.
        QTest::newRow("2000 wide") << 2000 << 200;
        QTest::newRow("1500 wide") << 1500 << 0;
        QTest::newRow("tablet") << 900 << 0;
    }
    void inputWrapperInsetsOnWideDesktops()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, inset);
        QWidget window;
        auto *wrapper = new ResponsiveInputWrapper(new QLineEdit, 1600, &window);
        // Shown wide first, so the wrapper has to follow a change of width and not merely start
        // out right.
        window.resize(2400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(windowWidth, 300);
        wrapper->setGeometry(0, 0, windowWidth, 60);
        QTRY_COMPARE(wrapper->inset(), inset);
        QCOMPARE(ResponsiveLayout::isDesktop(wrapper), windowWidth >= 1100);
        if (inset > 0) {
            QTRY_COMPARE(wrapper->child()->geometry().left(), inset);
            QCOMPARE(wrapper->child()->geometry().width(), windowWidth - 2 * inset);
        }
    }

    void plainLabelShowsMarkupLiterally()
    {
        const QString outside =
            QStringLiteral("<b>粗体</b> <a href=\"http://x\">链接</a> <img src=\"data:image/png;base64,AA\">");
        PlainLabel label(outside);
        label.resize(600, 40);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(label.text(), outside);
        QVERIFY(!label.openExternalLinks());
        // Rendered literally: the text is as wide as the markup itself, not the two words.
        const int literal = QFontMetrics(label.font()).horizontalAdvance(outside);
        // Had the tags been interpreted, the hint would cover little more than the visible words
        // and fall short of this width.
        QCOMPARE(label.sizeHint().width() >= literal, true);
    }
};

QTEST_MAIN(TestUiHelpers)
#include "test_ui_helpers.moc"
