#pragma once

#include "services/app/app_version.h"
#include "views/kit/gradient_background.h"

#include <QByteArray>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>

class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVariantAnimation;
class QVBoxLayout;

class QPainter;

namespace orv {

class AppContext;
class PlainLabel;

// The landing page. When first shown it writes the start-up entries and the state of the three
// service roles to the log, plays its entrance once, and 3 s later offers a newer published
// version in a dialog over whatever page is on top. "进入创作空间" opens the gallery above it.
class HomePage : public GradientBackground {
    Q_OBJECT
public:
    // Uses the context's log, provider configuration and update service.
    explicit HomePage(AppContext &context, QWidget *parent = nullptr);

    // Below 750 pixels of height the content takes its smaller sizes.
    bool isCompact() const { return m_compact; }
    // The column is made when the page first reveals it (or here, when asked first).
    QPushButton *mainButton();
    // The entrance animation: it starts just after the page's first frame; null once it has ended.
    QVariantAnimation *entrance() const { return m_entrance; }
    QWidget *content() const { return m_content; }

Q_SIGNALS:
    // The update check has ended (with or without a dialog); for tests and start-up timing.
    void updateCheckFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _checkApiConfig();
    QCoro::Task<> _checkForUpdate();
    QCoro::Task<> _showUpdateDialog(AppVersion version);
    void _navigateToGallery();
    void buildColumn();
    void prepareTitle();
    QPushButton *_buildMainButton();
    void applySizes(bool compact);
    void sizeColumn();
    void startEntrance();
    void paintBackdrop(QPainter &into) const;

    AppContext &m_context;
    bool m_started = false;
    bool m_revealQueued = false;
    QElapsedTimer m_sinceFirstFrame;
    // The gradient and its glows for one size and theme, kept once the whole page is painted again
    // (a page fading in above repaints this one at every frame); the first frame and the entrance,
    // which repaints the column's area alone, draw them straight to the window.
    QPixmap m_background;
    QByteArray m_backgroundKey;
    bool m_paintedWhole = false;
    bool m_compact = false;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_logo = nullptr;
    QWidget *m_title = nullptr;
    PlainLabel *m_subtitle = nullptr;
    QPushButton *m_button = nullptr;
    QVariantAnimation *m_entrance = nullptr;
    // The gallery this page opened, while it is on the navigator's stack.
    QPointer<QWidget> m_gallery;
};

} // namespace orv
