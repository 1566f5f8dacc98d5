#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;

namespace orv {

class AccentButton;
class TemplateChoice;

// The header of a panel that makes a list from the workspace script: its title, the template
// choice, any extra controls, the notice "请先生成剧本" while there is no script, and the generate
// button "根据剧本生成", enabled only with a script and while nothing is generated.
class GenerationHeader : public QWidget {
    Q_OBJECT
public:
    // `generateColor` is asked again at every theme change.
    GenerationHeader(QWidget *title, TemplateChoice *templates, std::function<QColor()> generateColor,
                     QWidget *parent = nullptr);
    // Adds a control after the template choice.
    void addExtra(QWidget *widget);
    // A tap on the disabled button while there is no script reports noScriptTapped.
    void setTapWhenDisabled(bool tap);
    void setState(bool scriptPresent, bool generating);
    AccentButton *generateButton() const { return m_generate; }
    QWidget *noScriptChip() const { return m_chip; }

Q_SIGNALS:
    void generateRequested();
    void noScriptTapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One row while both halves fit, else the generate half on a line of its own below.
    void arrange();

    QBoxLayout *m_outer;
    QWidget *m_left;
    QWidget *m_right;
    QHBoxLayout *m_row;
    int m_extras = 0;
    QWidget *m_chip;
    AccentButton *m_generate;
    QWidget *m_tapArea;
    bool m_tap = false;
    bool m_scriptPresent = false;
};

} // namespace orv
