/*
 * Builds two overlay panels: one that offers an update, its parts chosen from the version's force
 * flag and release notes, and one that shows a download is under way. Both constructors fill the
 * base's panelLayout(), and the offer reports the user's choice only through accept or reject,
 * leaving the download to its caller. Height is shared out in the offer by pinning the text parts
 * with keepHeight, so a short window squeezes the notes alone. The failure line is laid out hidden
 * at construction, and showFailure reveals it later.
 */
#include "views/home/update_dialog.h"

#include "services/app/theme_manager.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// The release notes: whole when the window has room for them, else scrolling within the
// dialog, which keeps its title and buttons in view (it is the one part that gives way).
class NotesScroll : public QScrollArea {
public:
    // The width is kept for sizeHint and must be the one the notes are really laid out at, or the
    // hinted height will not match the wrapped text.
    NotesScroll(QWidget *notes, int width) : m_width(width)
    {
        setObjectName(QStringLiteral("updateNotesScroll"));
        setAccessibleName(QStringLiteral("更新内容"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The holder follows the viewport's width, so the notes wrap again when a vertical scroll
        // bar takes some of it; with the horizontal bar off, text that did not wrap would be cut.
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        ui::setRole(this, QLatin1StringView("bareScroll"));
        // The bare scroll area clears the background of what it holds: the notes keep their box.
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(notes);
        // Takes ownership of the holder, and must come after its layout is set: QScrollArea needs
        // the layout in place to size and show the contents.
        setWidget(holder);
    }
    // Asks the holder, and through its layout the notes, for their height at m_width: notes that
    // wrap to 900 pixels hint 400 x 900. The stock scroll area hint is capped at a few dozen lines
    // and would scroll long notes even in a tall window.
    QSize sizeHint() const override { return {m_width, widget()->heightForWidth(m_width)}; }
    // The floor when space runs out is three lines: 51 pixels at a line spacing of 17.
    QSize minimumSizeHint() const override { return {0, 3 * fontMetrics().lineSpacing()}; }

private:
    int m_width;
};

// Everything but the notes keeps its height when the window is short.
void keepHeight(QWidget *w)
{
    w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

} // namespace

// The version is read only during construction and not kept. For a forced one m_later stays null,
// so callers of laterButton() must check it.
UpdateDialog::UpdateDialog(QWidget *context, const AppVersion &version)
    : OverlayDialog(context), m_update(new QPushButton(QStringLiteral("立即更新"))), m_failure(new PlainLabel)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("发现新版本"));
    setBarrierDismissible(!version.forceUpdate);
    const AnimeColorScheme scheme = ui::themeColors();

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(glyphPixmap(Glyph::update, scheme.primary, 26, devicePixelRatioF()));
    auto *title = new PlainLabel(QStringLiteral("发现新版本"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    keepHeight(title);
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addStretch();
    if (!version.forceUpdate) {
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("updateClose"));
        close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 150), 20));
        close->setToolTip(QStringLiteral("关闭"));
        // The button shows only an icon, so a screen reader needs this name; it copies the
        // tooltip, which must be set first.
        close->setAccessibleName(close->toolTip());
        ui::setRole(close, QLatin1StringView("iconButton"));
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        titleRow->addWidget(close);
    }
    panelLayout()->addLayout(titleRow);

    constexpr int kContentWidth = 400;
    auto *content = new QWidget;
    // A fixed width gives the wrapped texts a known line length, and with zero margins the notes
    // get the same 400 pixels their scroll area computes its height from.
    content->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Version 1.2.0 with build number 34 reads "版本 1.2.0 (Build 34)".
    auto *versionLine = new PlainLabel(QStringLiteral("版本 ") + version.version + QStringLiteral(" (Build ") +
                                       QString::number(version.buildNumber) + QLatin1Char(')'));
    versionLine->setObjectName(QStringLiteral("updateVersion"));
    ui::setRole(versionLine, QLatin1StringView("emphasis"));
    keepHeight(versionLine);
    column->addWidget(versionLine);
    // Absent and empty notes are treated alike: neither heading nor scroll area is made.
    if (version.releaseNotes && !version.releaseNotes->isEmpty()) {
        auto *heading = new PlainLabel(QStringLiteral("更新内容："));
        ui::setRole(heading, QLatin1StringView("heading"));
        keepHeight(heading);
        auto *notes = new PlainLabel(*version.releaseNotes);
        notes->setObjectName(QStringLiteral("updateNotes"));
        notes->setWordWrap(true);
        ui::setRole(notes, QLatin1StringView("notes"));
        column->addWidget(heading);
        column->addWidget(new NotesScroll(notes, kContentWidth), 1);
    }
    if (version.forceUpdate) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("forceBox"));
        ui::setRole(box, QLatin1StringView("warningBox"));
        keepHeight(box);
        auto *row = new QHBoxLayout(box);
        auto *warn = new QLabel;
        warn->setPixmap(glyphPixmap(Glyph::warning, ui::statusColors().failureText, 20, devicePixelRatioF()));
        auto *text = new PlainLabel(QStringLiteral("此版本为强制更新，必须更新后才能继续使用"));
        text->setWordWrap(true);
        ui::setRole(text, QLatin1StringView("warningText"));
        row->addWidget(warn);
        row->addWidget(text, 1);
        column->addWidget(box);
    }
    m_failure->setObjectName(QStringLiteral("updateFailure"));
    m_failure->setWordWrap(true);
    ui::setRole(m_failure, QLatin1StringView("warningText"));
    keepHeight(m_failure);
    // Hidden explicitly, so showing the dialog does not reveal it, and it takes no space in the
    // column until showFailure.
    m_failure->hide();
    column->addWidget(m_failure);
    panelLayout()->addWidget(content, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    if (!version.forceUpdate) {
        m_later = new QPushButton(QStringLiteral("稍后更新"));
        m_later->setObjectName(QStringLiteral("updateLater"));
        ui::setRole(m_later, QLatin1StringView("button"), QLatin1StringView("secondary"));
        // The same result as the close button: the caller cannot tell the two apart.
        connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
        actions->addWidget(m_later);
    }
    m_update->setObjectName(QStringLiteral("updateNow"));
    ui::setRole(m_update, QLatin1StringView("button"), QLatin1StringView("primary"));
    connect(m_update, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(m_update);
    panelLayout()->addLayout(actions);
}

void UpdateDialog::showFailure(const QString &text)
{
    // A later call replaces the text; nothing here hides the line again.
    m_failure->setText(text);
    m_failure->show();
    // Announced with the dialog's name.
    setAccessibleDescription(text);
}

// Has no buttons and connects no signals, so the code that opens it must also close it. It shows
// activity only, not how much has been downloaded.
UpdateProgressDialog::UpdateProgressDialog(QWidget *context) : OverlayDialog(context)
{
    setObjectName(QStringLiteral("updateProgress"));
    setWindowTitle(QStringLiteral("正在下载更新..."));
    setBarrierDismissible(false);
    auto *ring = new BusyIndicator(40);
    auto *text = new PlainLabel(QStringLiteral("正在下载更新..."));
    panelLayout()->setContentsMargins(36, 28, 36, 28);
    panelLayout()->addWidget(ring, 0, Qt::AlignHCenter);
    panelLayout()->addWidget(text, 0, Qt::AlignHCenter);
}

} // namespace orv
