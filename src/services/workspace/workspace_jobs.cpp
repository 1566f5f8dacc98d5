/*
 * Runs the workspace's generation jobs: story and script texts, record lists, character pictures
 * and registrations. A start method refuses a job that cannot run or already runs, marks it, emits
 * changed() and starts a coroutine detached from the caller. When its wait is over, the coroutine
 * makes sure this object still exists, takes the mark out, hands the result to the workspace state
 * and ends with changed(). Records can be edited or deleted during a wait, so the picture and
 * registration jobs find theirs again by id and never keep a pointer across it.
 */
#include "services/workspace/workspace_jobs.h"

#include "models/chat_completion_response.h"
#include "platform/async.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/store_work.h"
#include "platform/text_bound.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/workspace/character_registration.h"
#include "services/workspace/story_retry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

using workspace::Generation;

// How long a notice stays, given as its third member; calls that leave it out take what Notice
// itself provides.
constexpr std::chrono::milliseconds kRetryShown{2000};
constexpr std::chrono::milliseconds kStoryFailureShown{5000};
constexpr std::chrono::milliseconds kChosenShown{2000};
constexpr std::chrono::milliseconds kChoiceFailureShown{3000};
constexpr std::chrono::milliseconds kRegisteredShown{3000};
constexpr std::chrono::milliseconds kRegistrationFailureShown{4000};

// A missing key and a value without a text form both read as "", so callers need only test
// isEmpty().
QString field(const Json &record, const char *key)
{
    const auto it = record.find(key);
    return it == record.end() ? QString() : workspace::textForm(*it).value_or(QString());
}

// A record's name as the log writes it: the word null when it has none.
QString logName(const Json &record)
{
    const auto it = record.find("name");
    return it == record.end() || it->is_null() ? u"null"_s : workspace::textForm(*it).value_or(u"null"_s);
}

// Counts while a paid answer is on its way to a store, so that the quit waits for it.
std::optional<PendingPaidAnswer> paidAnswerIf(bool stored, const QObject *owner, const QString &what)
{
    // Of the list kinds only characters are marked as stored, so requests for scenes and props get
    // no guard here.
    if (!stored)
        return std::nullopt;
    return std::optional<PendingPaidAnswer>(std::in_place, owner, what);
}

} // namespace

WorkspaceArea areaOf(RecordKind kind)
{
    // There is no default: prop breaks out to the last return, which also serves a value outside
    // the enum.
    switch (kind) {
    case RecordKind::character:
        return WorkspaceArea::characters;
    case RecordKind::scene:
        return WorkspaceArea::scenes;
    case RecordKind::prop:
        break;
    }
    return WorkspaceArea::props;
}

const ListJobTexts &listJobTexts(RecordKind kind)
{
    // Function statics are built once and never move, so the coroutines can hold a reference to
    // their texts across a wait.
    static const ListJobTexts characters{
        .generation = Generation::characters,
        .noun = u"角色"_s,
        .startLog = u"开始生成角色"_s,
        .successLog = u"角色生成成功"_s,
        .parseWarning = u"角色JSON解析失败，使用文本模式"_s,
        .failureLog = u"角色生成失败"_s,
        .imageFailureLog = u"角色图片生成失败"_s,
        .records = &workspace::characterRecordsFrom,
        .stored = true,
    };
    static const ListJobTexts scenes{
        .generation = Generation::scenes,
        .noun = u"场景"_s,
        .startLog = u"开始生成场景"_s,
        .successLog = u"场景生成成功"_s,
        .parseWarning = u"场景JSON解析失败"_s,
        .failureLog = u"场景生成失败"_s,
        .imageFailureLog = u"场景图片生成失败"_s,
        .records = &workspace::sceneRecordsFrom,
        .stored = false,
    };
    // Props are read by the same function as scenes; only the wording and the generation differ.
    static const ListJobTexts props{
        .generation = Generation::props,
        .noun = u"物品"_s,
        .startLog = u"开始生成物品"_s,
        .successLog = u"物品生成成功"_s,
        .parseWarning = u"物品JSON解析失败"_s,
        .failureLog = u"物品生成失败"_s,
        .imageFailureLog = u"物品图片生成失败"_s,
        .records = &workspace::sceneRecordsFrom,
        .stored = false,
    };
    return kind == RecordKind::character ? characters : kind == RecordKind::scene ? scenes : props;
}

const TextJobTexts &textJobTexts(Generation text)
{
    static const TextJobTexts story{
        .area = WorkspaceArea::story,
        .outputKey = &settings::storyOutput,
        .failureLog = u"故事生成失败"_s,
        .successMessage = u"故事生成成功！"_s,
        .made = u"故事已生成"_s,
        .publishes = false,
        .retries = true,
    };
    static const TextJobTexts script{
        .area = WorkspaceArea::script,
        .outputKey = &settings::scriptOutput,
        .failureLog = u"剧本生成失败"_s,
        .successMessage = u"剧本生成成功！其他面板现在可以基于此剧本生成内容"_s,
        .made = u"剧本已生成"_s,
        .publishes = true,
        .retries = false,
    };
    // Anything but story gives the script's texts, so callers must pass one of these two and not a
    // list generation.
    return text == Generation::story ? story : script;
}

WorkspaceJobs::WorkspaceJobs(WorkspaceState &workspace, StoryboardStore &storyboard, const ApiConfigManager &config,
                             Preferences &prefs, LogService &log, Desktop &desktop, VideoTaskManager &tasks,
                             QObject *parent)
    : QObject(parent), m_workspace(workspace), m_storyboard(storyboard), m_config(config), m_prefs(prefs), m_log(log),
      m_desktop(desktop), m_tasks(tasks)
{
}

WorkspaceJobs::~WorkspaceJobs() = default;

void WorkspaceJobs::tell(WorkspaceArea area, quint64 record, Notice notice)
{
    // The parameter hides the signal of the same name, hence `this->`. Text and list jobs pass
    // record 0, as their notices belong to an area and not to one record.
    Q_EMIT this->notice(area, record, notice);
}

std::shared_ptr<QString> WorkspaceJobs::draft(Generation text)
{
    // Made on the first call and handed out again afterwards, so whoever edits the draft and the
    // running job work on one string.
    std::shared_ptr<QString> &draft = m_drafts[int(text)];
    if (!draft)
        draft = std::make_shared<QString>();
    return draft;
}

bool WorkspaceJobs::writeText(Generation text, const QString &templateText)
{
    if (isWriting(text))
        return false;
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::llm)) {
        tell(textJobTexts(text).area, 0, {*std::move(missing)});
        return false;
    }
    // The mark goes in before the start because runText takes it out itself; set afterwards, it
    // would stay in for good if the job had already ended, and this text could not be written
    // again.
    m_writing.insert(int(text));
    Q_EMIT changed();
    startDetached(runText(text, templateText));
    return true;
}

// Asks until an answer comes or no further attempt is due, then either reports the failure or
// publishes, stores and announces the content. The template is taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<> WorkspaceJobs::runText(Generation text, QString templateText)
{
    const TextJobTexts &job = textJobTexts(text);
    const QPointer<WorkspaceJobs> self(this);
    // Read at every attempt: an edit made during a retry's wait is what the next attempt sends.
    const std::shared_ptr<QString> input = draft(text);
    ChatCompletionResponse reply;
    std::exception_ptr failure;
    // Held while a request is out and until its answer is stored, not while a retry waits.
    std::optional<PendingPaidAnswer> paid;
    // The loop is left by an answer, by a failure that is not retried, or by this object's end. A
    // script never goes round twice, since its `retries` is false; a story whose first request
    // fails may wait and go on as attempt 2.
    for (int attempt = 1;; ++attempt) {
        paid.emplace(this, job.area == WorkspaceArea::story ? u"故事"_s : u"剧本"_s);
        // Cleared for each attempt: otherwise an answer on attempt 2 would still carry the failure
        // of attempt 1 and be reported as failed below.
        failure = nullptr;
        try {
            // Service and model are taken from the configuration at each attempt, so a setting
            // changed during the wait counts for the next one.
            ApiService service = m_config.createApiService();
            reply = co_await service.chatCompletion(workspace::chatMessagesFor(text, templateText, *input),
                                                    m_config.llmModel());
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        ORV_GUARD(self);
        // When this breaks, `failure` stays set, and that is how the code after the loop tells it
        // from an answer.
        if (!job.retries || !workspace::storyRetries(failure, attempt))
            break;
        paid.reset();
        tell(job.area, 0, {workspace::storyRetryMessage(attempt), NoticeTone::orange, kRetryShown});
        co_await delay(workspace::storyRetryDelay(attempt, timings().storyRetryBase), this);
        ORV_GUARD(self);
    }
    // The break after an answer leaves the loop without a check, and this object may have gone
    // while the request was out.
    ORV_GUARD(self);
    QString content;
    if (!failure) {
        try {
            content = reply.firstContent();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // An empty answer or a refusal is a failure of firstContent: nothing is stored over the text.
    if (failure) {
        // Taken out before changed() is emitted, so that listeners asking isWriting() find the job
        // over and can offer it again.
        m_writing.remove(int(text));
        m_log.error(job.failureLog, errorText(failure));
        if (job.retries)
            tell(job.area, 0, {workspace::storyFailureMessage(failure), NoticeTone::accent, kStoryFailureShown});
        else
            tell(job.area, 0, {u"生成失败: "_s + errorText(failure)});
        Q_EMIT changed();
        co_return;
    }
    // The answer is paid for: it is stored whether its panel is open or not.
    if (job.publishes) {
        // Set before the success notice, which tells the user that the other panels can now build
        // on this script.
        m_workspace.setScript(content);
        m_log.action(u"剧本生成成功"_s);
    }
    // A QCoro task runs as soon as it is made, so the write is under way while the panels are told
    // at once. The await at the end keeps `paid` alive until the write has finished; nothing
    // touches this object after it, so no guard follows.
    QCoro::Task<std::optional<QString>> stored = m_workspace.storeTexts({{job.outputKey, content}});
    m_writing.remove(int(text));
    Q_EMIT textWritten(text, content);
    // A cut answer is stored and announced like a whole one; only the log level and the notice
    // differ.
    if (reply.wasCut()) {
        m_log.warn(job.made + u"，但回答被截断"_s, cutAnswerCause());
        tell(job.area, 0, {cutAnswerText(job.made), NoticeTone::orange, kStoryFailureShown});
    } else {
        tell(job.area, 0, {job.successMessage, NoticeTone::primary});
    }
    Q_EMIT changed();
    // A refused write stays held by the workspace, which says so in the window.
    co_await std::move(stored);
}

bool WorkspaceJobs::makeList(RecordKind kind, const QString &templateText)
{
    if (isListing(kind))
        return false;
    const WorkspaceArea area = areaOf(kind);
    // Checked before the configuration, so a user lacking both is told about the script first.
    if (!m_workspace.hasScript()) {
        tell(area, 0, {u"请先在剧本生成中生成剧本"_s, NoticeTone::accent});
        return false;
    }
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::llm)) {
        tell(area, 0, {*std::move(missing), NoticeTone::accent});
        return false;
    }
    const ListJobTexts &job = listJobTexts(kind);
    m_listing.insert(int(kind));
    Q_EMIT changed();
    m_log.action(job.startLog);
    // The messages are built now from the script as it stands: unlike a text job's draft, an edit
    // made while the request is out does not reach it.
    startDetached(runList(kind, workspace::chatMessagesFor(job.generation, templateText, m_workspace.script()),
                          m_config.llmModel()));
    return true;
}

QCoro::Task<> WorkspaceJobs::runList(RecordKind kind, Json messages, QString model)
{
    const ListJobTexts &job = listJobTexts(kind);
    const WorkspaceArea area = areaOf(kind);
    const QPointer<WorkspaceJobs> self(this);
    // Lives to the end of the coroutine, so for a stored kind it still counts while the new list
    // is handed to the workspace.
    const std::optional<PendingPaidAnswer> paid = paidAnswerIf(job.stored, this, job.noun + u"列表"_s);
    QString answer;
    bool cut = false;
    std::exception_ptr failure;
    try {
        ApiService service = m_config.createApiService();
        const ChatCompletionResponse reply = co_await service.chatCompletion(std::move(messages), model);
        answer = reply.firstContent();
        cut = reply.wasCut();
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    // Taken out ahead of the branches, so a failed request, an unreadable answer and a good one
    // all leave the kind free to be listed again.
    m_listing.remove(int(kind));
    if (failure) {
        m_log.error(job.failureLog, errorText(failure));
        tell(area, 0, {u"生成失败: "_s + errorText(failure), NoticeTone::accent});
    } else {
        // Stays without a value only when the reader throws. That differs from a list that was
        // read but is empty, which would replace the records and be reported as 0.
        std::optional<QList<Json>> records;
        try {
            records = job.records(answer);
        } catch (...) {
            // Nothing was built: the list, its pictures and codes stay as they were.
            m_log.warn(job.parseWarning);
            // A cut answer that cannot be read gets its own message; one that still reads as a
            // list goes on below with an orange notice.
            tell(area, 0,
                 {cut ? workspace::cutListMessage(job.generation) : workspace::unreadableListMessage(job.generation),
                  NoticeTone::accent});
        }
        if (records) {
            // Counted before the list is moved away. Three characters make the text "成功生成3个角色",
            // which a cut answer passes on to cutAnswerText.
            const qsizetype count = records->size();
            m_workspace.replace(kind, std::move(*records));
            m_log.info(job.successLog, u"生成了%1个"_s.arg(count) + job.noun);
            const QString made = u"成功生成%1个"_s.arg(count) + job.noun;
            if (cut)
                tell(area, 0, {cutAnswerText(made), NoticeTone::orange});
            else
                tell(area, 0, {made + u"!"_s, NoticeTone::primary});
        }
    }
    Q_EMIT changed();
}

bool WorkspaceJobs::drawPicture(RecordKind kind, RecordId id, const QString &prompt, const ReferenceStyle &style)
{
    // These refusals are silent, as is the one for a registration below; only a missing
    // configuration is explained to the user.
    if (!m_workspace.find(kind, id) || isDrawing(kind, id) || prompt.trimmed().isEmpty())
        return false;
    // The code a registration brings is made from the picture it uploaded.
    if (kind == RecordKind::character && isRegistering(id))
        return false;
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::image)) {
        tell(areaOf(kind), id.value, {*std::move(missing), NoticeTone::accent});
        return false;
    }
    GenerateImageArgs args;
    args.prompt = prompt.trimmed();
    // The style leads the prompt only while a style image is set.
    if (!style.imagePath.isEmpty()) {
        const QString lead = style.prompt.trimmed();
        // A style prompt " ink " and a prompt " a fox " send "ink a fox". A blank style prompt
        // adds nothing, but the style image still goes along as the reference.
        if (!lead.isEmpty())
            args.prompt = lead + u' ' + args.prompt;
        args.referenceImages = QStringList{style.imagePath};
    }
    args.model = m_config.imageModel();
    args.width = 1024;
    args.height = 1024;
    args.quality = u"standard"_s;
    // Marks are kept per kind and per record, so several records can be drawn at once while each
    // has only one request out.
    m_drawing[int(kind)].insert(id);
    Q_EMIT changed();
    startDetached(runPicture(kind, id, std::move(args)));
    return true;
}

QCoro::Task<> WorkspaceJobs::runPicture(RecordKind kind, RecordId id, GenerateImageArgs args)
{
    const ListJobTexts &job = listJobTexts(kind);
    const WorkspaceArea area = areaOf(kind);
    const QPointer<WorkspaceJobs> self(this);
    const std::optional<PendingPaidAnswer> paid = paidAnswerIf(job.stored, this, job.noun + u"图片"_s);
    QString image;
    std::exception_ptr failure;
    try {
        ApiService service = m_config.createApiService();
        image = (co_await service.generateImage(std::move(args))).imageUrl;
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    // Only this record's mark goes; other pictures of the same kind may still be on their way.
    m_drawing[int(kind)].remove(id);
    if (failure) {
        m_log.error(job.imageFailureLog, errorText(failure));
        tell(area, id.value, {u"图片生成失败: "_s + errorText(failure), NoticeTone::accent});
    } else if (const WorkspaceRecord *now = m_workspace.find(kind, id)) {
        // The record it was started for, wherever it is now; dropped when it went meanwhile.
        Json changed = now->json();
        // Changed on a copy of the record as it is now, not as it was at the start, so edits made
        // while the picture was drawn survive the update.
        changed["imageUrl"] = toStd(image);
        m_workspace.update(kind, id, std::move(changed));
        tell(area, id.value, {u"图片生成成功！"_s, NoticeTone::primary});
    }
    Q_EMIT changed();
}

bool WorkspaceJobs::choosePicture(RecordId id)
{
    // A running registration has uploaded the present picture, and its code would no longer fit a
    // newly chosen one.
    if (!m_workspace.find(RecordKind::character, id) || isChoosingPicture(id) || isRegistering(id))
        return false;
    m_choosing.insert(id);
    Q_EMIT changed();
    startDetached(runChoice(id));
    return true;
}

QCoro::Task<> WorkspaceJobs::runChoice(RecordId id)
{
    const QPointer<WorkspaceJobs> self(this);
    const WorkspaceArea area = WorkspaceArea::characters;
    QStringList chosen;
    std::optional<QString> failure;
    try {
        chosen = co_await m_desktop.chooseImageFiles(QString(), false);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    m_choosing.remove(id);
    if (failure) {
        m_log.error(u"上传角色图片失败"_s, *failure);
        tell(area, id.value, {u"上传图片失败: "_s + *failure, NoticeTone::accent, kChoiceFailureShown});
    } else if (const WorkspaceRecord *record =
                   chosen.isEmpty() ? nullptr : m_workspace.find(RecordKind::character, id)) {
        // Reached only with at least one file, which first() needs, and with the character still
        // there. An empty choice changes no record and shows no notice, but the mark is gone and
        // changed() still follows.
        Json changed = record->json();
        changed["imageUrl"] = toStd(chosen.first());
        // Read before `changed` is moved into the update.
        const QString name = logName(changed);
        m_workspace.update(RecordKind::character, id, std::move(changed));
        m_log.info(u"角色图片已上传"_s, u"角色: "_s + name);
        tell(area, id.value, {u"角色图片已上传"_s, NoticeTone::primary, kChosenShown});
    }
    Q_EMIT changed();
}

// Checks in order that the character is free, has a picture, has no code yet and that the video
// service is configured. The first check refuses silently, the others with a notice.
bool WorkspaceJobs::registerCharacter(RecordId id)
{
    const WorkspaceRecord *record = m_workspace.find(RecordKind::character, id);
    if (!record || isRegistering(id) || picturePending(id))
        return false;
    const WorkspaceArea area = WorkspaceArea::characters;
    const Json &json = record->json();
    const QString reference = field(json, "imageUrl");
    if (reference.isEmpty()) {
        tell(area, id.value, {u"请先生成角色图片"_s, NoticeTone::accent});
        return false;
    }
    const QString existing = field(json, "characterCode");
    // A character that has a code is not registered again; the user is shown the code it already
    // has.
    if (!existing.isEmpty()) {
        tell(area, id.value, {u"该角色已创建，角色代码: @"_s + existing, NoticeTone::primary});
        return false;
    }
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::video)) {
        tell(area, id.value, {*std::move(missing), NoticeTone::accent});
        return false;
    }
    QString name = field(json, "name");
    if (name.isEmpty())
        name = u"未命名"_s;
    m_log.action(u"开始创建角色"_s, u"角色: "_s + logName(json));
    m_registering.insert(id);
    Q_EMIT changed();
    // The picture's reference travels by value: it is both what gets uploaded and what the record
    // is compared with afterwards.
    startDetached(runRegistration(id, reference, name));
    return true;
}

// Prepares the picture as a file, uploads it and stores the code that comes back, provided the
// character still shows that picture. Every wait can end with the character deleted, its picture
// replaced or this object gone, and each case has its own way out.
QCoro::Task<> WorkspaceJobs::runRegistration(RecordId id, QString reference, QString name)
{
    const QPointer<WorkspaceJobs> self(this);
    // The upload and the registration are paid; the quit waits until the code is stored.
    const PendingPaidAnswer paid(this, u"角色创建"_s);
    // The code names the picture that was uploaded: a character deleted, or shown with another
    // picture, meanwhile has no use for it.
    const auto fits = [this, id, reference] {
        // Uses `this`, so it may be called only while the object exists; the record is looked up
        // afresh at each call.
        const WorkspaceRecord *now = m_workspace.find(RecordKind::character, id);
        return now && field(now->json(), "imageUrl") == reference;
    };
    std::optional<workspace::RegistrationImage> image;
    QString code;
    std::exception_ptr failure;
    try {
        ApiService service = m_config.createApiService();
        const QString folder = QDir::tempPath();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The worker's function holds copies only and never touches this object, which may go
        // while it runs.
        image = co_await runOnWorker(
            [reference, folder, now] { return workspace::registrationImageFor(reference, folder, now); });
        // Written out instead of a plain guard because a temporary picture has to be removed
        // before leaving.
        if (!self) {
            if (image->temporary)
                QFile::remove(image->path);
            co_return;
        }
        // The callback lets the service ask whether the picture still fits. It tests `self` first,
        // since fits() would otherwise reach into an object that is gone.
        const UploadCharacterResponse response =
            co_await service.uploadCharacter(image->path, name, [self, fits] { return self && fits(); });
        code = workspace::characterCodeFrom(response.username);
        // A username of marks alone names no code: the name it was sent under stands, as for none.
        if (code.isEmpty())
            code = name;
    } catch (...) {
        failure = std::current_exception();
    }
    // The decoded picture was only for the upload.
    if (image && image->temporary)
        QFile::remove(image->path);
    // Comes after the removal, so the temporary file goes even when this object did.
    ORV_GUARD(self);
    m_registering.remove(id);
    const WorkspaceArea area = WorkspaceArea::characters;
    const WorkspaceRecord *now = m_workspace.find(RecordKind::character, id);
    // A withdrawn registration is no service error: it falls through to the branches for a deleted
    // character or a replaced picture, where a set `failure` means that no code was obtained.
    if (failure && !RegistrationWithdrawn::is(failure)) {
        m_log.error(u"创建角色失败"_s, errorText(failure));
        tell(area, id.value,
             {u"创建角色失败: "_s + cutForMessage(workspace::registrationFailureText(failure)), NoticeTone::accent,
              kRegistrationFailureShown});
    } else if (!now) {
        // Deleted meanwhile: what was bought, if anything, is said, and no success.
        const QString said = failure ? u"角色已删除，未创建角色"_s : u"角色已删除，角色代码 @"_s + code + u" 未保存"_s;
        // Without a failure the code exists but has no record to go to, so this text in the log
        // and the notice is what remains of it.
        m_log.warn(said, u"角色: "_s + name);
        tell(area, id.value, {said, NoticeTone::accent, kRegistrationFailureShown});
    } else if (failure || !fits()) {
        // On another picture the code would name the wrong look, so it is not stored and the
        // character can be registered again.
        m_log.error(u"创建角色失败"_s,
                    failure ? u"角色图片已更换，未创建角色"_s : u"角色图片已更换，角色代码 @"_s + code + u" 未保存"_s);
        // The notice only asks for a new registration; a code that did come back is named in the
        // log entry alone.
        tell(area, id.value,
             {u"创建角色失败: 角色图片已更换，请重新创建"_s, NoticeTone::accent, kRegistrationFailureShown});
    } else {
        // fits() has just held and nothing is awaited in between, so the code lands on the picture
        // it was made from.
        Json changed = now->json();
        changed["characterCode"] = toStd(code);
        m_workspace.update(RecordKind::character, id, std::move(changed));
        m_log.info(u"角色创建成功"_s, u"角色代码: @"_s + code);
        tell(area, id.value, {u"角色创建成功！角色代码: @"_s + code, NoticeTone::primary, kRegisteredShown});
    }
    Q_EMIT changed();
}

} // namespace orv
