/*
 * Shows running, failed and finished videos as cards in one grid, in step with the task and media
 * managers. A manager's change raises a counter and requests a refresh; render() then updates the
 * header and, unless there is nothing to show, sees to it that one sort runs on a worker. The
 * sort's result travels with the lists it read and reaches the grid only if the counter has not
 * moved meanwhile. Cards fill themselves from that result by index and hand their entry back to
 * the list when a button or menu is used.
 */
#include "views/spaces/video_list_widget.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/time_util.h"
#include "services/app/log_service.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "views/kit/cached_picture.h"
#include "views/kit/card_grid.h"
#include "views/kit/deferred_menu.h"
#include "views/kit/plain_label.h"
#include "views/kit/progress_ring.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"
#include "views/kit/video_tile.h"
#include "views/spaces/space_card.h"
#include "views/spaces/space_parts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

// A sort's result with the lists it read.
struct VideoListSorted {
    // The lists exactly as the sort read them. The indices in `order` point into these, so lists
    // and order must stay together and unchanged.
    QList<Json> active, failed, videos;
    QList<spaces::VideoListPlace> order;

    // Joins a place with its record, copied from the list its kind names: a failed place with
    // index 2 takes failed.at(2). `i` must be a valid position in `order`.
    spaces::VideoListEntry entryAt(qsizetype i) const
    {
        const spaces::VideoListPlace &p = order.at(i);
        const QList<Json> &list = p.kind == spaces::VideoEntryKind::active   ? active
                                  : p.kind == spaces::VideoEntryKind::failed ? failed
                                                                             : videos;
        return {p.kind, list.at(p.index), p.time, p.when, p.key};
    }
};

namespace {

const QColor kOrange(0xFFFF9800);
const QColor kFolderBlue(0xFF667EEA);
constexpr int kRadius = 12;

// Gives an empty string when the record yields no id text, so callers need no check of their own.
QString idOf(const spaces::VideoListEntry &entry)
{
    return spaces::textOf(entry.record, "id").value_or(QString());
}

// Frees the lists on a pool thread if this parameter is their last owner; otherwise it merely
// drops its share. Callers have to move their pointer in: a copy kept by the caller would make the
// count 2, and the lists would later be freed on the caller's thread.
void letGoOnWorker(std::shared_ptr<const VideoListSorted> sorted)
{
    if (sorted && sorted.use_count() == 1)
        QThreadPool::globalInstance()->start([sorted = std::move(sorted)]() mutable { sorted.reset(); });
}

} // namespace

// Makes no children yet: which ones are needed depends on the kind, known only at the first
// setEntry().
VideoListCard::VideoListCard(VideoThumbnails &thumbnails, QWidget *parent) : QWidget(parent), m_thumbnails(thumbnails)
{
    setObjectName(u"videoListCard"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ui::repaintOnThemeChange(this);
}

int VideoListCard::heightForWidth(int width) const
{
    return spaceparts::tileHeightFor(width);
}

QSize VideoListCard::sizeHint() const
{
    return {150, heightForWidth(150)};
}

// Runs once, from the first setEntry(). It makes only the given kind's widgets; the members of the
// other kinds stay null.
void VideoListCard::build(spaces::VideoEntryKind kind)
{
    m_built = true;
    // Reads onDelete and m_entry at the click, not now, so a card that was given a newer record
    // acts on that one.
    const auto deleteEntry = [this] {
        if (onDelete)
            onDelete(m_entry);
    };
    switch (kind) {
    case spaces::VideoEntryKind::active: {
        setObjectName(u"runningVideoCard"_s);
        m_body = new QWidget(this);
        auto *column = new QVBoxLayout(m_body);
        column->setSpacing(12);
        column->addStretch(1);
        m_ring = new ProgressRing(60);
        m_ring->setObjectName(u"videoProgressRing"_s);
        m_ring->setLineWidth(4);
        column->addWidget(m_ring, 0, Qt::AlignHCenter);
        m_status = new Tag;
        m_status->setObjectName(u"videoStatus"_s);
        m_status->setFill(TagFill::tinted);
        column->addWidget(m_status, 0, Qt::AlignHCenter);
        column->addStretch(1);
        m_delete = spaceparts::cornerButton(Glyph::close, u"取消任务"_s, "cancelVideoTask", this);
        break;
    }
    case spaces::VideoEntryKind::failed: {
        setObjectName(u"failedVideoCard"_s);
        m_body = new QWidget(this);
        auto *column = new QVBoxLayout(m_body);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(6);
        column->addStretch(1);
        column->addWidget(glyphLabel(Glyph::error, ui::statusColors().failureDetail, 32, this), 0, Qt::AlignHCenter);
        auto *title = new TintedText(u"生成失败"_s, ui::statusColors().failureDetail);
        title->setObjectName(u"failedVideoTitle"_s);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        m_reason = new TintedText(QString(), ui::statusColors().failureDetail);
        m_reason->setObjectName(u"failedVideoReason"_s);
        m_reason->setMaxLines(3);
        m_reason->setAlignment(Qt::AlignHCenter);
        m_reason->setPointSizeDelta(-1.5);
        column->addWidget(m_reason);
        m_prompt = new TintedText(QString(), QColor(255, 255, 255, 120));
        m_prompt->setObjectName(u"failedVideoPrompt"_s);
        m_prompt->setMaxLines(2);
        m_prompt->setAlignment(Qt::AlignHCenter);
        m_prompt->setPointSizeDelta(-1.5);
        column->addWidget(m_prompt);
        column->addStretch(1);
        m_delete = spaceparts::cornerButton(Glyph::close, u"删除失败占位符"_s, "removeFailedVideo", this);
        break;
    }
    case spaces::VideoEntryKind::completed: {
        setObjectName(u"finishedVideoCard"_s);
        m_tile = new VideoTile(m_thumbnails, this);
        m_tile->setObjectName(u"videoTile"_s);
        // The tile is itself the body, so resizing treats it like the other kinds' bodies.
        m_body = m_tile;
        QObject::connect(m_tile, &VideoTile::playRequested, this, [this] {
            if (onPlay)
                onPlay(m_entry);
        });
        QObject::connect(m_tile, &VideoTile::contextMenuRequested, this, [this](const QPoint &at) {
            if (onMenu)
                onMenu(m_entry, at);
        });
        m_delete = spaceparts::cornerButton(Glyph::close, u"删除视频"_s, "deleteVideo", this);
        break;
    }
    }
    // Each case has set m_body and then m_delete, so both are valid here, and the button, made
    // later, lies above the body.
    QObject::connect(m_delete, &QToolButton::clicked, this, deleteEntry);
    // The card has no layout of its own: body and button are placed by hand, here and again in
    // resizeEvent(). They are shown explicitly because Qt keeps a child hidden that is added to an
    // already visible parent.
    m_body->setGeometry(rect());
    m_body->show();
    spaceparts::placeTopRight(m_delete);
    m_delete->show();
}

// Builds the card at the first call and afterwards updates it in place. Later entries must have
// the kind of the first, as each case below uses widgets that build() made for that kind alone.
void VideoListCard::setEntry(const spaces::VideoListEntry &entry)
{
    if (!m_built)
        build(entry.kind);
    m_entry = entry;
    switch (entry.kind) {
    case spaces::VideoEntryKind::active: {
        // One number feeds three displays: 45 gives the ring 0.45 and the text "45%", and
        // paintEvent() fills 45% of the card's width.
        const int progress = spaces::taskProgress(entry.record);
        const QString percent = QString::number(progress) + QLatin1Char('%');
        m_ring->setValue(progress / 100.0);
        if (m_ring->text() != percent)
            m_ring->setText(percent);
        const QString status = spaces::taskStatus(entry.record);
        m_status->setText(status);
        m_status->setAccessibleName(status);
        // The bar is painted by the card itself from m_entry, so changing the ring and the tag
        // does not redraw it.
        update();
        break;
    }
    case spaces::VideoEntryKind::failed: {
        const QString reason = spaces::textOf(entry.record, "errorMessage").value_or(QString());
        m_reason->setText(reason);
        // Hidden when empty, so that the column gives it neither a line nor spacing and the rest
        // stays centred.
        m_reason->setVisible(!reason.isEmpty());
        const QString prompt = spaces::textOf(entry.record, "prompt").value_or(QString());
        m_prompt->setText(prompt);
        m_prompt->setVisible(!prompt.isEmpty());
        break;
    }
    case spaces::VideoEntryKind::completed: {
        const std::optional<QString> local = spaces::textOf(entry.record, "localPath");
        m_tile->setLocalVideo(local);
        // The accessible name prefers the file's name and falls back to the id: "/v/clip.mp4"
        // gives "clip.mp4", while a record without a local path gives its id.
        const QString file = local ? QFileInfo(*local).fileName() : QString();
        const QString name = u"生成的视频 "_s + (file.isEmpty() ? idOf(entry) : file);
        if (m_tile->accessibleName() != name)
            m_tile->setAccessibleName(name);
        break;
    }
    }
}

// May come before the first setEntry(), while body and button are still null; build() then places
// them itself.
void VideoListCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_body)
        m_body->setGeometry(rect());
    if (m_delete)
        spaceparts::placeTopRight(m_delete);
}

void VideoListCard::paintEvent(QPaintEvent *)
{
    if (!m_built || m_entry.kind == spaces::VideoEntryKind::completed)
        return; // the tile paints itself
    QPainter p(this);
    // A pen is centred on its path, so the failed card's 2 px outline reaches 1 px outwards. The
    // inset of 1 keeps it inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_entry.kind == spaces::VideoEntryKind::failed) {
        // The same red card at every paint: painted once per size.
        p.drawPixmap(0, 0, ui::cachedPicture("failedVideoCard", size(), devicePixelRatioF(), [&](QPainter &into) {
                         into.setRenderHint(QPainter::Antialiasing);
                         into.setPen(QPen(withAlphaF(ui::statusColors().failure, 0.5), 2));
                         into.setBrush(withAlphaF(ui::statusColors().failure, 0.1));
                         into.drawRoundedRect(box, kRadius, kRadius);
                     }));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const AnimeColorScheme s = ui::themeColors();
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    p.fillPath(shape, withAlphaF(s.cardBg, 0.5));
    // The whole card is the progress bar.
    p.save();
    // Clipped to the rounded shape, or the bar's square corners would stick out of the card's.
    p.setClipPath(shape);
    // A card 202 px wide has a box of 200, so progress 45 fills the left 90 px.
    const qreal share = spaces::taskProgress(m_entry.record) / 100.0;
    p.fillRect(QRectF(box.left(), box.top(), box.width() * share, box.height()), withAlphaF(s.primary, 0.2));
    // Ends the clip before the outline is drawn; with it, the outer half of the line would be cut
    // away.
    p.restore();
    p.setPen(QPen(withAlphaF(s.primary, 0.3), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

VideoListWidget::VideoListWidget(AppContext &app, QWidget *parent)
    : GlassCard(parent), m_app(app), m_refresh(new RefreshCoalescer([this] { render(); }, this))
{
    setObjectName(u"videoList"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconTile(Glyph::videoCollection, kOrange), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new PlainLabel(u"生成结果"_s);
    ui::setRole(title, "heading"_L1);
    m_count = new PlainLabel;
    m_count->setObjectName(u"videoCount"_s);
    ui::setRole(m_count, "dialogMessage"_L1);
    titles->addWidget(title);
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    m_clearAll =
        spaceparts::headerIconButton(Glyph::broom, ui::themeColors().accent, u"清空所有视频"_s, "clearAllVideos");
    connect(m_clearAll, &QToolButton::clicked, this, &VideoListWidget::clearAll);
    header->addWidget(m_clearAll, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_pages = new QStackedWidget;
    m_grid = spaceparts::tileGrid();
    // A row of cards comes with the first frame, the rest a card a turn: every card made at once
    // (each styled as it is made) held the first open's turn for tens of milliseconds.
    m_grid->setFirstCards(8);
    m_grid->setObjectName(u"videoGrid"_s);
    m_grid->setAccessibleName(u"生成结果"_s);
    m_pages->addWidget(m_grid);
    column->addWidget(m_pages, 1);

    // The counter goes up at the signal itself, not in render(), so a sort that finishes before
    // the requested refresh already sees that its snapshot is outdated.
    const auto changed = [this] {
        ++m_changes;
        m_refresh->request();
    };
    connect(&m_app.videoTasks(), &VideoTaskManager::changed, this, changed);
    connect(&m_app.media(), &GeneratedMediaManager::changed, this, changed);
    // Has to come last: it uses the label, button, pages and grid made above.
    render();
}

// Updates the header at once from the managers and leaves the cards to the sort. The number shown
// counts finished videos only, whereas the clear button stays as long as there is an entry of any
// kind.
void VideoListWidget::render()
{
    ++m_renders;
    const QList<Json> &videos = m_app.media().videos();
    const QString count = u"已生成 "_s + QString::number(videos.size()) + u" 个视频"_s;
    if (m_count->text() != count)
        m_count->setText(count);
    const bool empty =
        videos.isEmpty() && m_app.videoTasks().activeTasks().isEmpty() && m_app.videoTasks().failedTasks().isEmpty();
    m_clearAll->setVisible(!empty);
    if (empty) {
        // Nothing to sort: shown at once (a sort still running finds its snapshot outdated).
        show(nullptr);
        return;
    }
    m_pages->setCurrentWidget(m_grid);
    // At most one sort runs per widget. If one is under way nothing is started, since its loop
    // notices the raised counter and sorts again by itself.
    if (!std::exchange(m_sorting, true))
        startDetached(sortAndShow());
}

// Repeats snapshot and sort until no change came in between, then shows the result and ends. Only
// the lambda given to runOnWorker runs on the worker, and it uses nothing of the widget.
QCoro::Task<> VideoListWidget::sortAndShow()
{
    const QPointer self(this);
    for (;;) {
        // Read together with the snapshot, before the wait, so that number and lists belong to the
        // same state.
        const quint64 changes = m_changes;
        // The worker owns its snapshot: the managers' lists are shared, and copied on their next
        // change.
        std::shared_ptr<const VideoListSorted> sorted =
            co_await runOnWorker([active = m_app.videoTasks().activeTasks(), failed = m_app.videoTasks().failedTasks(),
                                  videos = m_app.media().videos(), now = nowMicros()]() mutable {
                auto out = std::make_shared<VideoListSorted>();
                // The order must be made before the lists are moved out below, as it is computed
                // from them.
                out->order = spaces::videoListOrder(active, failed, videos, now);
                out->active = std::move(active);
                out->failed = std::move(failed);
                out->videos = std::move(videos);
                return std::shared_ptr<const VideoListSorted>(std::move(out));
            });
        // The widget may have been destroyed during the wait, so none of its members may be used
        // before this check.
        ORV_GUARD(self);
        // With 7 at the snapshot and 9 now, two changes came meanwhile: the result is dropped and
        // the loop starts over from 9.
        if (changes == m_changes) {
            m_sorting = false;
            show(std::move(sorted));
            co_return;
        }
        letGoOnWorker(std::move(sorted));
    }
}

// Brings the grid to the given result; null stands for an empty list, which removes the cards and
// shows the notice. An empty order in a real result does the same, as when the last entry vanished
// during a sort.
void VideoListWidget::show(std::shared_ptr<const VideoListSorted> sorted)
{
    const QList<spaces::VideoListPlace> order = sorted ? sorted->order : QList<spaces::VideoListPlace>();
    if (order.isEmpty() && !m_empty) {
        m_empty = spaceparts::emptyNotice(Glyph::film, u"生成的视频将显示在这里"_s);
        m_pages->addWidget(m_empty);
    }
    m_pages->setCurrentWidget(order.isEmpty() ? m_empty : static_cast<QWidget *>(m_grid));
    // The old result is held here until sync() has replaced the grid's callback, which shares it.
    // Dropped earlier, its last owner could be that callback, and the records would be freed on
    // this thread.
    std::shared_ptr<const VideoListSorted> replaced = std::exchange(m_shown, sorted);
    // Only the cards made read their records, each copied then.
    m_grid->sync<VideoListCard>(
        order, &spaces::VideoListPlace::key,
        [this](VideoListCard *card) {
            // The card passes its current entry along, so these handlers keep no record and stay
            // right when the card is updated.
            card->onDelete = [this](const spaces::VideoListEntry &e) {
                switch (e.kind) {
                case spaces::VideoEntryKind::active:
                    cancel(e);
                    break;
                case spaces::VideoEntryKind::failed:
                    removeFailed(e);
                    break;
                case spaces::VideoEntryKind::completed:
                    deleteVideo(e);
                    break;
                }
            };
            card->onPlay = [this](const spaces::VideoListEntry &e) { videolist::play(this, m_app, e.record); };
            card->onMenu = [this](const spaces::VideoListEntry &e, const QPoint &at) { showMenu(e, at); };
        },
        [sorted](VideoListCard *card, const spaces::VideoListPlace &, qsizetype i) {
            // Reads from the captured result, not from m_shown, because `i` is a position in this
            // very order. The capture also keeps the lists alive for cards that are made in later
            // turns.
            card->setEntry(sorted->entryAt(i));
        },
        m_app.videoListThumbnails());
    // The grid has let go of its copy: thousands of records may be freed, off the loop.
    letGoOnWorker(std::move(replaced));
}

// Like the other handlers, it changes only the manager and leaves the grid alone, which follows
// through the managers' changed signals.
void VideoListWidget::cancel(const spaces::VideoListEntry &entry)
{
    // Copied before the removal because it is logged afterwards, and `entry` refers to the card's
    // own member.
    const QString id = idOf(entry);
    m_app.videoTasks().removeTask(id);
    m_app.log().action(u"取消视频生成任务"_s, id);
    Toast::show(this, u"已取消任务"_s, ToastColor::primary);
}

void VideoListWidget::removeFailed(const spaces::VideoListEntry &entry)
{
    const QString id = idOf(entry);
    m_app.videoTasks().removeFailedTask(id);
    m_app.log().action(u"删除失败视频占位符"_s, id);
    Toast::show(this, u"已删除失败占位符"_s, ToastColor::primary);
}

// Hands over the whole record where the two handlers above pass an id, and shows no toast.
void VideoListWidget::deleteVideo(const spaces::VideoListEntry &entry)
{
    console::print(u"[_VideoCardWidget] 删除按钮点击"_s);
    console::print(u"  - 视频 ID: "_s + idOf(entry));
    console::print(u"  - 视频 URL: "_s + spaces::textOf(entry.record, "url").value_or(QString()));
    // Neither the file nor its thumbnail is deleted.
    m_app.media().removeVideo(entry.record);
}

void VideoListWidget::clearAll()
{
    m_app.media().clearVideos();
    // Running jobs are paid for: they stay followed, and their clips join the list when done.
    m_app.videoTasks().removeAllFailedTasks();
    m_app.log().action(u"清空所有生成视频"_s);
    // Picks the message: with 0 running everything is gone, while with 2 the text says that two
    // jobs go on, which explains the cards that remain.
    const qsizetype running = m_app.videoTasks().activeTasks().size();
    Toast::show(this,
                running == 0 ? u"已清空所有视频"_s
                             : u"已清空视频，"_s + QString::number(running) + u" 个生成中的任务继续进行"_s,
                ToastColor::primary);
}

void VideoListWidget::showMenu(const spaces::VideoListEntry &entry, const QPoint &globalPos)
{
    // The menu's actions run later, when the card may hold another record or be gone, so they own
    // a copy and check the list through a guarded pointer.
    const Json record = entry.record;
    const QPointer<VideoListWidget> self(this);
    ui::popupDeferredMenu(this, globalPos,
                          {{Glyph::play, ui::themeColors().primary, u"使用播放器播放"_s, u"playInPlayer"_s,
                            [self, record] {
                                if (self)
                                    videolist::play(self, self->m_app, record);
                            }},
                           {Glyph::folderOpen, kFolderBlue, u"查看本地视频"_s, u"showInFolder"_s,
                            [self, record] {
                                if (self)
                                    videolist::showInFolder(self, self->m_app, record);
                            }}},
                          "videoContextMenu");
}

namespace videolist {

// Tells of a failure both in a toast and, where opening itself failed, in the log. `context` may
// be null: the toasts are then left out.
void play(QWidget *context, AppContext &app, const Json &record)
{
    const QPointer<QWidget> shown(context);
    LogService &log = app.log();
    log.action(u"使用播放器播放视频"_s);
    const std::optional<QString> path = spaces::textOf(record, "localPath");
    // Guards each use of *path below, so it must also refuse a record that has no path.
    if (!spaces::isPlayableVideoFile(path)) {
        if (shown)
            Toast::show(shown, u"本地视频文件不存在，请检查自动保存设置"_s, ToastColor::accent);
        return;
    }
    log.info(u"使用本地保存的视频文件"_s, *path);
    // Made into a file URL explicitly, so the text is taken as a path even if it looks like a web
    // address.
    if (!app.desktop().openUrl(QUrl::fromLocalFile(*path))) {
        const QString error = u"无法用默认程序打开 "_s + *path;
        log.error(u"打开视频失败"_s, error);
        if (shown)
            Toast::show(shown, u"打开视频失败: "_s + error, ToastColor::accent);
        return;
    }
    log.info(u"视频播放器已打开"_s, *path);
}

// Checks the file at once but reports the outcome later, from a detached coroutine that does not
// hold up the caller.
void showInFolder(QWidget *context, AppContext &app, const Json &record)
{
    const QPointer<QWidget> shown(context);
    const std::optional<QString> path = spaces::textOf(record, "localPath");
    if (!spaces::isPlayableVideoFile(path)) {
        if (shown)
            Toast::show(shown, u"本地视频文件不存在"_s, ToastColor::accent);
        return;
    }
    // The file manager answers in its own time; the window goes on meanwhile.
    startDetached(
        [](QPointer<QWidget> shown, QPointer<LogService> log, Desktop &desktop, QString path) -> QCoro::Task<> {
            // The lambda captures nothing and gets all it needs as parameters: these live in the
            // coroutine's frame, while the lambda object is gone once the statement ends.
            // `desktop` is a plain reference and has to outlive the wait.
            const bool ok = co_await desktop.showInFolder(path);
            // Window and log may both have gone during the wait. Without the log there is nothing
            // left to report to; without the window the result is still logged.
            if (!log)
                co_return;
            if (!ok) {
                const QString error = u"无法在文件管理器中显示 "_s + path;
                log->error(u"打开文件夹失败"_s, error);
                if (shown)
                    Toast::show(shown, u"打开文件夹失败: "_s + error, ToastColor::accent);
                co_return;
            }
            // Logs the folder, not the file: "/v/clip.mp4" gives "/v".
            log->info(u"已打开视频所在文件夹"_s, QFileInfo(path).absolutePath());
        }(shown, &app.log(), app.desktop(), *path));
}

} // namespace videolist

} // namespace orv
