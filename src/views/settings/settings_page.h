#pragma once

#include "views/kit/gradient_background.h"
#include "views/kit/icons.h"

#include <QColor>
#include <QList>
#include <QPointer>

class QAbstractButton;
class QVBoxLayout;

namespace orv {

class AppContext;

// The settings: a menu of four entries on the left and the selected entry's panel beside it. Only
// the shown panel exists; selecting another entry makes its panel afresh, so it loads its settings
// again and whatever the closed one held unsaved is gone. The page itself stores nothing.
class SettingsPage : public GradientBackground {
    Q_OBJECT
public:
    struct MenuItem {
        Glyph icon;
        QString title;
        QString subtitle;
        QColor color;
    };

    explicit SettingsPage(AppContext &app, QWidget *parent = nullptr);

    int selectedIndex() const { return m_selected; }
    QWidget *panel() const { return m_panel; }
    const QList<MenuItem> &menuItems() const { return m_items; }

    // Taps an entry: logs it, and shows its panel unless it is already shown.
    void select(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The panel of one entry, new.
    QWidget *_buildContent(int index);
    void showPanel();
    void markSelected();

    AppContext &m_app;
    // Colours are those of the theme when the page opened, also while a theme is previewed.
    const QList<MenuItem> m_items;
    QList<QAbstractButton *> m_entries;
    QVBoxLayout *m_content;
    QPointer<QWidget> m_panel;
    int m_selected = 0;
};

} // namespace orv
