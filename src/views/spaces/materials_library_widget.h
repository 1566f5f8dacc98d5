#pragma once

#include "models/material_record.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace orv {

class AppContext;
class CardGrid;
class MaterialCard;
class MaterialGridPanel;

// The gallery's materials page: character materials by art style, scene and prop materials, each
// with add, delete, copy-name and register-as-character. The lists are the page's working copy:
// they reach the store only through "保存", a deletion or an upload.
class MaterialsLibraryWidget : public QWidget {
    Q_OBJECT
public:
    enum class Kind { character, scene, prop };
    // A material as the page holds it: its record and an identity of its own, so that deleting
    // or registering acts on that very entry even when another one is equal to it.
    struct Material {
        quint64 uid = 0;
        MaterialRecord record;
    };

    explicit MaterialsLibraryWidget(AppContext &app, QWidget *parent = nullptr);

    int selectedStyleIndex() const { return _selectedStyleIndex; }
    int currentTab() const;
    void setCurrentTab(int index);
    // The selected style's character materials, the scene and the prop materials.
    QList<Material> materialsOf(Kind kind) const;

private:
    struct StyleList {
        QString styleId;
        QList<Material> materials;
    };

    // What one save did: for each key (character, scene, prop) empty when written, else why not.
    struct SaveReport {
        std::array<QString, 3> failures;
        bool complete() const;
        QString failureText() const;
    };
    // Where a deleted material was, so that a refused write can put it back.
    struct Place {
        int key = -1;
        QString styleId;
        qsizetype index = 0;
    };

    void _loadMaterials();
    // Writes every list on its own; `announce` shows the outcome (the save buttons do).
    QCoro::Task<SaveReport> _saveMaterials(bool announce);
    QWidget *buildTabBar();
    QWidget *_buildCharacterTab();
    QWidget *buildStylePanel();
    void render();
    void renderStyles();
    void renderGrid(MaterialGridPanel *panel, const QList<Material> &materials);

    QCoro::Task<> _showAddMaterialDialog(Kind kind);
    QCoro::Task<> _showAddStyleDialog();
    QCoro::Task<> _deleteMaterial(quint64 uid);
    QCoro::Task<> _uploadMaterial(quint64 uid);
    void copyName(const MaterialRecord &record);
    void applyRegistration(const QString &path, const QString &nameAtUpload, const QString &id, const QString &name);

    Material *find(quint64 uid);
    // The key whose list holds that material, or -1.
    int keyOf(quint64 uid) const;
    void restore(const Place &place, Material material);
    QList<Material> *selectedCharacterList(bool create);
    QString selectedStyleId() const;
    Material make(MaterialRecord record);

    AppContext &m_app;
    int _selectedStyleIndex = 0;
    QList<StyleList> _characterMaterials;
    QList<Material> _sceneMaterials;
    QList<Material> _propMaterials;
    // Whether each key (character, scene, prop) may be written: one that could not be read only
    // once its stored value has been kept aside.
    std::array<bool, 3> m_writable{true, true, true};
    quint64 m_nextUid = 1;

    QList<QAbstractButton *> m_tabs;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_styleList = nullptr;
    QVBoxLayout *m_styleRows = nullptr;
    int m_styleRowsFor = -1;
    std::array<MaterialGridPanel *, 3> m_panels{};
};

} // namespace orv
