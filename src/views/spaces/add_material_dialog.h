#pragma once

#include "services/media/materials_library.h"
#include "views/kit/overlay_dialog.h"

#include <QCoroTask>

class QComboBox;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace orv {

class AppContext;
class ImageView;

// "添加素材": a style for character materials, a name and an image file. It accepts only with a
// name and an image.
class AddMaterialDialog : public OverlayDialog {
public:
    AddMaterialDialog(QWidget *context, AppContext &app, MaterialsLibrary::Kind kind, int styleIndex);

    QString name() const;
    QString path() const { return m_path; }
    // The chosen style's index; -1 but for character materials.
    int styleIndex() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> chooseImage();

    AppContext &m_app;
    QComboBox *m_styles = nullptr;
    QLineEdit *m_name;
    QStackedWidget *m_area;
    ImageView *m_preview;
    QToolButton *m_change;
    QString m_path;
};

} // namespace orv
