/*
 * Checks painted icons, a progress ring and a growing text field by what reaches the screen:
 * pixels of rendered images, widget heights and scroll ranges. The glyph and ring tests render
 * into images without showing a window. The text field sits in a dialog in a shown window, since
 * its height follows key presses and layout; each step there starts from the text and heights the
 * steps before it left. The ring test runs once for each row of its data function.
 */
#include "support/await.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/progress_ring.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace orv;

class TestKitGlyphsFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyGlyphPaintsItsOwnShape()
    {
        QHash<QByteArray, int> seen;
        for (int i = 0; i < glyphCount; ++i) {
            // One fixed format of four bytes a pixel leaves no padding at the line ends, so the
            // bytes compared below are pixels and nothing else.
            const QImage image = glyphPixmap(Glyph(i), Qt::white, 48).toImage().convertToFormat(QImage::Format_ARGB32);
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 0;
            }
            QVERIFY2(inked > 40, qPrintable(QStringLiteral("glyph %1 paints %2 pixels").arg(i).arg(inked)));
            // QByteArray copies the bytes here, so the key stays valid after this pass's image is
            // gone.
            const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
            QVERIFY2(!seen.contains(bits),
                     qPrintable(QStringLiteral("glyphs %1 and %2 look the same").arg(seen.value(bits)).arg(i)));
            seen.insert(bits, i);
        }
    }

    void progressRingFillsClockwiseFromTheTop_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("kept");
        QTest::addColumn<bool>("right");  // three o'clock
        QTest::addColumn<bool>("bottom"); // six
        QTest::addColumn<bool>("left");   // nine
        QTest::newRow("empty") << 0.0 << 0.0 << false << false << false;
        // 0.3 of a turn is 108 degrees, past three o'clock at 90 but short of six at 180; 0.55 in
        // the next row is 198, past six but short of nine at 270.
        QTest::newRow("under a third") << 0.3 << 0.3 << true << false << false;
        QTest::newRow("over half") << 0.55 << 0.55 << true << true << false;
        QTest::newRow("full") << 1.0 << 1.0 << true << true << true;
        QTest::newRow("below range") << -0.5 << 0.0 << false << false << false;
        QTest::newRow("above range") << 3.0 << 1.0 << true << true << true;
        // NaN compares false with both limits, so a clamp made of plain comparisons could let it
        // through; the ring has to read it as 0.
        QTest::newRow("not a number") << std::nan("") << 0.0 << false << false << false;
    }
    void progressRingFillsClockwiseFromTheTop()
    {
        QFETCH(double, fraction);
        QFETCH(double, kept);
        QFETCH(bool, right);
        QFETCH(bool, bottom);
        QFETCH(bool, left);
        ProgressRing ring(80);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Link, Qt::red);
        ring.setPalette(palette);
        ring.resize(80, 80);
        ring.setValue(fraction);
        QCOMPARE(ring.value(), kept);
        const QImage image = ring.grab().toImage();
        // Red is the Link colour given above. The green limit keeps white from counting, since its
        // red channel is just as high.
        auto filled = [&image](QPoint at) {
            const QColor c = image.pixelColor(at);
            return c.red() > 200 && c.green() < 60;
        };
        QCOMPARE(filled({77, 40}), right);
        QCOMPARE(filled({40, 77}), bottom);
        QCOMPARE(filled({2, 40}), left);

        // The caller's text sits in the middle and names the ring for screen readers.
        auto centreInk = [&ring] {
            const QImage shot = ring.grab().toImage();
            int ink = 0;
            // The 40 by 20 window round the centre (40, 40) stays inside the ring, so a bright
            // pixel in it belongs to the text.
            for (int y = 30; y < 50; ++y) {
                for (int x = 20; x < 60; ++x)
                    ink += qGray(shot.pixel(x, y)) > 128;
            }
            return ink;
        };
        QCOMPARE(centreInk(), 0);
        ring.setText(QStringLiteral("45%"));
        QVERIFY(centreInk() > 10);
        QCOMPARE(ring.accessibleName(), QStringLiteral("45%"));
    }

    void growingFieldGrowsBetweenItsLinesThenScrolls()
    {
        // Inside a dialog with a default button: Enter still adds a line.
        QWidget window;
        window.resize(500, 500);
        auto *dialog = new OverlayDialog(&window);
        auto *field = new GrowingTextEdit(QStringLiteral("输入视频生成提示词..."), 2, 4);
        auto *ok = new QPushButton(QStringLiteral("确定"));
        ok->setDefault(true);
        dialog->panelLayout()->addWidget(field);
        dialog->panelLayout()->addWidget(ok);
        dialog->setPanelWidth(400);
        window.show();
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy accepted(dialog, &QDialog::accepted);
        QCOMPARE(field->placeholderText(), QStringLiteral("输入视频生成提示词..."));
        QCOMPARE(field->accessibleName(), field->placeholderText());
        field->setFocus();
        QTRY_VERIFY(field->viewport()->height() > 0);
        const int two = field->height();

        QTest::keyClicks(field, QStringLiteral("a"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QStringLiteral("a\n"));
        // The height should stay as it is, so a retrying check would pass at once; pending layout
        // has to run first.
        test::settle();
        QCOMPARE(field->height(), two); // two lines fit the minimum
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(field->height() > two);
        const int three = field->height();
        QTest::keyClick(field, Qt::Key_Enter);
        QTRY_VERIFY(field->height() > three);
        const int four = field->height();
        QVERIFY(std::abs((four - three) - (three - two)) <= 1); // a line each
        QCOMPARE(field->verticalScrollBar()->maximum(), 0);

        // Three breaks are in the text already; four more make eight lines against a maximum of
        // four.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(field, Qt::Key_Return);
        test::settle();
        QCOMPARE(field->height(), four); // the maximum: the rest scrolls
        QTRY_VERIFY(field->verticalScrollBar()->maximum() > 0);
        QCOMPARE(accepted.size(), 0);

        field->clear();
        QTRY_COMPARE(field->height(), two);
        // The field is empty now, so the height must come from the new minimum alone.
        field->setLineRange(3, 3);
        QTRY_COMPARE(field->height(), three);
    }
};

QTEST_MAIN(TestKitGlyphsFields)
#include "test_kit_glyphs_fields.moc"
