#include "views/automode/error_card.h"

#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QLabel>

namespace orv {

ErrorCard::ErrorCard(QWidget *parent) : TintedBox(ui::statusColors().failure, parent)
{
    setObjectName(QStringLiteral("errorCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(glyphPixmap(Glyph::error, ui::statusColors().failure, 22, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    // Selectable, so that a user can copy the failure to report it.
    m_text = new PlainLabel;
    m_text->setObjectName(QStringLiteral("errorCardText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::setRole(m_text, QLatin1StringView("errorText"), QLatin1StringView("light"));
    row->addWidget(m_text, 1);
}

void ErrorCard::setMessage(const QString &message)
{
    // Compared with what was given, not with the cut text the label holds.
    if (message == m_message)
        return;
    m_message = message;
    m_text->setText(message);
}

QString ErrorCard::message() const
{
    return m_text->text();
}

} // namespace orv
