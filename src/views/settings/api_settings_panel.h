#pragma once

#include "services/generation/api_config.h"

#include <QBrush>
#include <QCoroTask>
#include <QIcon>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace orv {

class AppContext;
class BusyButton;
class PlainLabel;

// Provider, key, base address and model of the three service roles. The panel edits a working
// copy loaded when it is made; "保存配置" checks and stores it and sets the provider manager up
// again. A provider change is stored at once.
class ApiSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ApiSettingsPanel(AppContext &app, QWidget *parent = nullptr);

    // The models offered for a role, in display order.
    static QStringList modelsOf(ApiRole role);

    // Sets the provider manager up from these roles, each on its own, with the panel's lines.
    static void updateApiManager(AppContext &app, const RoleConfig (&roles)[3]);

private:
    struct RoleView {
        QString provider;
        // As loaded, for a tab whose widgets are made later.
        QString loadedKey;
        QString loadedBaseUrl;
        QString model;
        QString search;
        bool showKey = false;
        QComboBox *providers = nullptr;
        QLineEdit *key = nullptr;
        QToolButton *eye = nullptr;
        QLineEdit *baseUrl = nullptr;
        QLineEdit *searchField = nullptr;
        QListWidget *models = nullptr;
        PlainLabel *current = nullptr;
        // Made once: the marks of the chosen provider (role colour) and model (primary colour).
        QIcon chosenProvider;
        QIcon chosenModel;
        QBrush chosenModelTint;
    };

    QWidget *_buildRolePanel(ApiRole role);
    // The hidden tabs are made after the first frame, or at once when something needs them.
    void ensureBuilt(ApiRole role);
    void ensureAllBuilt();
    void _loadAllConfigs();
    void _onProviderChanged(ApiRole role, const QString &id);
    QCoro::Task<> _saveConfig();
    void render();
    // Each part of a role is drawn again only when what it shows changed.
    void renderRole(ApiRole role);
    void renderProviders(ApiRole role);
    void renderKey(ApiRole role);
    void renderModels(ApiRole role);
    void filterModels(ApiRole role);
    RoleView &view(ApiRole role) { return m_roles[int(role)]; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppContext &m_app;
    QIcon m_notChosen;
    RoleView m_roles[3];
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    BusyButton *m_save;
};

} // namespace orv
