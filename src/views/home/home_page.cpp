#include "views/home/home_page.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/app/update_service.h"
#include "services/generation/api_config_manager.h"
#include "views/home/update_dialog.h"
#include "views/kit/icons.h"
#include "views/kit/painted_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace orv {

namespace {

// The round logo: a diagonal gradient of the theme's three colours with a white sparkle.
class LogoBadge : public QWidget {
public:
    explicit LogoBadge(int diameter) : m_diameter(diameter)
    {
        setFixedSize(diameter + 40, diameter + 40);
        ui::repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme s = ui::themeColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(20, 20, m_diameter, m_diameter);
        QRadialGradient glow(circle.center(), m_diameter / 2.0 + 20);
        QColor halo = s.primary;
        halo.setAlphaF(0.35);
        glow.setColorAt(0.7, halo);
        glow.setColorAt(1.0, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(rect());
        QLinearGradient fill(circle.topLeft(), circle.bottomRight());
        fill.setColorAt(0, s.primary);
        fill.setColorAt(0.5, s.secondary);
        fill.setColorAt(1, s.accent);
        p.setBrush(fill);
        p.drawEllipse(circle);
        const int icon = m_diameter / 2;
        p.drawPixmap(QPointF(circle.center().x() - icon / 2.0, circle.center().y() - icon / 2.0),
                     glyphPixmap(Glyph::sparkles, Qt::white, icon, devicePixelRatioF()));
    }

private:
    int m_diameter;
};

// The brand title in heavy type, filled with a gradient from white through primary to secondary.
class GradientTitle : public QWidget {
public:
    explicit GradientTitle(QString text) : m_text(std::move(text))
    {
        setObjectName(QStringLiteral("homeTitle"));
        QFont f = font();
        f.setPixelSize(42);
        f.setWeight(QFont::Black);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        setFont(f);
        ui::setPaintedText(this, m_text);
        ui::repaintOnThemeChange(this);
    }
    const QString &text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(m_text) + 8, fm.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme s = ui::themeColors();
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFontMetrics fm(font());
        const int w = fm.horizontalAdvance(m_text);
        const QRect box((width() - w) / 2, 0, w, height());
        QLinearGradient g(box.topLeft(), box.topRight());
        g.setColorAt(0, Qt::white);
        g.setColorAt(0.5, s.primary);
        g.setColorAt(1, s.secondary);
        p.setPen(QPen(QBrush(g), 1));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

HomePage::HomePage(AppContext &context, QWidget *parent) : GradientBackground(parent), m_context(context)
{
    setObjectName(QStringLiteral("homePage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 40, 24, 40);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new LogoBadge(120), 0, Qt::AlignHCenter);
    column->addSpacing(28);

    auto *title = new GradientTitle(QStringLiteral("OrvaneAI动漫制作"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto *subtitle = new PlainLabel(QStringLiteral("AI 驱动的动漫视频创作平台"));
    subtitle->setObjectName(QStringLiteral("homeSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    ui::setRole(subtitle, QLatin1StringView("subtitle"));
    column->addWidget(subtitle, 0, Qt::AlignHCenter);
    column->addStretch();
}

void HomePage::showEvent(QShowEvent *event)
{
    GradientBackground::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_context.log().info(QStringLiteral("OrvaneAI动漫制作 启动成功"));
    m_context.log().info(QStringLiteral("加载用户配置完成"));
    _checkApiConfig();
    QPointer<HomePage> self(this);
    startDetached([](QPointer<HomePage> self) -> QCoro::Task<> {
        co_await delay(timings().updateCheckDelay);
        ORV_GUARD(self);
        co_await self->_checkForUpdate();
    }(self));
}

void HomePage::_checkApiConfig()
{
    const ApiConfigManager &c = m_context.apiConfig();
    LogService &log = m_context.log();
    struct Role {
        bool configured;
        const char *ok;
        const char *missing;
        QString model;
    };
    const Role roles[] = {
        {c.hasLlmConfig(), "LLM API 已配置", "LLM API 未配置", c.llmModel()},
        {c.hasImageConfig(), "图片 API 已配置", "图片 API 未配置", c.imageModel()},
        {c.hasVideoConfig(), "视频 API 已配置", "视频 API 未配置", c.videoModel()},
    };
    for (const Role &role : roles) {
        if (role.configured)
            log.info(QString::fromUtf8(role.ok), QStringLiteral("模型: ") + role.model);
        else
            log.warn(QString::fromUtf8(role.missing));
    }
}

QCoro::Task<> HomePage::_checkForUpdate()
{
    QPointer<HomePage> self(this);
    try {
        std::optional<AppVersion> version = co_await m_context.updates().checkForUpdate();
        ORV_GUARD(self);
        if (version)
            co_await _showUpdateDialog(std::move(*version));
    } catch (...) {
        console::print(QStringLiteral("检查更新失败: ") + errorText(std::current_exception()));
    }
    if (self)
        Q_EMIT self->updateCheckFinished();
}

QCoro::Task<> HomePage::_showUpdateDialog(AppVersion version)
{
    QPointer<HomePage> self(this);
    // Over whatever page is on top by now: the dialog covers the whole window.
    QPointer<UpdateDialog> dialog = new UpdateDialog(window(), version);
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), &QObject::deleteLater);
    const int answer = co_await awaitDialog(dialog.data());
    if (answer != QDialog::Accepted)
        co_return;
    ORV_GUARD(self);
    QPointer<UpdateProgressDialog> progress = new UpdateProgressDialog(window());
    progress->open();
    QString failure;
    try {
        co_await m_context.updates().downloadAndInstall(version);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (progress)
        progress->deleteLater();
    ORV_GUARD(self);
    if (failure.isEmpty())
        Toast::show(self, QStringLiteral("更新已下载，请按照提示完成安装"), ToastColor::primary,
                    std::chrono::seconds(5));
    else
        Toast::show(self, QStringLiteral("更新失败: ") + failure, ToastColor::red, std::chrono::seconds(5));
}

void HomePage::paintEvent(QPaintEvent *event)
{
    GradientBackground::paintEvent(event);
    const AnimeColorScheme s = m_context.theme().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto glow = [&p](QPointF centre, qreal radius, QColor colour, qreal alpha) {
        QRadialGradient g(centre, radius);
        colour.setAlphaF(alpha);
        g.setColorAt(0, colour);
        colour.setAlphaF(0);
        g.setColorAt(1, colour);
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    };
    // A 400 circle over the top right edges by 100, a 500 circle over the bottom left by 150.
    glow(QPointF(width() + 100 - 200, -100 + 200), 200, s.secondary, 0.15);
    glow(QPointF(-150 + 250, height() + 150 - 250), 250, s.primary, 0.10);
}

} // namespace orv
