#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;
class QPushButton;

namespace orv {

class AppContext;
class GlyphLabel;

// The six colour themes as cards. Tapping a card applies and stores its theme at once (a preview
// that survives a restart); "保存风格" only marks the previewed theme as the saved one here.
class StyleSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit StyleSettingsPanel(AppContext &app, QWidget *parent = nullptr);

    QString previewThemeId() const { return _previewThemeId; }
    QString savedThemeId() const { return _savedThemeId; }

private:
    void _loadTheme();
    void render();
    void _selectThemePreview(const QString &id);
    void _saveTheme();

    AppContext &m_app;
    QString _previewThemeId = QStringLiteral("default");
    QString _savedThemeId = QStringLiteral("default");

    GlyphLabel *m_icon = nullptr;
    QPushButton *m_save = nullptr;
    QList<QAbstractButton *> m_cards;
};

} // namespace orv
