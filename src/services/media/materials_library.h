#pragma once

#include "models/material_record.h"
#include "models/notice.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <initializer_list>

namespace orv {

class ApiConfigManager;
class LogService;
class Preferences;

// The materials library: character materials by art style id, scene and prop materials, kept in
// "character_materials", "scene_materials" and "prop_materials", and their registrations as
// characters of the video service. The open page works on a copy of the stored lists: an addition
// reaches the store with the next save (the page's "保存", a deletion or a registration), and what
// is not saved when the page closes is dropped. Registrations outlive the page: each is kept by
// its material's identity, its answer lands on that material whether a page is open or not, and
// the quit waits for it until it is stored.
class MaterialsLibrary : public QObject {
    Q_OBJECT
public:
    enum class Kind { character, scene, prop };
    // A material and an identity of its own, so that a deletion or a registration acts on that
    // very entry even where another one is equal to it.
    struct Material {
        quint64 uid = 0;
        MaterialRecord record;
    };
    // What one save did: for each list (character, scene, prop) empty when written or not asked
    // for, else why it was not.
    struct SaveReport {
        std::array<QString, 3> failures;
        bool complete() const;
        QString failureText() const;
    };

    MaterialsLibrary(Preferences &prefs, LogService &log, ApiConfigManager &api, QObject *parent = nullptr);

    // A page opens: the three lists are read afresh, each on its own; one that cannot be read is
    // kept aside and is written again only once that copy is there. A page closes: what it did
    // not save is dropped. Materials that are being registered keep their place and identity.
    void open();
    void close();

    // The character materials of one style, or the scene or prop materials.
    QList<Material> materials(Kind kind, const QString &styleId = {}) const;
    const Material *find(quint64 uid) const;
    // Appends a new material (to the style's list, made when it has none); saves nothing.
    void add(Kind kind, const QString &styleId, MaterialRecord record);
    // Writes each list on its own; `announce` tells the outcome as a notice (the save buttons).
    QCoro::Task<SaveReport> save(bool announce);
    // Removes that very material and saves; a refused write of its list puts it back where it was.
    QCoro::Task<> remove(quint64 uid);
    // Registers the material as a character of the video service: its file becomes a short clip,
    // uploaded and registered; the answered id and "@" name are stored on it.
    QCoro::Task<> upload(quint64 uid);
    // Shown as uploading: a material of the same upload key is being registered.
    bool isUploading(const MaterialRecord &record) const;
    int uploadsUnderWay() const { return int(m_uploading.size()); }

    // The list as stored now (for the material picker), every style's characters one after
    // another; one that cannot be read gives nothing and its failure's text in `failure`, and is
    // kept aside.
    QList<MaterialRecord> stored(Kind kind, QString *failure = nullptr);

Q_SIGNALS:
    void changed();
    // An outcome for the page that is open; the log has it anyway.
    void notice(const Notice &notice);

private:
    // One style's characters (a scene or prop list is the one group without a style).
    struct Group {
        QString styleId;
        QList<Material> materials;
    };
    using Groups = QList<Group>;
    struct Place {
        int list = -1;
        QString styleId;
        qsizetype index = 0;
    };
    struct Read {
        std::optional<QList<StyleMaterials>> groups; // none: nothing stored
        QString failure;
        bool keptAside = false;
    };

    Read read(int list);
    QCoro::Task<SaveReport> save(std::array<bool, 3> lists, bool announce);
    // Puts a list in place of the copy's, carrying over the materials under registration.
    void replace(int list, Groups groups);
    Material *findIn(quint64 uid, Place *place = nullptr);
    void insert(const Place &place, Material material);
    // The identities of `known` where the list read is one of them, else new ones.
    Groups withIdentities(const QList<StyleMaterials> &groups, std::initializer_list<const Groups *> known);
    Group *groupOf(int list, const QString &styleId, bool create);

    Preferences &m_prefs;
    LogService &m_log;
    ApiConfigManager &m_api;
    // The page's copy, each list as it was last read or written, and as its latest write has it
    // (what a read gives while that write is on its way).
    std::array<Groups, 3> m_lists;
    std::array<Groups, 3> m_stored;
    std::array<Groups, 3> m_writing;
    // Whether each list may be written: one that could not be read only once its stored value
    // has been kept aside.
    std::array<bool, 3> m_writable{true, true, true};
    int m_openPages = 0;
    quint64 m_nextUid = 1;
    // Materials under registration, by identity, with their upload key.
    QHash<quint64, QString> m_uploading;
};

} // namespace orv
