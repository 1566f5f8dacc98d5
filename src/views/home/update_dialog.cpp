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
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

UpdateDialog::UpdateDialog(QWidget *context, const AppVersion &version)
    : OverlayDialog(context), m_update(new QPushButton(QStringLiteral("立即更新")))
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
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addStretch();
    if (!version.forceUpdate) {
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("updateClose"));
        close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 150), 20));
        close->setToolTip(QStringLiteral("关闭"));
        close->setAccessibleName(close->toolTip());
        ui::setRole(close, QLatin1StringView("iconButton"));
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        titleRow->addWidget(close);
    }
    panelLayout()->addLayout(titleRow);

    auto *content = new QWidget;
    content->setFixedWidth(400);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *versionLine = new PlainLabel(QStringLiteral("版本 ") + version.version + QStringLiteral(" (Build ") +
                                       QString::number(version.buildNumber) + QLatin1Char(')'));
    versionLine->setObjectName(QStringLiteral("updateVersion"));
    ui::setRole(versionLine, QLatin1StringView("emphasis"));
    column->addWidget(versionLine);
    if (version.releaseNotes && !version.releaseNotes->isEmpty()) {
        auto *heading = new PlainLabel(QStringLiteral("更新内容："));
        ui::setRole(heading, QLatin1StringView("heading"));
        auto *notes = new PlainLabel(*version.releaseNotes);
        notes->setObjectName(QStringLiteral("updateNotes"));
        notes->setWordWrap(true);
        ui::setRole(notes, QLatin1StringView("notes"));
        column->addWidget(heading);
        column->addWidget(notes);
    }
    if (version.forceUpdate) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("forceBox"));
        ui::setRole(box, QLatin1StringView("warningBox"));
        auto *row = new QHBoxLayout(box);
        auto *warn = new QLabel;
        warn->setPixmap(glyphPixmap(Glyph::warning, QColor(0xEF, 0x9A, 0x9A), 20, devicePixelRatioF()));
        auto *text = new PlainLabel(QStringLiteral("此版本为强制更新，必须更新后才能继续使用"));
        text->setWordWrap(true);
        ui::setRole(text, QLatin1StringView("warningText"));
        row->addWidget(warn);
        row->addWidget(text, 1);
        column->addWidget(box);
    }
    panelLayout()->addWidget(content);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    if (!version.forceUpdate) {
        m_later = new QPushButton(QStringLiteral("稍后更新"));
        m_later->setObjectName(QStringLiteral("updateLater"));
        ui::setRole(m_later, QLatin1StringView("button"), QLatin1StringView("secondary"));
        connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
        actions->addWidget(m_later);
    }
    m_update->setObjectName(QStringLiteral("updateNow"));
    ui::setRole(m_update, QLatin1StringView("button"), QLatin1StringView("primary"));
    connect(m_update, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(m_update);
    panelLayout()->addLayout(actions);
}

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
