#pragma once

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;

namespace orv {

class AppContext;
class BoundSettings;
class BusyButton;

// The save folders and auto-save switches for generated images and videos. Switches and folders
// are a working copy; only "保存设置" stores them, one key after the other (a key that could not be
// read only once the user changed it).
class SaveSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SaveSettingsPanel(AppContext &app, QWidget *parent = nullptr);

private:
    enum class Kind { image, video };

    void _loadSettings();
    void render();
    QWidget *_buildSavePathCard(Kind kind);
    QCoro::Task<> _selectSavePath(Kind kind);
    QCoro::Task<> _saveSettings();

    AppContext &m_app;
    QString _imageSavePath;
    QString _videoSavePath;
    bool _autoSaveImages = false;
    bool _autoSaveVideos = false;
    bool m_choosing = false;
    // The four keys over the working copy above.
    BoundSettings *m_settings = nullptr;

    QAbstractButton *m_imageSwitch = nullptr;
    QAbstractButton *m_videoSwitch = nullptr;
    QAbstractButton *m_imageFolder = nullptr;
    QAbstractButton *m_videoFolder = nullptr;
    BusyButton *m_save = nullptr;
};

} // namespace orv
