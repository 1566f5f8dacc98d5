/*
 * Shows a short modal message that closes by itself. Showing the dialog starts a timer, the timer
 * starts a fade, and the end of the fade calls done(), which lets the waiting showNoScriptNotice()
 * go on. The box has no opacity of its own: it reads the dialog's at every paint, so each
 * animation step stores the value and asks the box to repaint.
 */
#include "views/workspace/no_script_notice.h"

#include "platform/timings.h"
#include "views/kit/icons.h"
#include "views/kit/painted_text.h"
#include "views/kit/theme_styler.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// The notice's box, painted at the dialog's opacity (no graphics effect inside a page's fade).
class NoticeBox : public QWidget {
public:
    explicit NoticeBox(const NoScriptNotice *notice) : m_notice(notice)
    {
        setObjectName(u"noScriptNoticeBox"_s);
        ui::setPaintedText(this, u"请先生成剧本"_s);
        setFixedSize(260, 72);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_notice->opacity());
        // Inset by 4, the box is 252 by 64 and ends at 68; its shadow, moved down by 3, ends at 71
        // and so still fits the height of 72.
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(box.translated(0, 3), 16, 16);
        const QColor fill = ui::themeColors().cardBg;
        QColor rim = ui::statusColors().warning;
        rim.setAlphaF(0.3);
        p.setPen(QPen(rim, 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 16, 16);
        const QString text = u"请先生成剧本"_s;
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text);
        const int glyph = 22;
        // Centres glyph, gap and text as one group: for a text 90 wide, left is 130 - (22 + 10 +
        // 90) / 2 = 69 and the text starts at 101.
        const int left = int(box.center().x()) - (glyph + 10 + textWidth) / 2;
        p.drawPixmap(left, int(box.center().y()) - glyph / 2,
                     glyphPixmap(Glyph::info, ui::statusColors().warning, glyph, devicePixelRatioF()));
        p.setPen(Qt::white);
        p.drawText(QRect(left + glyph + 10, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

private:
    const NoScriptNotice *m_notice;
};

} // namespace

NoScriptNotice::NoScriptNotice(QWidget *context) : OverlayDialog(context, QColor(0, 0, 0, 0))
{
    setObjectName(u"noScriptNotice"_s);
    setWindowTitle(u"请先生成剧本"_s);
    setBarrierDismissible(false);
    // NoticeBox paints its own ground, rim and shadow, so the panel adds neither a background nor
    // margins.
    setPanelBackground(false);
    panelLayout()->setContentsMargins(0, 0, 0, 0);
    m_box = new NoticeBox(this);
    panelLayout()->addWidget(m_box);
}

void NoScriptNotice::showEvent(QShowEvent *event)
{
    OverlayDialog::showEvent(event);
    // With the notice as context, the timer's call is dropped if the notice is destroyed first.
    QTimer::singleShot(timings().noScriptNotice, this, [this] { fadeOut(); });
}

void NoScriptNotice::fadeOut()
{
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(int(timings().noScriptNoticeFade.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The value is stored before the repaint is asked for, since the box fetches it through
    // opacity() while painting.
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        m_box->update();
    });
    connect(fade, &QAbstractAnimation::finished, this, [this] { done(QDialog::Accepted); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<> showNoScriptNotice(QWidget *context)
{
    // The pointer turns null if the notice is destroyed during the wait, and then there is nothing
    // left to delete.
    QPointer<NoScriptNotice> notice = new NoScriptNotice(context);
    co_await awaitDialog(notice.data());
    if (notice)
        notice->deleteLater();
}

} // namespace orv
