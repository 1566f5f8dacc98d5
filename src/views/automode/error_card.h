#pragma once

#include "views/kit/tinted_box.h"

namespace orv {

class PlainLabel;

// The red card of a project's failure: an error icon and the message in light red, wrapped.
class ErrorCard : public TintedBox {
    Q_OBJECT
public:
    explicit ErrorCard(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    // The message as shown (cut to a label's bound).
    QString message() const;

private:
    PlainLabel *m_text;
    QString m_message;
};

} // namespace orv
