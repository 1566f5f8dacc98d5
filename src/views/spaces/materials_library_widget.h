#pragma once

#include "services/media/materials_library.h"
#include "views/kit/refresh_coalescer.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <array>

class QAbstractButton;
class QStackedWidget;

namespace orv {

class AppContext;
class MaterialGridPanel;
class StylePanel;

// The gallery's materials page: character materials by art style, scene and prop materials, each
// with add, delete, copy-name and register-as-character. It shows the materials library's copy
// of the lists and asks it for the work; what it did not save is dropped when it closes.
class MaterialsLibraryWidget : public QWidget {
    Q_OBJECT
public:
    using Kind = MaterialsLibrary::Kind;
    using Material = MaterialsLibrary::Material;

    explicit MaterialsLibraryWidget(AppContext &app, QWidget *parent = nullptr);
    ~MaterialsLibraryWidget() override;

    int selectedStyleIndex() const { return _selectedStyleIndex; }
    int currentTab() const;
    void setCurrentTab(int index);
    // The selected style's character materials, the scene and the prop materials.
    QList<Material> materialsOf(Kind kind) const;

private:
    QWidget *buildTabBar();
    QWidget *_buildCharacterTab();
    void render();
    void renderGrid(MaterialGridPanel *panel, const QList<Material> &materials);
    void chooseStyle(int index);

    QCoro::Task<> _showAddMaterialDialog(Kind kind);
    QCoro::Task<> _showAddStyleDialog();
    QCoro::Task<> _deleteMaterial(quint64 uid);
    void copyName(const MaterialRecord &record);
    QString selectedStyleId() const;

    AppContext &m_app;
    MaterialsLibrary &m_library;
    RefreshCoalescer m_refresh;
    int _selectedStyleIndex = 0;

    QList<QAbstractButton *> m_tabs;
    QStackedWidget *m_pages = nullptr;
    StylePanel *m_stylePanel = nullptr;
    std::array<MaterialGridPanel *, 3> m_panels{};
};

} // namespace orv
