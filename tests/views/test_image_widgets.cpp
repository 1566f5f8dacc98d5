/*
 * Exercises the picture widgets from the cache up: data URIs decoded and shared by content, views
 * that load from texts, files and web addresses, and the viewer with its copying to the clipboard.
 * One rig serves every case, so the context's cache and log carry over, and cases compare decode
 * counts with a value taken beforehand or use a cache of their own. Decodes run on workers and
 * report back later, so a check without polling states that something must already hold at that
 * moment. Fake servers can hold an answer back, which makes the loading state visible for as long
 * as a case needs it.
 */
#include "platform/async.h"
#include "platform/desktop.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/media/data_uri_image_cache.h"
#include "support/await.h"
#include "support/fake_desktop.h"
#include "support/fake_http_server.h"
#include "support/media_fixtures.h"
#include "views/kit/image_view.h"
#include "views/kit/image_viewer.h"
#include "views/kit/toast.h"

#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>

#include <vector>

using namespace orv;

namespace {

using test::pngBytes;
using test::pngDataUri;

// A 420×420 picture of noise, which does not compress: a text of over 256 K characters.
QString noiseDataUri()
{
    // 420 × 420 pixels of 3 random bytes are 529,200 bytes, and base64 turns 3 bytes into 4
    // characters, so the text comes to about 705,600 characters, well over 262,144.
    QImage noise(420, 420, QImage::Format_RGB32);
    // The fixed seed gives the same picture, and so the same text, on every call.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        // bounded() gives 0 to 0xFFFFFF, the three colour bytes, and the top byte is set to make
        // each pixel opaque.
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000u | random.bounded(0x1000000u));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Looks for an entry whose level and message both match exactly. Its details are not compared.
bool logHas(const QString &level, const QString &message)
{
    for (const LogEntry &e : AppContext::current().log().logs()) {
        if (e.level == level && e.message == message)
            return true;
    }
    return false;
}

} // namespace

class TestImageWidgets : public QObject {
    Q_OBJECT
    test::AppRig rig;
    // Initialised from the rig, so it has to stay declared after it.
    test::FakeDesktop *desktop = &rig.desktop();
    std::unique_ptr<QWidget> window;

    const PictureSource &pictures() { return rig.context().pictures(); }

private Q_SLOTS:
    // Each row gets its own window, exposed before the case begins, so a view given a size in it
    // can be painted and grabbed at once.
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        // The window goes first, taking its views and viewers with it. The fake desktop is then
        // overwritten in place, which empties its clipboard while the pointer to it stays valid.
        window.reset();
        *desktop = test::FakeDesktop();
    }

    // Two views asking for one text before it is decoded share the decode, and a third one asking
    // later gets the picture from memory.
    void dataUriDecodedOnceAndShared()
    {
        auto &cache = AppContext::current().imageCache();
        const QString uri = pngDataUri(40, 30, Qt::red);
        // The cache is the context's and keeps what earlier cases loaded, so only the difference
        // counts.
        const int before = cache.decodeCount();
        // Decoded at the size a view is shown at, so these have theirs.
        const ImageOptions shown{.width = 40, .height = 30};
        // Both views are built before either is waited for, so the second asks while the first
        // one's decode is still under way.
        auto *a = buildImageWidget(pictures(), uri, shown, window.get());
        auto *b = buildImageWidget(pictures(), uri, shown, window.get());
        QTRY_COMPARE(a->state(), ImageView::State::ready);
        QTRY_COMPARE(b->state(), ImageView::State::ready);
        QCOMPARE(cache.decodeCount(), before + 1);
        QCOMPARE(a->image().size(), QSize(40, 30));
        QCOMPARE(b->image().size(), QSize(40, 30)); // the one that waited for the other's decode
        // A later build is served from memory at once, without a worker round trip.
        auto *c = buildImageWidget(pictures(), uri, shown, window.get());
        // Compared without polling: the view has to be ready when the builder returns.
        QCOMPARE(c->state(), ImageView::State::ready);
        QCOMPARE(cache.decodeCount(), before + 1);
        // The previous picture stays while a new text is being decoded.
        c->setSource(pngDataUri(10, 10, Qt::blue));
        QCOMPARE(c->image().size(), QSize(40, 30));
        QTRY_COMPARE(c->image().size(), QSize(10, 10));
    }

    // A view decodes into the cache it is handed, never the context's.
    void aViewLoadsThroughTheSourceItIsHanded()
    {
        // A cache made here shows by its own count which of the two was used: 1 decode in it and
        // none more in the context's.
        DataUriImageCache own(rig.context().log());
        const int shared = rig.context().imageCache().decodeCount();
        auto *view = buildImageWidget(PictureSource(rig.context().http(), own), pngDataUri(16, 16, Qt::green),
                                      {.width = 16, .height = 16}, window.get());
        QTRY_COMPARE(view->state(), ImageView::State::ready);
        QCOMPARE(own.decodeCount(), 1);
        QCOMPARE(rig.context().imageCache().decodeCount(), shared);
        // The window would keep the view until cleanup(), longer than the cache it loads from,
        // which ends with this function.
        delete view;
    }

    // A long text's digest is made on a worker: another copy of the same text is found only once
    // loaded, and then without a second decode.
    void longDataUriIsKeptByItsContent()
    {
        const QString uri = noiseDataUri();
        // Guards the case itself: a text below this length would not take the path through a
        // worker that is tested here.
        QVERIFY(uri.size() > 256 * 1024);
        // The decoded picture takes 420 × 420 × 4 = 705,600 bytes, far below this budget, so it is
        // not dropped for its size.
        DataUriImageCache cache(AppContext::current().log(), 64 * 1024 * 1024);
        QCOMPARE(test::await(cache.load(uri)).size(), QSize(420, 420));
        QVERIFY(cache.cached(uri));
        // Built from a pointer and a length, the string gets a buffer of its own. A plain
        // assignment would share the first one's data and could not stand for a separate copy.
        const QString copy(uri.constData(), uri.size());
        QVERIFY(!cache.cached(copy));
        QCOMPARE(test::await(cache.load(copy)).size(), QSize(420, 420));
        QVERIFY(cache.cached(copy));
        // Both strings lead to one decode and one entry, since the content decides.
        QCOMPARE(cache.decodeCount(), 1);
        QCOMPARE(cache.count(), 1);
    }

    // A cache ended while a long text's key is made on a worker is not touched when the worker ends.
    void aCacheEndedDuringALoadIsLeftAlone_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("text") << false;
        QTest::newRow("utf-8 text") << true;
    }
    // Destroys the cache between the start of a load and its end. The load still has to finish,
    // with an empty picture, so that whoever awaits it is not left waiting.
    void aCacheEndedDuringALoadIsLeftAlone()
    {
        QFETCH(bool, utf8);
        const QString uri = noiseDataUri();
        // Held by pointer so that the case can end the cache at a chosen moment.
        auto cache = std::make_unique<DataUriImageCache>(AppContext::current().log());
        const DecodeSize size{QSize(40, 40), Qt::KeepAspectRatio, true};
        // The coroutine takes the task and the pointer as parameters, which are kept in its own
        // frame, so it does not depend on the lambda object. The optional stays empty until the
        // load has ended.
        auto load = [](QCoro::Task<FittedImage> task, std::optional<FittedImage> *ended) -> QCoro::Task<> {
            *ended = co_await std::move(task);
        };
        std::optional<FittedImage> ended;
        // A QCoro task starts running when it is called, so the load is already under way when the
        // cache is destroyed below.
        QCoro::Task<> loading = load(utf8 ? cache->load(std::make_shared<const std::string>(uri.toStdString()), size)
                                          : cache->load(uri, size),
                                     &ended);
        cache.reset();
        // Lets the worker end and the waiting coroutine resume, which is when a touch on the
        // destroyed cache would happen.
        rig.settle();
        // First that the load came to an end at all, then that it ended without a picture.
        QVERIFY(ended);
        QVERIFY(ended->image.isNull());
    }

    // A text a record holds as UTF-8 is known by that very string while its record lives and
    // shares the one decode of its content; a view gone before its decode ended is left alone.
    void aUtf8DataUriIsKnownByItsVeryString()
    {
        auto text = std::make_shared<const std::string>(noiseDataUri().toStdString());
        auto &cache = AppContext::current().imageCache();
        // noiseDataUri() gives the same text each time, and the other cases load it into caches of
        // their own. Loading it into the context's cache earlier would make the count of one
        // decode below wrong.
        const int before = cache.decodeCount();
        auto *gone = new ImageView(pictures(), window.get());
        gone->setDataUri(text);
        QCOMPARE(gone->state(), ImageView::State::loading);
        // Deleted while still loading, so its decode ends with no view to report to.
        delete gone;
        QVERIFY(!cache.cached(text));
        QCOMPARE(test::await(cache.load(text)).size(), QSize(420, 420));
        // Lets what the deleted view had started run out before the cache is looked at.
        test::settle();
        QVERIFY(cache.cached(text));

        // Another string of the same content: unknown until named the same.
        const auto copy = std::make_shared<const std::string>(*text);
        QVERIFY(!cache.cached(copy));
        // Ties the second string to the entry of the first, which spares it a load of its own.
        cache.rememberAs(copy, text);
        QVERIFY(cache.cached(copy));
        auto *view = new ImageView(pictures(), window.get());
        // The size asked for is the picture's full one, as decoded above, so the entry can serve
        // the view directly.
        view->setOptions({.width = 420, .height = 420});
        view->setDataUri(copy);
        // Ready without polling, because the string was made known to the cache before the view
        // was given it.
        QCOMPARE(view->state(), ImageView::State::ready);
        QVERIFY(view->hasSource());
        // The UTF-16 form of the text shares the decode too.
        QCOMPARE(test::await(cache.load(QString::fromStdString(*text))).size(), QSize(420, 420));
        // One decode serves the deleted view, the first string, its copy and the UTF-16 text.
        QCOMPARE(cache.decodeCount(), before + 1);

        // The cache holds no record alive.
        const std::weak_ptr<const std::string> held = text;
        // Gives up the case's own hold on the string. It is freed only if neither the cache nor a
        // view still shares it.
        text.reset();
        QVERIFY(held.expired());
        // The entry outlives the first string: the copy still leads to the picture.
        QVERIFY(cache.cached(copy));
    }

    void cacheIsBoundedByBytes()
    {
        // 32 × 32 pixels of 4 bytes are 4096 bytes, so the budget of three pictures is 12,288.
        const qint64 one = QImage(32, 32, QImage::Format_ARGB32).sizeInBytes();
        DataUriImageCache cache(AppContext::current().log(), 3 * one);
        QStringList uris;
        // The red value goes 0, 40, 80, 120, 160, which makes five different texts. Each load is
        // awaited, so the order of use is the order of the loop, and entries 0 and 1 are the ones
        // pushed out.
        for (int i = 0; i < 5; ++i) {
            uris << pngDataUri(32, 32, QColor(i * 40, 0, 0));
            test::await(cache.load(uris.last()));
        }
        QCOMPARE(cache.count(), 3);
        QVERIFY(cache.bytesHeld() <= cache.maxBytes());
        QVERIFY(!cache.cached(uris[0]));
        QVERIFY(!cache.cached(uris[1]));
        // Recently used images survive; the least recently used one goes first.
        QVERIFY(cache.cached(uris[2]));
        // The lookup of entry 2 just above counts as a use. It had been the oldest, and after the
        // lookup entry 3 is, so the green picture pushes out 3 and not 2.
        test::await(cache.load(pngDataUri(32, 32, Qt::green)));
        QVERIFY(cache.cached(uris[2]));
        QVERIFY(!cache.cached(uris[3]));
        // An image bigger than the whole budget is shown but not kept.
        const QImage big = test::await(cache.load(pngDataUri(64, 64, Qt::white)));
        // 64 × 64 × 4 = 16,384 bytes exceed the whole budget of 12,288, yet the caller still gets
        // the picture.
        QCOMPARE(big.size(), QSize(64, 64));
        QVERIFY(cache.bytesHeld() <= cache.maxBytes());
        // Five in the loop, the green one and the big one make 7. Lookups decode nothing.
        QCOMPARE(cache.decodeCount(), 7);
    }

    void undecodableDataUriShowsPlaceholderAndIsRetried_data()
    {
        QTest::addColumn<QString>("uri");
        // The two rows fail at different steps: the first text cannot be read as base64, the
        // second can but holds no picture.
        QTest::newRow("not base64") << QStringLiteral("data:image/png;base64,@@@@");
        QTest::newRow("not an image") << QStringLiteral("data:image/png;base64,aGVsbG8=");
    }
    // A failed text leaves a placeholder, a log entry and nothing in the cache, so a later view
    // tries again.
    void undecodableDataUriShowsPlaceholderAndIsRetried()
    {
        QFETCH(QString, uri);
        // The rig's log is shared by all cases. Cleared here, it can only hold the entry of this
        // load.
        AppContext::current().log().clear();
        auto &cache = AppContext::current().imageCache();
        const int before = cache.decodeCount();
        const ImageOptions shown{.width = 40, .height = 40};
        auto *view = buildImageWidget(pictures(), uri, shown, window.get());
        QTRY_COMPARE(view->state(), ImageView::State::failed);
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("brokenImage")));
        QVERIFY(logHas(QStringLiteral("ERROR"), QStringLiteral("解析base64图片失败")));
        // The details have to say something, but without the word "Exception", which would be of
        // no use to a reader of the log.
        const QString details = AppContext::current().log().logs().last().details.value_or(QString());
        QVERIFY2(!details.isEmpty() && !details.contains(QStringLiteral("Exception")), qPrintable(details));
        auto *again = buildImageWidget(pictures(), uri, shown, window.get());
        QTRY_COMPARE(again->state(), ImageView::State::failed);
        // A failed attempt counts as a decode too, so two views give two. A remembered failure
        // would have given one.
        QCOMPARE(cache.decodeCount(), before + 2);
    }

    // Takes one view through loading to ready, one to a missing address and one to a text that is
    // neither a web address nor base64, with the caller's own widgets for loading and failure.
    void webImagesAndTextsWithoutBase64()
    {
        test::FakeHttpServer server;
        // A held answer stays on the server until it is released, so the loading widget can be
        // examined without racing the reply.
        test::FakeResponse ok{.body = pngBytes(20, 20, Qt::green), .hold = true};
        ok.headers = {{"Content-Type", "image/png"}};
        server.on("GET", QStringLiteral("/ok.png"), ok);
        // The builders name their widgets, so the case can tell them from the view's own
        // placeholders.
        const ImageOptions options{.errorBuilder =
                                       [] {
                                           auto *w = new QWidget;
                                           w->setObjectName(QStringLiteral("myError"));
                                           return w;
                                       },
                                   .loadingBuilder =
                                       [] {
                                           auto *w = new QWidget;
                                           w->setObjectName(QStringLiteral("myLoading"));
                                           return w;
                                       }};
        auto *web = buildImageWidget(pictures(), server.baseUrl() + QStringLiteral("/ok.png"), options, window.get());
        web->resize(40, 40); // decoded once the view has a size
        QCOMPARE(web->state(), ImageView::State::loading);
        QVERIFY(web->findChild<QWidget *>(QStringLiteral("myLoading")));
        // Waits until the request has arrived: releasing before that would find nothing to
        // release.
        QTRY_COMPARE(server.heldCount(), 1);
        server.releaseHeld();
        QTRY_COMPARE(web->state(), ImageView::State::ready);
        QTRY_VERIFY(!web->findChild<QWidget *>(QStringLiteral("myLoading")));

        auto *missing =
            buildImageWidget(pictures(), server.baseUrl() + QStringLiteral("/missing.png"), options, window.get());
        QTRY_COMPARE(missing->state(), ImageView::State::failed);
        QVERIFY(missing->findChild<QWidget *>(QStringLiteral("myError")));

        // "data:image/" without "base64," is taken as an address, and only http(s) is fetched.
        const int requests = server.requests().size();
        auto *noBase64 = buildImageWidget(pictures(), QStringLiteral("data:image/png,abc"), options, window.get());
        // Fails without polling and without a request, since the address is turned down before
        // anything is sent.
        QCOMPARE(noBase64->state(), ImageView::State::failed);
        QVERIFY(noBase64->findChild<QWidget *>(QStringLiteral("myError")));
        QCOMPARE(server.requests().size(), requests);
    }

    // A new source ends a rest: a view woken while its web picture still comes keeps waiting for it.
    void aRestingViewGivenAWebPictureWaitsForIt()
    {
        test::FakeHttpServer server;
        test::FakeResponse ok{.body = pngBytes(20, 20, Qt::green), .hold = true};
        ok.headers = {{"Content-Type", "image/png"}};
        server.on("GET", QStringLiteral("/later.png"), ok);
        auto *view =
            buildImageWidget(pictures(), pngDataUri(20, 20, Qt::red), {.width = 40, .height = 40}, window.get());
        view->show();
        QTRY_COMPARE(view->state(), ImageView::State::ready);
        // Resting drops the decoded picture, so the view has nothing to show until it is woken or
        // given another source.
        view->setResting(true);
        QVERIFY(view->image().isNull());
        view->setSource(server.baseUrl() + QStringLiteral("/later.png"));
        // The new source is requested although the view has not been woken yet.
        QTRY_COMPARE(server.heldCount(), 1);
        view->setResting(false);
        // Leaves time for a wrong turn, such as reloading the old text or giving up, before the
        // state is checked.
        rig.settle();
        QCOMPARE(view->state(), ImageView::State::loading);
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("brokenImage")));
        server.releaseHeld();
        QTRY_COMPARE(view->state(), ImageView::State::ready);
        // Green is the web picture. Red would mean that waking had brought back the one from
        // before the rest.
        QCOMPARE(view->image().pixelColor(view->image().rect().center()), QColor(Qt::green));
    }

    void picturesDecodeAtTheShownSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("local file") << QStringLiteral("file");
        QTest::newRow("web address") << QStringLiteral("web");
        QTest::newRow("data uri") << QStringLiteral("uri");
    }
    void picturesDecodeAtTheShownSize()
    {
        QFETCH(QString, kind);
        test::FakeHttpServer server;
        // Twice as wide as high, so a fitted picture fills the width of a square view and half of
        // its height.
        const QByteArray big = pngBytes(1024, 512, Qt::magenta);
        server.on("GET", QStringLiteral("/big.png"), test::FakeResponse{.body = big});
        const QString file = rig.env().makeDir(QStringLiteral("big")) + QStringLiteral("/big.png");
        {
            // The inner block closes the file, so its bytes are written out before a view reads
            // it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(big);
        }
        auto *view = new ImageView(pictures(), window.get());
        view->setOptions({.fit = ImageFit::contain});
        // Web addresses and data URIs share one setter, while local files have their own.
        if (kind == QLatin1String("web"))
            view->setSource(server.baseUrl() + QStringLiteral("/big.png"));
        else if (kind == QLatin1String("file"))
            view->setLocalFile(file);
        else
            view->setSource(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(big.toBase64()));
        // No layout has placed the view yet: nothing is decoded until it has its size.
        rig.settle();
        QCOMPARE(view->state(), ImageView::State::loading);
        QVERIFY(view->image().isNull());

        const qreal dpr = view->devicePixelRatioF();
        // Turns a size in widget units into device pixels: at a ratio of 1.5, 300×150 becomes
        // 450×225.
        auto px = [dpr](int w, int h) { return (QSizeF(w, h) * dpr).toSize(); };
        view->setGeometry(0, 0, 300, 300);
        view->show();
        QTRY_COMPARE(view->state(), ImageView::State::ready);
        // The picture is decoded at 300×150, the largest 2:1 size inside 300×300. The natural size
        // and the hint still tell of the original.
        QCOMPARE(view->image().size(), px(300, 150));
        QCOMPARE(view->naturalSize(), QSize(1024, 512));
        QCOMPARE(view->sizeHint(), QSize(1024, 512));
        // Centred in the view: (300 - 150) / 2 = 75 above and below.
        QCOMPARE(view->imageRect(), QRect(0, 75, 300, 150));

        // A little larger keeps the decode; clearly larger decodes again, never above the picture.
        view->resize(330, 330);
        // Time for a decode that should not happen. Without it the check would pass before a new
        // picture could arrive.
        rig.settle();
        QCOMPARE(view->image().size(), px(300, 150));
        view->resize(600, 600);
        QTRY_COMPARE(view->image().size(), px(600, 300));
        // A view of 3000×3000 would ask for 3000×1500, but the decode stops at the original
        // 1024×512.
        view->resize(3000, 3000);
        QTRY_COMPARE(view->image().size(), QSize(1024, 512));
        QCOMPARE(view->state(), ImageView::State::ready);
        // The view still paints the picture over its middle, although the decode is now smaller
        // than the view.
        QCOMPARE(view->grab().toImage().pixelColor(view->rect().center()), QColor(Qt::magenta));
    }

    // Decodes of local files wait their turn on a few threads: views closed or given another file
    // meanwhile end quietly, and the others show their latest file.
    void viewsClosedOrChangedWhileTheirDecodesWaitEndQuietly()
    {
        const QString dir = rig.env().makeDir(QStringLiteral("queued"));
        // Gives the path of the file written, or an empty string when opening or writing failed.
        // The file is closed on return, before a view reads it.
        auto write = [&](const QString &name, const QColor &color) {
            QFile f(dir + name);
            return f.open(QIODevice::WriteOnly) && f.write(pngBytes(1024, 1024, color)) > 0 ? dir + name : QString();
        };
        const QString first = write(QStringLiteral("/first.png"), Qt::red);
        const QString second = write(QStringLiteral("/second.png"), Qt::green);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // QPointer turns null when its view is deleted, so the list holds no dangling pointers.
        std::vector<QPointer<ImageView>> views;
        for (int i = 0; i < 12; ++i) {
            auto *view = new ImageView(pictures(), window.get());
            // Four columns and three rows, 200 pixels apart: view 5 stands at x = 5 % 4 * 200 =
            // 200 and y = 5 / 4 * 200 = 200.
            view->setGeometry(i % 4 * 200, i / 4 * 200, 180, 180);
            view->show();
            view->setLocalFile(first);
            views.emplace_back(view);
        }
        // Views 0, 3, 6 and 9 are deleted, 1, 4, 7 and 10 change to the second file, and the other
        // four keep the first. No wait separates the two loops, so the decodes are still pending.
        for (int i = 0; i < 12; ++i) {
            if (i % 3 == 0)
                delete views[i];
            else if (i % 3 == 1)
                views[i]->setLocalFile(second);
        }
        for (int i = 0; i < 12; ++i) {
            if (i % 3 == 0)
                continue;
            QTRY_COMPARE(views[i]->state(), ImageView::State::ready);
            const QImage shown = views[i]->grab().toImage();
            // Checks what is painted and not only the state: a late result of the first file must
            // not replace the second one's green.
            QCOMPARE(shown.pixelColor(shown.rect().center()), QColor(i % 3 == 1 ? Qt::green : Qt::red));
        }
        // The jobs of deleted views have to end as well, before the next case starts.
        QTRY_COMPARE(workerJobsInFlight(), 0);
    }

    void viewerCopiesToClipboard_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("data uri") << QStringLiteral("uri");
        QTest::newRow("local file") << QStringLiteral("file");
        QTest::newRow("web address") << QStringLiteral("web");
    }
    // Opens the viewer on each kind of picture and copies it through the menu, up to the image on
    // the clipboard and the message.
    void viewerCopiesToClipboard()
    {
        QFETCH(QString, kind);
        test::FakeHttpServer server;
        server.on("GET", QStringLiteral("/pic.png"), test::FakeResponse{.body = pngBytes(24, 12, Qt::yellow)});
        const QString file = rig.env().makeDir(QStringLiteral("img")) + QStringLiteral("/pic.png");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pngBytes(24, 12, Qt::yellow));
        }
        ViewerImage image;
        // A data URI and a web address both go into imageUrl. Only a local file uses imagePath.
        if (kind == QLatin1String("uri"))
            image.imageUrl = pngDataUri(24, 12, Qt::yellow);
        else if (kind == QLatin1String("file"))
            image.imagePath = file;
        else
            image.imageUrl = server.baseUrl() + QStringLiteral("/pic.png");

        ImageViewer *viewer = showImageViewer(window.get(), pictures(), *desktop, image);
        QCOMPARE(viewer->geometry(), window->rect());
        QTRY_COMPARE(viewer->imageView()->state(), ImageView::State::ready);
        QMenu *menu = viewer->openCopyMenu(viewer->mapToGlobal(viewer->rect().center()));
        auto *copy = menu->findChild<QAction *>(QStringLiteral("copyImageAction"));
        QVERIFY(copy);
        QCOMPARE(copy->text(), QStringLiteral("复制图片"));
        // The click goes to the button that shows the row, as a user's would, and not to the
        // action behind it.
        QTest::mouseClick(menu->findChild<QPushButton *>(QStringLiteral("copyImageRow")), Qt::LeftButton);
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(desktop->clipboardImage.isNull()); // waits for the menu to close first
        QTRY_COMPARE(desktop->clipboardImage.size(), QSize(24, 12));
        // The size alone would also fit a blank image, so one pixel is compared as well.
        QCOMPARE(desktop->clipboardImage.pixelColor(3, 3), QColor(Qt::yellow));
        Toast *toast = Toast::current(window.get());
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("✅ 图片已复制到剪贴板"));
        QCOMPARE(toast->background(), AppContext::current().theme().colors().primary);
        QCOMPARE(toast->duration(), std::chrono::milliseconds(2000));
    }

    // Each row stops at a different step: no source, a file that is not there, a text without
    // base64, and a server that does not have the picture.
    void copyFailuresEndInRedMessage_data()
    {
        QTest::addColumn<QString>("imagePath");
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << QString() << QString() << QStringLiteral("没有可复制的图片");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/x.png") << QString()
                                      << QStringLiteral("图片文件不存在");
        QTest::newRow("no base64") << QString() << QStringLiteral("data:image/png,abc")
                                   << QStringLiteral("无效的Base64数据URI");
        // "@" stands for the server's address, which is not known until the test has started its
        // server.
        QTest::newRow("http 404") << QString() << QStringLiteral("@/gone.png") << QStringLiteral("下载图片失败: 404");
    }
    void copyFailuresEndInRedMessage()
    {
        QFETCH(QString, imagePath);
        QFETCH(QString, imageUrl);
        QFETCH(QString, reason);
        test::FakeHttpServer server;
        // Only the web row contains the sign, so the other rows pass through unchanged.
        imageUrl.replace(QLatin1Char('@'), server.baseUrl());
        // Set up before the copy begins, so the line written on failure is caught.
        test::ConsoleCapture console;
        // Calls the copy itself without opening a viewer. The window is passed because the message
        // is shown in it.
        test::await(copyImageToClipboardFromViewer(window.get(), rig.context().http(), *desktop, imagePath, imageUrl));
        Toast *toast = Toast::current(window.get());
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("❌ 复制失败: ") + reason);
        QCOMPARE(toast->background().rgba(), 0xFFF44336u);
        QCOMPARE(toast->duration(), timings().toastDefault);
        QVERIFY(console.contains(QStringLiteral("复制图片失败: ") + reason));
        // A failed copy must leave the clipboard as it was: empty since the last cleanup.
        QVERIFY(desktop->clipboardImage.isNull());
    }

    // Shown pictures are decoded at their shown size; the viewer holds the whole picture, for itself.
    void theViewerHoldsTheWholePicture_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("data uri") << false;
        QTest::newRow("local file") << true;
    }
    void theViewerHoldsTheWholePicture()
    {
        QFETCH(bool, file);
        const QByteArray png = pngBytes(1024, 1024, Qt::cyan);
        const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        ViewerImage image;
        if (file) {
            image.imagePath = rig.env().makeDir(QStringLiteral("whole")) + QStringLiteral("/whole.png");
            // The file is closed at the end of this branch, before the viewer opens it.
            QFile f(image.imagePath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(png);
        } else {
            image.imageUrl = uri;
        }
        auto &cache = AppContext::current().imageCache();
        // A guarded pointer, since the viewer is deleted after it closes and the case waits for
        // exactly that.
        QPointer<ImageViewer> viewer = showImageViewer(window.get(), pictures(), *desktop, image);
        QTRY_COMPARE(viewer->imageView()->state(), ImageView::State::ready);
        QCOMPARE(viewer->imageView()->image().size(), QSize(1024, 1024));
        QCOMPARE(viewer->imageView()->imageRect().size(), QSize(660, 660)); // drawn fitted in 1000×700
        viewer->reject();
        QTRY_VERIFY(!viewer);
        // The whole picture was decoded for this viewer alone and is not left in the shared cache,
        // where it would take 1024 × 1024 × 4 bytes of the budget.
        QVERIFY(!cache.cached(uri));
    }

    // Closes the viewer in two ways, by its button and by a click beside the picture. The first
    // one is opened with no picture at all and shows an icon in its place.
    void viewerClosesAndShowsNoImageIcon()
    {
        ImageViewer *plain = showImageViewer(window.get(), pictures(), *desktop, {});
        QVERIFY(plain->findChild<QWidget *>(QStringLiteral("imageNotSupported")));
        QPointer<ImageViewer> first(plain);
        QTest::mouseClick(plain->findChild<QToolButton *>(QStringLiteral("viewerClose")), Qt::LeftButton);
        QTRY_VERIFY(!first);

        QPointer<ImageViewer> second =
            showImageViewer(window.get(), pictures(), *desktop, {.imageUrl = pngDataUri(100, 100, Qt::red)});
        QTRY_COMPARE(second->imageView()->state(), ImageView::State::ready);
        // A click on the picture keeps it, a click beside it is the barrier.
        const QRect shown = second->imageView()->imageRect();
        // The rectangle is in the image view's own coordinates, so the click goes to that view and
        // not to the viewer.
        QTest::mouseClick(second->imageView(), Qt::LeftButton, {}, shown.center());
        QVERIFY(second && second->isVisible());
        // The point (5, 5) is far outside a 100×100 picture shown in a window of 1000×700.
        QTest::mouseClick(second.data(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!second);
    }
};

QTEST_MAIN(TestImageWidgets)
#include "test_image_widgets.moc"
