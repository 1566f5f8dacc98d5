/*
 * Builds the dialog that asks for a work's name and mode, and paints the two mode options itself.
 * The chosen mode lives both in a string and in the options' checked state; setMode writes both,
 * and a toggled option calls back into it, so the two agree whichever side changes first.
 * Confirming by button or by Return takes one path, which emits the request and leaves the dialog
 * open, while the close and cancel buttons reject it.
 */
#include "views/home/create_project_dialog.h"

#include "logic/project_list_rules.h"
#include "services/app/theme_manager.h"
#include "views/kit/busy_button.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// One of the two modes: its icon in a circle, its label and description. The selected one is
// tinted and framed in its colour.
class ModeOption : public QAbstractButton {
public:
    ModeOption(QString mode, QString description, Glyph icon, QWidget *parent)
        : QAbstractButton(parent), m_mode(std::move(mode)), m_description(std::move(description)), m_icon(icon)
    {
        // Set before the accessible name, which is read back from it.
        setText(projects::modeLabel(m_mode));
        setAccessibleName(text());
        setAccessibleDescription(m_description);
        setCheckable(true);
        // Exclusive among buttons of the same parent, so both options must share one: checking
        // either then unchecks the other.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(132);
        ui::repaintOnThemeChange(this);
    }
    const QString &mode() const { return m_mode; }
    QSize sizeHint() const override { return {200, 132}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Colours are fetched at each paint, so the repaint on a theme change is all that is
        // needed to follow it.
        const AnimeColorScheme s = ui::themeColors();
        const QColor tone = m_mode == projects::autoMode ? s.secondary : s.primary;
        const bool on = isChecked();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by a pixel because the pen is centred on the edge: the selected frame, 2 wide,
        // reaches 1 pixel outwards and would be cut off at the widget's border.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(on ? tone : QColor(255, 255, 255, 30), on ? 2 : 1));
        p.setBrush(on ? withAlphaF(tone, 0.15) : QColor(255, 255, 255, 10));
        p.drawRoundedRect(box, 16, 16);
        // The vertical layout hangs from this circle. At the minimum height of 132 the box runs
        // from 1 to 131, the circle from 15 to 59, the label from 67 to 89 and the description
        // from 91 to 111. Moving the circle moves both texts.
        const QRectF circle(box.center().x() - 22, box.top() + 14, 44, 44);
        if (on) {
            QLinearGradient g(circle.topLeft(), circle.bottomRight());
            g.setColorAt(0, tone);
            g.setColorAt(1, tone.darker(130));
            p.setBrush(g);
        } else {
            p.setBrush(QColor(255, 255, 255, 16));
        }
        p.setPen(Qt::NoPen);
        p.drawEllipse(circle);
        // Half of the 24 pixel icon is taken off each way to centre it. The pixel ratio keeps it
        // sharp on scaled displays.
        p.drawPixmap(QPointF(circle.center().x() - 12, circle.center().y() - 12),
                     glyphPixmap(m_icon, on ? QColor(Qt::white) : QColor(255, 255, 255, 110), 24, devicePixelRatioF()));
        QFont label = font();
        label.setPixelSize(15);
        label.setWeight(QFont::DemiBold);
        p.setFont(label);
        p.setPen(on ? tone : QColor(255, 255, 255, 130));
        p.drawText(QRectF(box.left(), circle.bottom() + 8, box.width(), 22), Qt::AlignCenter, text());
        QFont small = font();
        small.setPixelSize(12);
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, on ? 170 : 100));
        // The elision width equals the rectangle's, 6 pixels in from each side, so a long
        // description ends in an ellipsis instead of being clipped.
        p.drawText(QRectF(box.left() + 6, circle.bottom() + 32, box.width() - 12, 20), Qt::AlignCenter,
                   QFontMetrics(small).elidedText(m_description, Qt::ElideRight, int(box.width() - 12)));
    }

private:
    QString m_mode;
    QString m_description;
    Glyph m_icon;
};

} // namespace

// The name field and the button are made without a parent; adding them to the panel's layouts
// below gives them one.
CreateProjectDialog::CreateProjectDialog(QWidget *context)
    : OverlayDialog(context), m_name(new QLineEdit), m_create(new BusyButton(QStringLiteral("创建作品"))),
      m_mode(projects::manualMode)
{
    setObjectName(QStringLiteral("createProjectDialog"));
    setWindowTitle(QStringLiteral("创建新作品"));
    setPanelWidth(480);
    ui::setRole(panel(), QLatin1StringView("dialogPanel"), QLatin1StringView("create"));
    const AnimeColorScheme s = ui::themeColors();

    auto *header = new QHBoxLayout;
    auto *badge = glyphLabel(Glyph::plus, Qt::white, 22, this);
    badge->setObjectName(QStringLiteral("createBadge"));
    badge->setFixedSize(40, 40);
    ui::setRole(badge, QLatin1StringView("createBadge"));
    auto *title = new PlainLabel(QStringLiteral("创建新作品"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("createClose"));
    close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 150), 20));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(close->toolTip());
    ui::setRole(close, QLatin1StringView("iconButton"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(badge);
    header->addSpacing(8);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    panelLayout()->addLayout(header);
    panelLayout()->addSpacing(8);

    auto *nameLabel = new PlainLabel(QStringLiteral("作品名称"));
    ui::setRole(nameLabel, QLatin1StringView("heading"));
    nameLabel->setBuddy(m_name);
    m_name->setObjectName(QStringLiteral("projectNameField"));
    m_name->setAccessibleName(QStringLiteral("作品名称"));
    m_name->setPlaceholderText(QStringLiteral("例如：我的第一部动漫作品"));
    QAction *pencil =
        m_name->addAction(glyphIcon(Glyph::edit, QColor(255, 255, 255, 120), 18), QLineEdit::LeadingPosition);
    pencil->setText(QStringLiteral("作品名称"));
    pencil->setToolTip(pencil->text());
    panelLayout()->addWidget(nameLabel);
    panelLayout()->addWidget(m_name);
    panelLayout()->addSpacing(8);

    auto *modeLabel = new PlainLabel(QStringLiteral("创作模式"));
    ui::setRole(modeLabel, QLatin1StringView("heading"));
    panelLayout()->addWidget(modeLabel);
    auto *modes = new QHBoxLayout;
    modes->setSpacing(12);
    m_manual = new ModeOption(projects::manualMode, QStringLiteral("自由创作，精细控制每一帧"), Glyph::brush, this);
    m_manual->setObjectName(QStringLiteral("modeManual"));
    m_auto = new ModeOption(projects::autoMode, QStringLiteral("一句话生成完整视频"), Glyph::book, this);
    m_auto->setObjectName(QStringLiteral("modeAuto"));
    for (QAbstractButton *option : {m_manual, m_auto}) {
        modes->addWidget(option, 1);
        // A screen reader's toggle checks the option without a click.
        connect(option, &QAbstractButton::toggled, this, [this, option](bool on) {
            // A switch toggles both options, one off and one on. Only the one turned on reports
            // its mode.
            if (on)
                setMode(static_cast<ModeOption *>(option)->mode());
        });
    }
    panelLayout()->addLayout(modes);
    panelLayout()->addSpacing(12);
    Q_UNUSED(s)

    auto *footer = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("createCancel"));
    ui::setRole(cancel, QLatin1StringView("button"), QLatin1StringView("secondary"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_create->setObjectName(QStringLiteral("createConfirm"));
    ui::setRole(m_create, QLatin1StringView("button"), QLatin1StringView("primary"));
    // An empty name makes the press do nothing. The name and mode are read at the press, so the
    // latest choice is sent.
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (!m_name->text().isEmpty())
            Q_EMIT createRequested(m_name->text(), m_mode);
    });
    // Goes through the button's click rather than emitting directly: the same name check applies,
    // and a disabled button ignores Return too.
    connect(m_name, &QLineEdit::returnPressed, m_create, &QPushButton::click);
    // The stretch factors 1 and 2 give the confirm button about two thirds of the row.
    footer->addWidget(cancel, 1);
    footer->addWidget(m_create, 2);
    panelLayout()->addLayout(footer);
    // Comes last because it checks an option, which needs both of them made. It brings their state
    // in line with the initial manual mode.
    setMode(m_mode);
}

// Runs again from within itself when an option toggles, and stops there because setting an
// unchanged state emits nothing. From manual to auto, Qt refuses to uncheck the checked option of
// an exclusive pair, so the first call has no effect; checking the auto option then unchecks the
// manual one. Any mode other than auto selects the manual option.
void CreateProjectDialog::setMode(const QString &mode)
{
    m_mode = mode;
    m_manual->setChecked(mode != projects::autoMode);
    m_auto->setChecked(mode == projects::autoMode);
}

void CreateProjectDialog::open()
{
    OverlayDialog::open();
    // After the dialog took the focus for itself: typing goes into the name at once.
    m_name->setFocus();
}

} // namespace orv
