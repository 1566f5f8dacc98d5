#pragma once

#include "models/auto_mode_project.h"
#include "platform/folded_save.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orv {

class ApiConfigManager;
class ApiService;
class Box;
class BoxStore;
class BoundedPool;
class HeavyTaskRunner;
class HttpClient;
class Preferences;
struct VideoDetailResponse;
template <class T> struct Setting;

using ProjectPtr = std::shared_ptr<AutoModeProject>;

// The auto mode's controller: every auto-mode project in memory and in the box
// "lumora_auto_mode_v2", the step machine, the language-model steps, the image and video batches
// and the final merge. Emits changed() after every change.
class AutoModeProvider : public QObject {
    Q_OBJECT
public:
    // The content of the first prompt template of a category ("script", "character", "storyboard",
    // "image", "video"), or none when the category holds none.
    using TemplateLookup = std::function<std::optional<QString>(const QString &category)>;

    AutoModeProvider(BoxStore &boxes, Preferences &preferences, ApiConfigManager &config, HttpClient &http,
                     HeavyTaskRunner &heavy, TemplateLookup templates, QObject *parent = nullptr);
    ~AutoModeProvider() override;

    static constexpr const char *boxName = "lumora_auto_mode_v2";
    // Stored records that could not be read whole, kept as they were under
    // "<store key>_unreadable_<epoch ms>", out of the way of every version that reads the projects.
    static constexpr const char *unreadableBoxName = "lumora_auto_mode_v2_unreadable";
    // Where character pictures go while the image auto-save is off.
    static QString characterFolder();

    // Store and projects.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }
    QCoro::Task<> initializeProject(QString projectId);
    QCoro::Task<QString> createNewProject(QString title);
    QCoro::Task<> deleteProject(QString projectId);
    QCoro::Task<> forceClearAllData();
    void resetProject(const QString &projectId);
    ProjectPtr getProjectById(const QString &projectId) const;
    // Every project in memory, in order, as of this call.
    QList<QPair<QString, ProjectPtr>> allProjects() const;
    std::optional<QString> currentProjectId() const { return m_currentProjectId; }
    ProjectPtr currentProject() const;
    QCoro::Task<> saveImmediately(QString projectId);
    QCoro::Task<> saveAllProjects();

    // Step machine: a continue word moves on, any other text redoes the current step.
    QCoro::Task<> processInput(QString projectId, QString text);
    // Redoes the current step's work from what is stored (no new text): a way out after a failed
    // character, storyboard, batch or merge step.
    QCoro::Task<> retryStep(QString projectId);
    static bool isContinueWord(const QString &text);

    // Shots and characters. A regeneration given `prompt` stores it as the shot's first: the
    // prompt the user sees is the one drawn. A call made while the same one runs does nothing.
    QCoro::Task<> regenerateImage(QString projectId, int position, std::optional<QString> prompt = std::nullopt);
    QCoro::Task<> updateScenePrompt(QString projectId, int position, QString text);
    QCoro::Task<> generateCharacterImage(QString projectId, int position);
    QCoro::Task<> regenerateVideo(QString projectId, int position, std::optional<QString> prompt = std::nullopt);

    // The paid calls a user presses for: a character's picture, a shot's picture, a shot's video job.
    enum class PaidCall { characterImage, shotImage, shotVideo };
    // Whether that call runs for the record at `position` of the project: from its start until
    // its answer has landed or it failed (a video job: until the job's id is stored). Views show
    // it, whenever they were made; changed() follows every change.
    bool isCalling(const QString &projectId, PaidCall call, int position) const;

    bool stopFlag(const QString &projectId) const { return m_stopFlags.value(projectId, false); }
    // The quit has begun: no shot sends a request any more; the answers under way are still stored,
    // and the quit waits for them (each request is store work until its answer is stored).
    void beginQuit() { m_quitting = true; }
    // Saves still being written (a closing screen starts one without waiting for it).
    int savesInFlight() const { return m_savesInFlight; }

Q_SIGNALS:
    void changed();
    // An image batch is about to draw: screens let their decoded images go.
    void imageBatchStarting(const QString &projectId);

private:
    int m_savesInFlight = 0;
    // Paid calls under way (isCalling), each held by its call's CallMark.
    struct CallKey {
        QString projectId;
        PaidCall call;
        int position;
        bool operator==(const CallKey &) const = default;
    };
    friend size_t qHash(const CallKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.projectId, int(key.call), key.position);
    }
    struct CallEntry {
        quint64 serial = 0;
        // A video call's job token: the job's stored id ends the call's mark.
        quint64 videoToken = 0;
    };
    // Marks its call from its making to its end; taken() is false when the same call runs (the
    // mark then holds nothing).
    class CallMark {
    public:
        CallMark(AutoModeProvider &provider, CallKey key);
        ~CallMark();
        CallMark(const CallMark &) = delete;
        CallMark &operator=(const CallMark &) = delete;
        bool taken() const { return m_serial != 0; }
        void followVideoJob(quint64 token);

    private:
        QPointer<AutoModeProvider> m_provider;
        CallKey m_key;
        quint64 m_serial = 0;
    };
    void endCall(const CallKey &key, quint64 serial);
    // The shot's new job has its id: the video call that bought it is no longer in flight.
    void videoJobStored(const ProjectPtr &project, int position, quint64 token);
    QHash<CallKey, CallEntry> m_calls;
    quint64 m_callSerial = 0;
    // Store (auto_mode_provider.cpp).
    QCoro::Task<> purgeCorruptedKeys();
    QCoro::Task<> loadAllProjects();
    void markDirty(const QString &projectId);
    QCoro::Task<> saveToDisk(QString projectId);
    QCoro::Task<> performSave(QString projectId);
    QCoro::Task<> saveLastActiveProject(QString projectId);
    void safeNotifyListeners();
    // Keys saved in the settings: a project's failure that asked for them no longer holds.
    void dropSettledSetupFailures();
    bool isLive(const ProjectPtr &project) const;
    void replaceScenes(const ProjectPtr &project, QList<SceneModel> scenes);
    // A record read with items left out: its stored text is kept aside (once per text) before
    // anything writes over it. The copy is tried at once; while it has not landed, every write of
    // the project tries it first and fails with the reason (landAsideCopy throws).
    QCoro::Task<> keepAsideUnreadable(QString bareId, QString storeKey, QByteArray text);
    QCoro::Task<> landAsideCopy(QString bareId);
    QCoro::Task<Box *> asideBox();

    // Step machine and merge (auto_mode_step_machine.cpp, auto_mode_merge.cpp).
    QCoro::Task<> runGuarded(QString projectId, std::function<QCoro::Task<>()> work);
    QCoro::Task<> moveToNextStep(QString projectId);
    QCoro::Task<> processModification(QString projectId, QString text);
    QCoro::Task<> finalizeVideo(QString projectId);
    // Where the final video lands: the video save folder, else the documents folder.
    QString finalVideoFolder() const;

    // Language-model steps (auto_mode_llm_steps.cpp).
    QCoro::Task<> generateScript(QString projectId, QString idea);
    QCoro::Task<> generateCharacters(QString projectId, std::optional<QString> modification);
    QCoro::Task<> generateLayout(QString projectId, std::optional<QString> modification);
    QString systemText(const QString &category, const QString &instruction) const;

    // Shot batches and single regenerations (auto_mode_batch.cpp): the image and the video kind
    // differ only in what their ShotKind (auto_mode_batch.h) holds.
    struct ShotKind;
    struct ShotBatch;
    struct ShotSettings;
    struct ShotRequest {
        QString prompt;
        std::optional<QStringList> references;
    };
    // Queues the shots at `positions` and runs them through a pool of two; a server error stops
    // the shots not yet begun. Saves when every shot went well, else throws what failed (nothing
    // once stopped).
    QCoro::Task<> runShotBatch(ShotKind kind, ProjectPtr project, QList<int> positions);
    QCoro::Task<> runShotTurn(std::shared_ptr<ShotBatch> batch, ProjectPtr project, int position, ShotRequest request);
    // One shot's request on a pool of its own, marked processing once it holds a slot; its address
    // on success.
    QCoro::Task<std::optional<QString>> runSingleShot(ShotKind kind, ProjectPtr project, int position, quint64 token);
    // The settings of this moment, whole; with `keepVideoKey` the video key is kept for the jobs'
    // records first (a refusal is printed: the jobs are then followed with the key of the moment
    // after a restart).
    QCoro::Task<std::shared_ptr<const ShotSettings>> takeShotSettings(bool keepVideoKey);
    // Logs a batch step's failure, if any, and takes the project out of its processing state.
    void endBatchStep(const ProjectPtr &project, const QString &failureLog, std::exception_ptr failure);

    // Image batch (auto_mode_images.cpp).
    ShotKind imageShots();
    QCoro::Task<> generateAllImages(QString projectId);
    QCoro::Task<std::optional<QString>> generateSingleImageSafe(std::shared_ptr<const ShotSettings> settings,
                                                                ProjectPtr project, QString prompt,
                                                                std::optional<QStringList> references, int position,
                                                                quint64 token);
    QCoro::Task<std::optional<QString>> saveImageToLocalSafe(QString imageUrl);
    QCoro::Task<std::optional<QString>> saveCharacterImageToLocal(QString imageUrl, QString name);
    std::pair<QString, std::optional<QStringList>> scenePromptAndReferences(const AutoModeProject &project,
                                                                            const SceneModel &scene) const;

    // Video batch (auto_mode_videos.cpp).
    ShotKind videoShots();
    QCoro::Task<> generateAllVideos(QString projectId);
    // The clip's address on success. With `resumeTaskId` the job exists already: it is only followed.
    QCoro::Task<std::optional<QString>> generateSingleVideoSafe(std::shared_ptr<const ShotSettings> settings,
                                                                ProjectPtr project, QString prompt, int position,
                                                                quint64 token,
                                                                std::optional<QString> resumeTaskId = std::nullopt);
    // The steps of one shot's video job: create it (its reference picture, the paid request, its
    // id stored), poll it to its end, land its outcome on the shot. A resumed job skips the first.
    struct VideoTurn {
        std::shared_ptr<const ShotSettings> settings;
        ProjectPtr project;
        int position = 0;
        quint64 token = 0;
    };
    struct VideoPoll {
        std::exception_ptr jobError;
        std::optional<QString> address;
        bool copying = false;
        // Some answer said the job is under way.
        bool reported = false;
        // Some query was answered: its status, not an outage, decides whether the job ends.
        bool answered = false;
        std::optional<QString> lastQueryFailure;
    };
    bool videoSuperseded(const VideoTurn &turn) const;
    bool videoStopped(const VideoTurn &turn) const;
    void updateVideoShot(const VideoTurn &turn, const SceneModel::Changes &changes);
    // The job's id; none when the shot's turn ended before it was bought or the job is not its own.
    QCoro::Task<std::optional<QString>> createVideoJob(VideoTurn turn, QString prompt);
    // None when a newer job of the shot took over.
    QCoro::Task<std::optional<VideoPoll>> pollVideoJob(VideoTurn turn, QString taskId);
    void takeVideoReply(const VideoTurn &turn, const VideoDetailResponse &reply, VideoPoll &poll);
    std::optional<QString> landVideoJob(const VideoTurn &turn, const QString &taskId, VideoPoll poll);
    // Jobs a project's shots were waiting for when the application went are followed again, each
    // on the account it was created with.
    void resumeVideoJobs(const ProjectPtr &project);
    QCoro::Task<> followVideoJob(ProjectPtr project, int position, quint64 token, QString taskId,
                                 std::optional<JobAccount> account);
    // The key names the shots' running jobs hold; none until the projects are loaded.
    std::optional<QSet<QString>> jobKeysInUse() const;
    QCoro::Task<std::optional<QString>> saveVideoToLocal(QString videoUrl);
    QString videoPrompt(const SceneModel &scene) const;

    // Local copies of pictures and clips (auto_mode_copies.cpp). A copy is marked on its record
    // from the answer on until its attempt ends, and held as store work meanwhile: one a quit cut
    // off is made by the next run. `save` makes the file from the address; `store` puts its path
    // on the record and ends the mark, false when the record is no longer there (the file goes).
    struct LocalCopy {
        std::function<QCoro::Task<std::optional<QString>>(QString url)> save;
        std::function<bool(AutoModeProject &project, const std::optional<QString> &path)> store;
    };
    LocalCopy shotCopy(int position, bool clip, QString url);
    LocalCopy characterCopy(int position, QString name, QString url);
    QCoro::Task<> makeLocalCopy(ProjectPtr project, QString url, LocalCopy copy);
    // The copies a project's records still mark as on their way.
    void resumeLocalCopies(const ProjectPtr &project);

    // Per-shot job tokens: a job may touch its shot only while its token is the newest.
    quint64 newToken(const ProjectPtr &project, const QString &kind, int position);
    bool tokenCurrent(const ProjectPtr &project, const QString &kind, int position, quint64 token) const;
    // Replaces the shot when the position is inside the list (and the token, when given, is current).
    bool updateScene(const ProjectPtr &project, int position, const SceneModel::Changes &changes);
    bool updateSceneIf(const ProjectPtr &project, const QString &kind, int position, quint64 token,
                       const SceneModel::Changes &changes);

    // Save settings, read afresh at each use.
    std::optional<QString> saveFolder(const Setting<bool> &enabled, const Setting<QString> &folder) const;
    // Files this application wrote: in a save folder, one it saved into before, or the character
    // image folder.
    bool isOwnFile(const QString &path) const;
    QStringList savedFolders() const;
    // Keeps the folder among those its files stay usable from, before anything lands there.
    void rememberSaveFolder(const QString &folder);

    BoxStore &m_boxes;
    Preferences &m_prefs;
    ApiConfigManager &m_config;
    HttpClient &m_http;
    HeavyTaskRunner &m_heavy;
    TemplateLookup m_templates;
    Box *m_box = nullptr;
    Box *m_asideBox = nullptr;
    struct AsideCopy {
        QString storeKey;
        QString copyKey;
        QByteArray text;
    };
    // By bare id: copies kept aside that have not landed yet.
    QHash<QString, AsideCopy> m_asideDue;

    QStringList m_order;
    QHash<QString, ProjectPtr> m_projects;
    std::optional<QString> m_currentProjectId;
    bool m_initialized = false;
    bool m_initializing = false;
    bool m_disposed = false;
    bool m_quitting = false;
    QHash<QString, bool> m_stopFlags;
    QHash<QString, quint64> m_tokens;
    // Per project: of overlapping saves, the one started last is what the box keeps.
    QHash<QString, SnapshotOrder> m_saveOrders;
    // Per project, the step run begun last (runGuarded).
    QHash<QString, quint64> m_runSeq;
    quint64 m_nextToken = 1;
};

} // namespace orv
