/*
 * Lets the user choose a save folder and an auto-save switch for images and for videos, and stores
 * them on request. Four members are the working copy: _loadSettings binds them to the stored keys,
 * and render copies them into the controls. A toggled switch or a chosen folder changes its member
 * and renders again, so the controls follow the members. The save button hands the bound members
 * to BoundSettings through _saveSettings. Choosing and saving are coroutines that may outlast the
 * panel, so each tests a QPointer after its co_await before it touches a member again.
 */
#include "views/settings/save_settings_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "views/kit/bound_settings.h"
#include "views/kit/busy_button.h"
#include "views/kit/glass_card.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/glyph_label.h"
#include "views/settings/hover_button.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orv {

namespace {

// Each card's icon, switch and folder row share one of these; the orange also starts the gradient
// of the header tile.
const QColor kImageColor(0x66, 0x7E, 0xEA);
const QColor kVideoColor(0xFF, 0x98, 0x00);

// An on/off switch painted in its card's colour.
class ToggleSwitch : public HoverButton {
public:
    // The on/off state is the button's checked state, so toggled reports a change and paintEvent
    // reads isChecked. The switch paints no text, so its name is given through the tooltip and to
    // assistive tools.
    ToggleSwitch(const QColor &color, const QString &name) : m_color(color)
    {
        setCheckable(true);
        setToolTip(name);
        setAccessibleName(name);
    }
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At the hinted 46x26 the track is 44x20; a radius of half its height makes both ends full
        // half circles.
        const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? withAlpha(m_color, 200) : QColor(255, 255, 255, 40));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // The knob keeps 2 px from the edges. At 46x26 it is 22 wide and starts at x = 2 when off
        // and at 46 - 22 - 2 = 22 when on; it stands out 1 px above and below the 20 px track.
        const qreal d = height() - 4;
        const qreal x = isChecked() ? width() - d - 2 : 2;
        p.setBrush(isChecked() ? QColor(Qt::white) : QColor(200, 200, 210));
        p.drawEllipse(QRectF(x, 2, d, d));
    }

private:
    QColor m_color;
};

// The folder row: an open-folder icon, the folder (or a dimmed hint) on one line, an arrow.
class FolderRow : public HoverButton {
public:
    explicit FolderRow(const QColor &color) : m_color(color)
    {
        setMinimumHeight(48);
        // The row takes the whole width of the card, while its height stays at the 48 px of
        // sizeHint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setFolder(const QString &folder)
    {
        // Kept apart from the text, because for an empty folder the text holds the hint, and
        // paintEvent must know to dim it. The tooltip carries the full path, since a long one is
        // cut when painted.
        m_empty = folder.isEmpty();
        setText(m_empty ? QStringLiteral("点击选择文件夹") : folder);
        setToolTip(m_empty ? QString() : folder);
        update();
    }
    QSize sizeHint() const override { return {320, 48}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(underMouse() ? withAlpha(m_color, 120) : QColor(255, 255, 255, 30), 1));
        p.setBrush(QColor(255, 255, 255, underMouse() ? 20 : 10));
        // The inset of half a pixel puts the 1 px border on whole pixels; without it the line
        // would be spread over two and look blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const int icon = 20;
        const qreal dpr = devicePixelRatioF();
        p.drawPixmap(14, (height() - icon) / 2, glyphPixmap(Glyph::folderOpen, m_color, icon, dpr));
        p.drawPixmap(width() - icon - 12, (height() - icon) / 2,
                     glyphPixmap(Glyph::forward, QColor(255, 255, 255, 120), icon, dpr));
        // The box leaves room for both icons. At a width of 320 it starts at 14 + 20 + 12 = 46 and
        // is 320 - 46 - 40 = 234 wide, so it ends at 280, 8 px before the arrow at 288. A longer
        // path ends in an ellipsis.
        const QRect textBox(14 + icon + 12, 0, width() - (14 + icon + 12) - (icon + 20), height());
        p.setPen(m_empty ? QColor(255, 255, 255, 110) : QColor(0xEE, 0xEE, 0xF4));
        p.setFont(font());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    }

private:
    QColor m_color;
    bool m_empty = true;
};

// The header's folder tile: a gradient from orange to the theme's accent colour.
class HeaderTile : public QWidget {
public:
    HeaderTile() { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, kVideoColor);
        // Read at each paint, not stored, so a repaint picks up the accent colour in force at that
        // time.
        g.setColorAt(1, ui::themeColors().accent);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 12, 12);
        // The 24 px icon at offset 10 is centred in the fixed 44 px tile: 10 + 24 + 10.
        p.drawPixmap(10, 10, glyphPixmap(Glyph::folderOpen, Qt::white, 24, devicePixelRatioF()));
    }
};

} // namespace

SaveSettingsPanel::SaveSettingsPanel(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("saveSettingsPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("saveSettingsScroll"));
    // The content follows the width of the viewport, so the cards stretch with the panel and
    // scrolling is needed only when they do not fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // It holds only controls, which Tab reaches (the area follows the focus): no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new HeaderTile);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new PlainLabel(QStringLiteral("保存设置"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    auto *subtitle = new PlainLabel(QStringLiteral("配置自动保存路径"));
    ui::setRole(subtitle, QLatin1StringView("dialogMessage"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addWidget(_buildSavePathCard(Kind::image));
    column->addWidget(_buildSavePathCard(Kind::video));

    m_save = new BusyButton(QStringLiteral("保存设置"));
    m_save->setObjectName(QStringLiteral("saveSettingsButton"));
    m_save->setIcon(glyphIcon(Glyph::save, Qt::white, 20));
    m_save->setFixedHeight(52);
    // A click handler cannot await, so the coroutine is started detached; it looks after its own
    // errors and the life of the panel.
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(_saveSettings()); });
    column->addWidget(m_save);
    // Takes up the spare height, so the cards and the button stay together at the top.
    column->addStretch();

    // Must come after both cards are built: it ends in render, which dereferences the switches and
    // folder rows they create.
    _loadSettings();
}

// Builds the card for one kind and stores its switch and folder row in the members of that kind,
// which render and the handlers use afterwards. The card is returned without a parent; the
// caller's layout gives it one.
QWidget *SaveSettingsPanel::_buildSavePathCard(Kind kind)
{
    const bool image = kind == Kind::image;
    const QColor color = image ? kImageColor : kVideoColor;
    // Prefix of the object names: for images they become "imageSaveCard", "imageAutoSaveSwitch"
    // and "imageFolderRow".
    const QString prefix = image ? QStringLiteral("image") : QStringLiteral("video");
    auto *card = new GlassCard;
    card->setObjectName(prefix + QStringLiteral("SaveCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new GlyphLabel(image ? Glyph::image : Glyph::videoCollection, color, 26), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new PlainLabel(image ? QStringLiteral("图片保存路径") : QStringLiteral("视频保存路径"));
    ui::setRole(title, QLatin1StringView("heading"));
    auto *description = new PlainLabel(image ? QStringLiteral("生成的图片将自动保存到此文件夹")
                                             : QStringLiteral("生成的视频将自动保存到此文件夹"));
    ui::setRole(description, QLatin1StringView("dialogMessage"));
    description->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(description);
    head->addLayout(texts, 1);
    column->addLayout(head);

    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(new PlainLabel(QStringLiteral("启用自动保存")), 1);
    auto *toggle = new ToggleSwitch(color, QStringLiteral("启用自动保存"));
    toggle->setObjectName(prefix + QStringLiteral("AutoSaveSwitch"));
    switchRow->addWidget(toggle);
    column->addLayout(switchRow);
    // Only the working copy changes: "保存设置" stores.
    connect(toggle, &QAbstractButton::toggled, this, [this, image](bool on) {
        (image ? _autoSaveImages : _autoSaveVideos) = on;
        // The switch already has this state and render blocks its signals, so this handler is not
        // entered a second time.
        render();
    });

    auto *folder = new FolderRow(color);
    folder->setObjectName(prefix + QStringLiteral("FolderRow"));
    column->addWidget(folder);
    connect(folder, &QAbstractButton::clicked, this, [this, kind] { startDetached(_selectSavePath(kind)); });

    (image ? m_imageSwitch : m_videoSwitch) = toggle;
    (image ? m_imageFolder : m_videoFolder) = folder;
    return card;
}

void SaveSettingsPanel::_loadSettings()
{
    // Each key on its own: one that cannot be read shows its default, is kept aside, and is
    // written by "保存设置" only once the user changed it.
    m_settings =
        new BoundSettings(m_app.preferences(), m_app.log(), BoundSettings::Mode::workingCopy,
                          {.loadFailed = QStringLiteral("加载保存设置失败"),
                           .saveFailed = QStringLiteral("保存设置失败"),
                           .refused = {.text = QStringLiteral("保存失败: "), .color = ToastColor::accent},
                           .saved = QStringLiteral("保存设置已更新"),
                           .savedAsAction = true,
                           .savedMessage = {.text = QStringLiteral("保存设置已更新"), .color = ToastColor::primary}},
                          this, {}, this);
    // Makes the getter and setter through which BoundSettings reaches one member. The member is
    // captured by reference, so it must be a field of the panel and not a local. decltype gives a
    // reference type such as QString &, which is stripped so that T is the plain QString the
    // control works with.
    const auto copy = [](auto &member) {
        using T = std::remove_reference_t<decltype(member)>;
        return BoundSettings::Control<T>{[&member] { return member; }, [&member](const T &value) { member = value; }};
    };
    m_settings->bind(settings::imageSavePath, copy(_imageSavePath));
    m_settings->bind(settings::videoSavePath, copy(_videoSavePath));
    m_settings->bind(settings::autoSaveImages, copy(_autoSaveImages));
    m_settings->bind(settings::autoSaveVideos, copy(_autoSaveVideos));
    // All four keys are bound before the load so that it covers each of them. The setters write
    // only to the members, so render has to follow to bring the values into the controls.
    m_settings->load();
    render();
}

// Brings the controls in line with the working copy. Signals of both switches stay blocked until
// the function returns; otherwise setChecked could emit toggled, whose handler calls render again.
void SaveSettingsPanel::render()
{
    const QSignalBlocker blockImage(m_imageSwitch);
    const QSignalBlocker blockVideo(m_videoSwitch);
    m_imageSwitch->setChecked(_autoSaveImages);
    m_videoSwitch->setChecked(_autoSaveVideos);
    // The members are declared as QAbstractButton because FolderRow is known only in this file.
    // The cast holds as long as _buildSavePathCard stores nothing but a FolderRow in them.
    static_cast<FolderRow *>(m_imageFolder)->setFolder(_imageSavePath);
    static_cast<FolderRow *>(m_videoFolder)->setFolder(_videoSavePath);
}

QCoro::Task<> SaveSettingsPanel::_selectSavePath(Kind kind)
{
    // One chooser at a time: a second click while it is open does nothing.
    if (m_choosing)
        co_return;
    m_choosing = true;
    QPointer<SaveSettingsPanel> self(this);
    const bool image = kind == Kind::image;
    QString folder;
    // The exception is kept and handled after the try block, so that failure and success pass
    // through the same life check and the same reset of m_choosing.
    std::exception_ptr failure;
    try {
        folder = co_await m_app.desktop().chooseFolder(image ? QStringLiteral("选择图片保存文件夹")
                                                             : QStringLiteral("选择视频保存文件夹"));
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    // Reset before any of the returns below; if a failed or empty choice skipped it, the chooser
    // could not be opened again from this panel.
    m_choosing = false;
    if (failure) {
        const QString error = errorText(failure);
        m_app.log().error(image ? QStringLiteral("选择图片保存路径失败") : QStringLiteral("选择视频保存路径失败"),
                          error);
        Toast::show(this, QStringLiteral("选择失败: ") + error, ToastColor::accent);
        co_return;
    }
    // An empty result keeps the earlier folder, with no message and no log entry.
    if (folder.isEmpty())
        co_return;
    (image ? _imageSavePath : _videoSavePath) = folder;
    // The row shows the new folder at once, although it is still only in the working copy.
    render();
    m_app.log().action(image ? QStringLiteral("设置图片保存路径") : QStringLiteral("设置视频保存路径"), folder);
}

QCoro::Task<> SaveSettingsPanel::_saveSettings()
{
    // The busy state also serves as the lock: it is set before the first suspension, so a second
    // click during a save ends here.
    if (m_save->isBusy())
        co_return;
    QPointer<SaveSettingsPanel> self(this);
    m_save->setBusy(true);
    // Nothing is reported here, because the texts for success and failure were handed to
    // m_settings in _loadSettings.
    co_await m_settings->save();
    ORV_GUARD(self);
    m_save->setBusy(false);
}

} // namespace orv
