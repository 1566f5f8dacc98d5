#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orv {

class Preferences;

// What the application asks of the desktop around it. Tests give their context a fake.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Where what the desktop remembers from run to run is kept (the choosers' last folders); the
    // context hands its preferences over as soon as they exist.
    virtual void rememberIn(Preferences &prefs);

    // Opens a file or web address in its default application.
    virtual bool openUrl(const QUrl &url);
    // Shows a file selected in the system's file manager (its folder where that is all one can do).
    // Whether it was shown comes back once known, without holding the event loop meanwhile: a
    // file manager that has to start first, or never answers, takes seconds.
    virtual QCoro::Task<bool> showInFolder(QString path);

    // Non-blocking choosers; an empty result means the user cancelled.
    virtual QCoro::Task<QStringList> chooseImageFiles(QString title, bool multiple);
    virtual QCoro::Task<QString> chooseFolder(QString title);

    virtual void setClipboardText(const QString &text);
    virtual QString clipboardText();
    virtual void setClipboardImage(const QImage &image);
};

} // namespace orv
