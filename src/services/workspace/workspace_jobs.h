#pragma once

#include "models/notice.h"
#include "platform/setting.h"
#include "services/workspace/workspace_rules.h"
#include "services/workspace/workspace_state.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace orv {

class ApiConfigManager;
class Desktop;
class LogService;
class Preferences;
class StoryboardStore;
class VideoTaskManager;
struct CreateImageArgs;
struct CreateVideoArgs;
struct GenerateImageArgs;

// The panels of the manual workspace: a job's notice names the one that shows it.
enum class WorkspaceArea { story, script, characters, scenes, props, storyboard };
WorkspaceArea areaOf(RecordKind kind);

// What the generation of one record list logs and says, and how its answer is read.
struct ListJobTexts {
    workspace::Generation generation;
    // "角色", "场景" or "物品", in the counts.
    QString noun;
    QString startLog;
    QString successLog;
    QString parseWarning;
    QString failureLog;
    QString imageFailureLog;
    QList<Json> (*records)(const QString &answer);
    // The characters are stored, so the quit waits for their answers; scenes and props live in
    // memory only, and an answer the quit waited for would go with the process.
    bool stored;
};
const ListJobTexts &listJobTexts(RecordKind kind);

// What the story's or the script's generation stores, logs and says.
struct TextJobTexts {
    WorkspaceArea area;
    const Setting<QString> *outputKey;
    QString failureLog;
    QString successMessage;
    // "故事已生成" or "剧本已生成": what a cut answer's message says was made.
    QString made;
    // The script becomes the workspace's; the story retries a service that says it is unavailable
    // and says why it gave up in words of its own.
    bool publishes;
    bool retries;
};
const TextJobTexts &textJobTexts(workspace::Generation text);

// The character panel's reference style: its image goes with every picture request as a reference
// and its prompt leads the picture's.
struct ReferenceStyle {
    QString imagePath;
    QString prompt;
};

// Every paid generation of the manual workspace: the story and the script, the character, scene and
// prop lists, their pictures, the characters' registrations, the storyboard's generation from a
// script, its shots' pictures and video jobs. A panel asks for work and shows what
// runs; the work goes on when the panel closes, its answer lands on its record by identity (or
// on its stored key), and the quit waits for an answer that is to be stored. One press buys one job:
// a job asked for while the same one runs is refused, and so is a record's picture while its
// registration runs, or its registration while its picture is drawn or chosen (the code would be
// made from the picture it replaces). What the user is told goes out as a notice for the panel of
// its area, which shows it while it is open; the log has its lines anyway.
class WorkspaceJobs : public QObject {
    Q_OBJECT
public:
    WorkspaceJobs(WorkspaceState &workspace, StoryboardStore &storyboard, const ApiConfigManager &config,
                  Preferences &prefs, LogService &log, Desktop &desktop, VideoTaskManager &tasks,
                  QObject *parent = nullptr);
    ~WorkspaceJobs() override;

    bool isWriting(workspace::Generation text) const { return m_writing.contains(int(text)); }
    bool isListing(RecordKind kind) const { return m_listing.contains(int(kind)); }
    bool isDrawing(RecordKind kind, RecordId id) const { return m_drawing[int(kind)].contains(id); }
    bool isChoosingPicture(RecordId id) const { return m_choosing.contains(id); }
    bool isRegistering(RecordId id) const { return m_registering.contains(id); }
    // A picture is on its way to the character: it is drawn or being chosen.
    bool picturePending(RecordId id) const { return isDrawing(RecordKind::character, id) || isChoosingPicture(id); }

    // The story's or the script's input as its panel shows it now; a story's retry sends it as it
    // is then. The panel writes it as the user types.
    std::shared_ptr<QString> draft(workspace::Generation text);

    // Each gives false when it was refused: the same job runs, or a notice said why not.
    // The story or the script from the draft; the answer is stored under the panel's key (the
    // script is published) and handed on with textWritten.
    bool writeText(workspace::Generation text, const QString &templateText);
    // The whole list from the workspace script.
    bool makeList(RecordKind kind, const QString &templateText);
    // A picture for the record from `prompt` (not empty); a character's in its reference style.
    bool drawPicture(RecordKind kind, RecordId id, const QString &prompt, const ReferenceStyle &style = {});
    // A local picture the user chooses becomes the character's.
    bool choosePicture(RecordId id);
    // Registers the character's picture with the video service; its code is stored on it.
    bool registerCharacter(RecordId id);

    // The storyboard's shots from a script: the split replaces the list, then each shot gets its two
    // prompts, shot after shot, with the templates chosen at that moment; the list is saved at the
    // end. A later generation supersedes an earlier one, which then lands and says nothing more.
    void generateStoryboard(const QString &script);
    // Generations whose run has not ended, superseded ones included.
    int storyboardGenerations() const { return m_storyboardRuns; }
    // A shot's picture, with the strip's size and quality; its video job, whose id is stored on the
    // shot (the job is followed from there and by the video list).
    bool drawShot(quint64 id);
    bool filmShot(quint64 id);
    bool isDrawingShot(quint64 id) const { return m_drawingShots.contains(id); }
    bool isFilmingShot(quint64 id) const { return m_filmingShots.contains(id); }
    // The quit has begun: a generation asks for no further shot, and the list as far as it came is
    // saved with the store's flush that follows.
    void prepareForQuit();

Q_SIGNALS:
    void changed();
    // For the panel of `area`; `record` is the record's or shot's identity, 0 for a whole list.
    void notice(orv::WorkspaceArea area, quint64 record, const orv::Notice &notice);
    // A story or script that has just been stored.
    void textWritten(orv::workspace::Generation text, const QString &content);

private:
    void tell(WorkspaceArea area, quint64 record, Notice notice);
    QCoro::Task<> runText(workspace::Generation text, QString templateText);
    QCoro::Task<> runList(RecordKind kind, Json messages, QString model);
    QCoro::Task<> runPicture(RecordKind kind, RecordId id, GenerateImageArgs args);
    QCoro::Task<> runChoice(RecordId id);
    QCoro::Task<> runRegistration(RecordId id, QString reference, QString name);
    QCoro::Task<> runStoryboard(QString script);
    // One prompt answer of a shot, trimmed; a failure is logged and answers "".
    QCoro::Task<QString> shotPrompt(Json messages, QString failureLog);
    QCoro::Task<> runShotPicture(quint64 id, CreateImageArgs args);
    QCoro::Task<> runShotVideo(quint64 id, CreateVideoArgs args, QString prompt);

    WorkspaceState &m_workspace;
    StoryboardStore &m_storyboard;
    const ApiConfigManager &m_config;
    Preferences &m_prefs;
    LogService &m_log;
    Desktop &m_desktop;
    VideoTaskManager &m_tasks;

    QHash<int, std::shared_ptr<QString>> m_drafts;
    QSet<int> m_writing;
    QSet<int> m_listing;
    QSet<RecordId> m_drawing[3];
    QSet<RecordId> m_choosing;
    QSet<RecordId> m_registering;
    int m_storyboardRuns = 0;
    bool m_quitting = false;
    QSet<quint64> m_drawingShots;
    QSet<quint64> m_filmingShots;
};

} // namespace orv
