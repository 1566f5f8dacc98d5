#pragma once

#include "views/kit/icons.h"
#include "views/kit/overlay_dialog.h"

#include <QLatin1StringView>

#include <optional>

class QPushButton;

namespace orv {

class PlainLabel;

// How the question looks: the confirming button's role variant ("destructive", "primary",
// "accent", "accentFilled"), an optional glyph before the title, drawn in that button's colour, and
// the card's variant of the dialogPanel role (a page with a look of its own).
struct ConfirmOptions {
    QLatin1StringView variant = QLatin1StringView("destructive");
    std::optional<Glyph> icon;
    QLatin1StringView panel = {};
};

// "Are you sure?" before an action: a title, a message, "取消" and a confirming button.
class ConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    ConfirmDialog(QWidget *context, const QString &title, const QString &message, const QString &confirmText,
                  ConfirmOptions options = {});

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    PlainLabel *m_title;
    PlainLabel *m_message;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

// Asks and waits for the answer without a nested event loop; true when confirmed. Closing the
// dialog any other way (barrier, Escape, its window going) counts as "取消".
QCoro::Task<bool> confirm(QWidget *context, QString title, QString message, QString confirmText,
                          ConfirmOptions options = {});

} // namespace orv
