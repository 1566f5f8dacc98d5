#pragma once

#include "models/material_record.h"
#include "services/media/picture_source.h"
#include "views/kit/overlay_dialog.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedWidget;

namespace orv {

class AppContext;
class CardGrid;

// Picks one stored material (character, scene or prop) as the video space's start image. It reads
// the three stored lists through the materials library once when it opens, each on its own, and
// never writes one. A click on a material hands its whole record to onSelected and closes the
// dialog; any other way of closing it hands nothing.
class MaterialPickerDialog : public OverlayDialog {
    Q_OBJECT
public:
    MaterialPickerDialog(QWidget *context, AppContext &app, std::function<void(const MaterialRecord &)> onSelected);

    // The records on one tab (0 characters of every style, 1 scenes, 2 props).
    const QList<MaterialRecord> &materialsOn(int tab) const { return m_lists[tab]; }
    CardGrid *gridOn(int tab) const { return m_grids[tab]; }
    void setCurrentTab(int tab);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitPanel();
    void _loadMaterials(AppContext &app);
    QWidget *_buildMaterialGrid(int tab, const QString &kindWord);
    void choose(const MaterialRecord &record);

    PictureSource m_pictures;
    std::function<void(const MaterialRecord &)> m_onSelected;
    QList<MaterialRecord> m_lists[3];
    CardGrid *m_grids[3] = {};
    QList<QAbstractButton *> m_tabs;
    QStackedWidget *m_pages = nullptr;
    bool m_chosen = false;
};

// Opens the picker over the context's window and waits: the chosen record, or none.
QCoro::Task<std::optional<MaterialRecord>> pickMaterial(QWidget *context, AppContext &app);

} // namespace orv
