#include "views/automode/error_card.h"

#include "views/kit/icons.h"
#include "views/kit/tinted_text.h"

#include <QHBoxLayout>
#include <QLabel>

namespace orv {

ErrorCard::ErrorCard(QWidget *parent) : TintedBox(QColor(0xFFF44336), parent)
{
    setObjectName(QStringLiteral("errorCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(glyphPixmap(Glyph::error, QColor(0xFFF44336), 22, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new TintedText(QString(), QColor(0xFFEF9A9A));
    m_text->setObjectName(QStringLiteral("errorCardText"));
    row->addWidget(m_text, 1);
}

void ErrorCard::setMessage(const QString &message)
{
    m_text->setText(message);
}

QString ErrorCard::message() const
{
    return m_text->text();
}

} // namespace orv
