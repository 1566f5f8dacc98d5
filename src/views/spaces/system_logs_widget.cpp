#include "views/spaces/system_logs_widget.h"

#include "context/app_context.h"
#include "logic/media_space_rules.h"
#include "platform/async.h"
#include "platform/timings.h"
#include "views/kit/busy_button.h"
#include "views/kit/glass_card.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_box.h"
#include "views/kit/toast.h"
#include "views/spaces/space_parts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

constexpr int kPad = 8;
constexpr int kIcon = 18;
// A row shows at most two lines of details: longer texts are only looked at this far.
constexpr qsizetype kShownChars = 600;

Glyph glyphOf(const QString &level)
{
    if (level == QLatin1String("INFO"))
        return Glyph::info;
    if (level == QLatin1String("WARN"))
        return Glyph::warning;
    if (level == QLatin1String("ERROR"))
        return Glyph::error;
    if (level == QLatin1String("ACTION"))
        return Glyph::touch;
    return Glyph::circle;
}

// Up to `maxLines` lines of a text laid out at a width, the last one elided.
QStringList linesOf(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList out;
    if (width <= 0)
        return out;
    const QString shown = text.left(kShownChars).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics fm(font);
    QTextLayout layout(shown, font);
    layout.beginLayout();
    while (out.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (out.size() == maxLines - 1) {
            out << fm.elidedText(shown.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << shown.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// What a row's details take, at any width: their width on one line, and whether they can wrap.
// Measured once per entry, so a change of width or a relayout of the list measures no text again.
struct DetailsMeasure {
    qreal natural = 0;
    // Only an ordinary text is told by its width alone; tabs, forced breaks and hanging spaces
    // other than the blank are laid out.
    bool plain = true;
    // Whether a line can end inside the text: one wider than the line then takes two.
    std::optional<bool> breakable;
};

// Within this much of the width the text is laid out, as a glyph's overhang may decide it.
constexpr qreal kSlack = 3;

bool isPlainDetail(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 0x20 && u != 0x00AD && u != 0x2028 && u != 0x2029 && u != 0xFFFC;
}

class LogRowDelegate : public QStyledItemDelegate {
public:
    explicit LogRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view)
    {
        m_mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_mono.setPixelSize(12);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The list lays out every row again when one is added: a row's text is measured once.
        const Fonts &fonts = fontsFor(option.font);
        const int width = m_view->viewport()->width();
        int h = kPad + fonts.messageHeight + kPad;
        const quint64 sequence = index.data(LogListModel::sequenceRole).toULongLong();
        auto it = m_measures.find(sequence);
        if (it == m_measures.end()) {
            if (m_measures.size() > 4 * std::max(index.model()->rowCount(), LogService::kMaxEntries))
                m_measures.clear();
            it = m_measures.insert(sequence, measure(index.data(LogListModel::detailsRole).toString(), fonts));
        }
        if (it->has_value()) {
            const int lines = detailLines(index, **it, fonts, width - fonts.used);
            h += 2 + lines * fonts.detailsHeight;
        }
        return {width, h + 4};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString level = index.data(LogListModel::levelRole).toString();
        const QColor colour = spaces::logLevelColor(level, ui::themeColors().primary);
        const QRect row = option.rect.adjusted(0, 2, 0, -2);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row), 6, 6);
        p->fillPath(shape, withAlphaF(colour, colour.alphaF() * 0.05));

        int x = row.left() + 10;
        const int top = row.top() + kPad;
        const QFont message = messageFont(option.font);
        const int lineH = QFontMetrics(message).height();
        p->drawPixmap(x, top + (lineH - kIcon) / 2,
                      glyphPixmap(glyphOf(level), colour, kIcon, p->device()->devicePixelRatioF()));
        x += kIcon + 10;

        p->setFont(m_mono);
        p->setPen(QColor(255, 255, 255, 110));
        const QString time = index.data(LogListModel::timeRole).toString();
        const int timeW = QFontMetrics(m_mono).horizontalAdvance(u"00:00:00"_s);
        p->drawText(QRect(x, top, timeW, lineH), Qt::AlignVCenter | Qt::AlignLeft, time);
        x += timeW + 10;

        QFont chipFont = option.font;
        chipFont.setPixelSize(11);
        chipFont.setWeight(QFont::DemiBold);
        const int chipW = QFontMetrics(chipFont).horizontalAdvance(level) + 12;
        const QRectF chip(x, top + (lineH - 18) / 2.0, chipW, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(withAlphaF(colour, colour.alphaF() * 0.2));
        p->drawRoundedRect(chip, 4, 4);
        p->setFont(chipFont);
        p->setPen(colour);
        p->drawText(chip, Qt::AlignCenter, level);
        x += chipW + 10;

        const int width = row.right() - 10 - x;
        p->setFont(message);
        p->setPen(QColor(0xEE, 0xEE, 0xF4));
        const QFontMetrics fm(message);
        const QString text =
            index.data(Qt::DisplayRole).toString().left(kShownChars).replace(QLatin1Char('\n'), QLatin1Char(' '));
        p->drawText(QRect(x, top, width, lineH), Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(text, Qt::ElideRight, width));
        const QString details = index.data(LogListModel::detailsRole).toString();
        if (!details.isEmpty()) {
            const QFont small = detailsFont(option.font);
            const int smallH = QFontMetrics(small).height();
            p->setFont(small);
            p->setPen(QColor(255, 255, 255, 120));
            int y = top + lineH + 2;
            for (const QString &line : linesOf(details, small, width, 2)) {
                p->drawText(QRect(x, y, width, smallH), Qt::AlignVCenter | Qt::AlignLeft, line);
                y += smallH;
            }
        }
        p->restore();
    }

private:
    static QFont messageFont(QFont f)
    {
        f.setPixelSize(13);
        return f;
    }
    static QFont detailsFont(QFont f)
    {
        f.setPixelSize(11);
        return f;
    }

    // The fonts of rows drawn in `font`, and what they measure.
    struct Fonts {
        QFont base;
        QFont details;
        int messageHeight = 0;
        int detailsHeight = 0;
        // The room left of the texts: icon, time and chip (the widest chip, so every row measures
        // alike), and the margins.
        int used = 0;
    };
    const Fonts &fontsFor(const QFont &font) const
    {
        if (m_fonts && m_fonts->base == font)
            return *m_fonts;
        m_measures.clear();
        Fonts f;
        f.base = font;
        f.details = detailsFont(font);
        f.messageHeight = QFontMetrics(messageFont(font)).height();
        f.detailsHeight = QFontMetrics(f.details).height();
        QFont chipFont = font;
        chipFont.setPixelSize(11);
        chipFont.setWeight(QFont::DemiBold);
        f.used = 10 + kIcon + 10 + QFontMetrics(m_mono).horizontalAdvance(u"00:00:00"_s) + 10 +
                 QFontMetrics(chipFont).horizontalAdvance(u"ACTION"_s) + 12 + 10 + 10;
        m_fonts = std::move(f);
        return *m_fonts;
    }

    // None for a row without details.
    static std::optional<DetailsMeasure> measure(const QString &details, const Fonts &fonts)
    {
        if (details.isEmpty())
            return std::nullopt;
        DetailsMeasure m;
        const QString shown = shownDetails(details);
        // Blanks at the end hang past the line; other spaces there are laid out.
        m.plain =
            std::all_of(shown.cbegin(), shown.cend(), isPlainDetail) && (shown.isEmpty() || !shown.back().isSpace());
        if (m.plain)
            m.natural = QFontMetricsF(fonts.details).horizontalAdvance(shown);
        return m;
    }

    // The lines the details take at `width`, as linesOf lays them out.
    static int detailLines(const QModelIndex &index, DetailsMeasure &m, const Fonts &fonts, int width)
    {
        if (width <= 0)
            return 0;
        if (m.plain && m.natural <= width - kSlack)
            return 1;
        const QString details = index.data(LogListModel::detailsRole).toString();
        if (m.plain && m.natural > width + kSlack) {
            if (!m.breakable)
                m.breakable = canWrap(shownDetails(details));
            // Wider than the line: two lines if one can end inside it, else one that overflows.
            return *m.breakable ? 2 : 1;
        }
        return int(linesOf(details, fonts.details, width, 2).size());
    }

    // The details as a row lays them out, without the blanks that hang past its end.
    static QString shownDetails(const QString &details)
    {
        QString shown = details.left(kShownChars).replace(QLatin1Char('\n'), QLatin1Char(' '));
        while (shown.endsWith(QLatin1Char(' ')))
            shown.chop(1);
        return shown;
    }

    // A line can end inside the text: a break opportunity after its first visible character.
    static bool canWrap(const QString &shown)
    {
        qsizetype firstVisible = 0;
        while (firstVisible < shown.size() && shown.at(firstVisible).isSpace())
            ++firstVisible;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, shown);
        finder.setPosition(firstVisible);
        const qsizetype next = finder.toNextBoundary();
        return next > firstVisible && next < shown.size();
    }

    QListView *m_view;
    QFont m_mono;
    mutable std::optional<Fonts> m_fonts;
    // By entry: the log's entries never change.
    mutable QHash<quint64, std::optional<DetailsMeasure>> m_measures;
};

} // namespace

LogListModel::LogListModel(LogService &log, QObject *parent) : QAbstractListModel(parent), m_log(log)
{
    reload();
    connect(&m_log, &LogService::entryAdded, this, &LogListModel::append);
}

void LogListModel::reload()
{
    beginResetModel();
    m_entries = m_log.logs();
    m_seen = m_log.lastSequence();
    endResetModel();
}

void LogListModel::append(const LogEntry &entry)
{
    if (entry.sequence <= m_seen)
        return;
    m_seen = entry.sequence;
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
    if (m_entries.size() > m_log.maxEntries()) {
        beginRemoveRows({}, 0, 0);
        m_entries.removeFirst();
        endRemoveRows();
    }
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const LogEntry &e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.message;
    case Qt::AccessibleTextRole: {
        // A screen reader gets the row as it is seen: level, time, message and details.
        QString text =
            e.level + QLatin1Char(' ') + spaces::logTimeText(e.timestampMicros) + QLatin1Char(' ') + e.message;
        if (e.details && !e.details->isEmpty())
            text += u"："_s + e.details->left(kShownChars);
        return text;
    }
    case levelRole:
        return e.level;
    case detailsRole:
        return e.details.value_or(QString());
    case timeRole:
        return spaces::logTimeText(e.timestampMicros);
    case sequenceRole:
        return e.sequence;
    default:
        return {};
    }
}

SystemLogsWidget::SystemLogsWidget(AppContext &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_model(new LogListModel(app.log(), this)), m_scroll(new QVariantAnimation(this))
{
    setObjectName(u"systemLogs"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // Every widget is made in its parent: one given its parent afterwards is styled again by the
    // application sheet, with everything in it (the box with its list took most of the first open).
    auto *panel = new GlassCard(nullptr, 20);
    panel->setObjectName(u"systemLogsPanel"_s);
    outer->addWidget(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const AnimeColorScheme colours = ui::themeColors();
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    column->addLayout(header);
    header->addWidget(glyphLabel(Glyph::terminal, colours.primary, 24, this));
    auto *title = new PlainLabel(u"系统日志"_s, panel);
    ui::setRole(title, "dialogTitle"_L1);
    header->addWidget(title);
    m_count = new PlainLabel(panel);
    m_count->setObjectName(u"logCount"_s);
    ui::setRole(m_count, "dialogMessage"_L1);
    header->addWidget(m_count);
    header->addStretch(1);
    auto *clearButton = new QPushButton(glyphIcon(Glyph::deleteBin, colours.accent, 18), u"清空"_s, panel);
    clearButton->setObjectName(u"clearLogs"_s);
    ui::setRole(clearButton, "button"_L1, "accent"_L1);
    connect(clearButton, &QPushButton::clicked, this, &SystemLogsWidget::clear);
    header->addWidget(clearButton);
    m_save = new BusyButton(u"保存"_s, panel);
    m_save->setObjectName(u"saveLogs"_s);
    m_save->setIcon(glyphIcon(Glyph::save, Qt::white, 18));
    ui::setRole(m_save, "button"_L1, "primary"_L1);
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    header->addWidget(m_save);

    column->addWidget(spaceparts::divider());

    auto *box = new TintedBox(Qt::black, panel);
    box->setObjectName(u"logBox"_s);
    box->setOpacities(0.4, 0);
    box->setRadius(12);
    column->addWidget(box, 1);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    m_pages = new QStackedWidget(box);
    boxLayout->addWidget(m_pages);
    m_list = new QListView(m_pages);
    m_list->setObjectName(u"logList"_s);
    m_list->setAccessibleName(u"系统日志"_s);
    m_list->setItemDelegate(new LogRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->viewport()->setAutoFillBackground(false);
    // Given its rows when first shown (showEvent): a change of scroll mode, or of style as the page
    // is placed in its parent, lays out a batch of rows at once, at the width of a view not yet sized.
    m_pages->addWidget(m_list);

    m_scroll->setDuration(int(timings().logScroll.count()));
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_list->verticalScrollBar()->setValue(v.toInt()); });

    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        render();
        scheduleScrollToEnd();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SystemLogsWidget::render);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SystemLogsWidget::render);
    render();
}

void SystemLogsWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_list->model())
        m_list->setModel(m_model);
}

void SystemLogsWidget::render()
{
    const int n = m_model->rowCount();
    const QString count = u" ("_s + QString::number(n) + QLatin1Char(')');
    if (m_count->text() != count)
        m_count->setText(count);
    if (n == 0 && !m_empty) {
        // Made when first shown: a page with rows never shows it.
        m_empty = spaceparts::emptyNotice(Glyph::document, u"暂无日志"_s);
        m_pages->addWidget(m_empty);
    }
    m_pages->setCurrentWidget(n == 0 ? m_empty : static_cast<QWidget *>(m_list));
}

void SystemLogsWidget::scheduleScrollToEnd()
{
    // A burst of entries moves the list once, after it has been laid out and drawn.
    if (m_scrollQueued)
        return;
    m_scrollQueued = true;
    QTimer::singleShot(0, this, &SystemLogsWidget::scrollToEnd);
}

void SystemLogsWidget::scrollToEnd()
{
    m_scrollQueued = false;
    if (!m_list->isVisible())
        return;
    m_list->doItemsLayout();
    QScrollBar *bar = m_list->verticalScrollBar();
    ++m_scrolls;
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(bar->maximum());
    m_scroll->start();
}

void SystemLogsWidget::clear()
{
    m_app.log().clear();
    m_model->reload();
    m_app.log().info(u"日志已清空"_s);
}

QCoro::Task<> SystemLogsWidget::save()
{
    if (m_save->isBusy())
        co_return;
    QPointer<SystemLogsWidget> self(this);
    m_save->setBusy(true);
    const SaveOutcome outcome = co_await m_app.log().saveLogs();
    ORV_GUARD(self);
    m_save->setBusy(false);
    if (outcome.ok)
        Toast::show(this, u"日志已保存"_s, ToastColor::primary);
    else
        Toast::show(this, u"保存日志失败: "_s + outcome.error, ToastColor::accent);
}

} // namespace orv
