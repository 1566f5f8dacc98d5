#pragma once

#include "logic/media_space_rules.h"
#include "views/kit/glass_card.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QStackedWidget;
class QToolButton;

namespace orv {

class AppContext;
class CardGrid;
class IconTile;
class PlainLabel;
class ProgressRing;
class RefreshCoalescer;
class Tag;
class TintedText;
class VideoThumbnails;
class VideoTile;
struct VideoListSorted;

// One card of the video list: a running job (its progress as a bar and a ring, its status, a
// cancel button), a failed job (why it failed, its prompt, a remove button) or a finished video (its first
// frame, play, a menu and a delete button). A card's kind never changes: its key holds the kind.
class VideoListCard : public QWidget {
public:
    explicit VideoListCard(VideoThumbnails &thumbnails, QWidget *parent = nullptr);

    void setEntry(const spaces::VideoListEntry &entry);
    const spaces::VideoListEntry &entry() const { return m_entry; }
    VideoTile *tile() const { return m_tile; }
    QToolButton *deleteButton() const { return m_delete; }

    // Given by the list: what the card's buttons do with its entry.
    std::function<void(const spaces::VideoListEntry &)> onDelete;
    std::function<void(const spaces::VideoListEntry &)> onPlay;
    std::function<void(const spaces::VideoListEntry &, const QPoint &globalPos)> onMenu;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(spaces::VideoEntryKind kind);

    spaces::VideoListEntry m_entry;
    VideoThumbnails &m_thumbnails;
    bool m_built = false;
    QWidget *m_body = nullptr;
    ProgressRing *m_ring = nullptr;
    Tag *m_status = nullptr;
    TintedText *m_reason = nullptr;
    TintedText *m_prompt = nullptr;
    VideoTile *m_tile = nullptr;
    QToolButton *m_delete = nullptr;
};

// The video space's right-hand pane: running, failed and finished videos in one grid, newest
// first, brought up to date in place on every change of the video tasks or the generated media.
// The entries are gathered and sorted on a worker; its result is shown only when neither manager
// changed meanwhile (else it sorts again).
class VideoListWidget : public GlassCard {
    Q_OBJECT
public:
    explicit VideoListWidget(AppContext &app, QWidget *parent = nullptr);

    CardGrid *grid() const { return m_grid; }
    int renderCount() const { return m_renders; }

private:
    void render();
    QCoro::Task<> sortAndShow();
    void show(std::shared_ptr<const VideoListSorted> sorted);
    void cancel(const spaces::VideoListEntry &entry);
    void removeFailed(const spaces::VideoListEntry &entry);
    void deleteVideo(const spaces::VideoListEntry &entry);
    void clearAll();
    void showMenu(const spaces::VideoListEntry &entry, const QPoint &globalPos);

    AppContext &m_app;
    RefreshCoalescer *m_refresh;
    PlainLabel *m_count;
    QToolButton *m_clearAll;
    QStackedWidget *m_pages;
    QWidget *m_empty = nullptr; // made when first shown
    CardGrid *m_grid;
    int m_renders = 0;
    // Counts the managers' changes, so that a sort can tell whether its snapshot is still current.
    quint64 m_changes = 0;
    bool m_sorting = false;
    // What the grid shows (shared with it), let go on a worker when replaced.
    std::shared_ptr<const VideoListSorted> m_shown;
};

// What a finished video offers: playing its local copy, and showing it in the file manager. Only
// a local video file is opened (a web address never is). Messages go to `context`'s window.
namespace videolist {
void play(QWidget *context, AppContext &app, const Json &record);
void showInFolder(QWidget *context, AppContext &app, const Json &record);
} // namespace videolist

} // namespace orv
