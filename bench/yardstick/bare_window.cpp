// The yardstick of the start-up figures: a bare Qt window of the application's size that paints
// the landing page's three lines of Chinese text in plain labels in its first frame, the floor of
// any landing page (the font configuration, the CJK face and its tables, shaping). A plain program
// of the toolkit alone, so that nothing of the benchmark or its test rig is mapped or set up.
// It prints the line the application prints at its first frame and leaves; with
// ORVANE_REPORT_IDLE_MEMORY it stays 1.5 s more and prints what it then holds.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class Window : public QWidget {
protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, &Window::painted);
        }
        return handled;
    }

private:
    static void painted()
    {
        std::printf("[Startup] first window shown\n");
        std::fflush(stdout);
        if (!qEnvironmentVariableIsSet("ORVANE_REPORT_IDLE_MEMORY")) {
            qApp->quit();
            return;
        }
        QTimer::singleShot(1500, qApp, [] {
            // statm's second field is the resident pages; the kernel keeps the peak in ru_maxrss.
            QFile statm(QStringLiteral("/proc/self/statm"));
            const qint64 pages = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(1).toLongLong() : 0;
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            std::printf("[Startup] idle memory %lld KiB, peak %ld KiB\n", pages * (::sysconf(_SC_PAGESIZE) / 1024),
                        usage.ru_maxrss);
            std::fflush(stdout);
            qApp->quit();
        });
    }

    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(1280, 800);
    auto *column = new QVBoxLayout(&window);
    for (const char *text : {"OrvaneAI动漫制作", "AI 驱动的动漫视频创作平台", "进入创作空间"}) {
        auto *label = new QLabel(QString::fromUtf8(text));
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(32);
        label->setFont(font);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    window.show();
    return app.exec();
}
