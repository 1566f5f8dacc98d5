/*
 * Keeps prompt templates in memory by category and mirrors them to one JSON text preference.
 * initialize() fills the memory from the stored text, from the older map when there is no such
 * text, or from built-in templates when both leave it empty. After that, add, update and delete
 * hand a small change function to commit(), which runs one change at a time on a copy, writes the
 * copy and then swaps it in. The methods are coroutines that may outlive the store, so they check
 * a QPointer after a wait before they touch members again.
 */
#include "services/workspace/prompt_store.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/signal_wait.h"
#include "platform/store_work.h"
#include "platform/time_util.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"

#include <QPointer>

namespace orv {

namespace {
const Setting<QString> &kKey = settings::promptTemplates;
const Setting<QString> &kOldKey = settings::workspaceTemplates;

// Several old keys fold into one category, and an unknown key lands in script, so no old template
// is dropped for its key.
PromptCategory categoryForOldKey(const QString &key)
{
    if (key == QLatin1String("character"))
        return PromptCategory::character;
    if (key == QLatin1String("storyboard") || key == QLatin1String("layout"))
        return PromptCategory::storyboard;
    if (key == QLatin1String("image") || key == QLatin1String("scene") || key == QLatin1String("prop"))
        return PromptCategory::image;
    return PromptCategory::script; // "story", "script", "video" and any other key
}
} // namespace

PromptStore::PromptStore(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs) {}

QCoro::Task<> PromptStore::initialize()
{
    if (m_initialized)
        co_return;
    // Marked first so a second call while this one waits does not run the work again.
    m_initialized = true;
    // After a failed write the templates are in this store's memory only: write them again
    // rather than load what is stored.
    bool write = m_defaultsUnwritten;
    // The store may be destroyed while a wait below is suspended; the pointer turns null then, and
    // the guards stop the coroutine before it uses a member.
    const QPointer self(this);
    if (!write) {
        co_await loadTemplates();
        ORV_GUARD(self);
        // One template in any category is enough to keep the built-in ones out. When each list is
        // empty, also because the user deleted everything, the next start installs them again.
        bool any = false;
        for (const auto &list : std::as_const(m_templates))
            any = any || !list.isEmpty();
        if (!any) {
            installDefaultTemplates();
            write = true;
        }
    }
    if (write) {
        try {
            co_await saveTemplates(m_templates);
            ORV_GUARD(self);
            m_defaultsUnwritten = false;
        } catch (...) {
            // The templates stay in memory; a later call tries the write again.
            console::printCaught(QStringLiteral("初始化提示词模板失败: "), std::current_exception());
            ORV_GUARD(self);
            m_defaultsUnwritten = true;
            m_initialized = false;
        }
    }
    // Sent after a failed write too, since the templates in memory are usable either way.
    Q_EMIT changed();
}

QCoro::Task<> PromptStore::loadTemplates()
{
    try {
        const auto stored = kKey.stored(m_prefs);
        // Only a missing preference leads to the conversion. A stored text with empty categories
        // counts as present, so the old map is not read again.
        if (!stored) {
            co_await migrateFromOldFormat();
            co_return;
        }
        const Json all = parseJson(stored->toUtf8());
        requireObject(all, kKey.label());
        // Filled apart from m_templates and assigned after the loop, so a bad item in a later
        // category cannot leave half of the stored templates in memory.
        QMap<PromptCategory, QList<PromptTemplate>> loaded;
        for (PromptCategory c : allPromptCategories()) {
            QList<PromptTemplate> list;
            const Json *items = readArray(all, toStd(promptCategoryId(c)));
            if (items) {
                for (const Json &item : *items)
                    list.append(PromptTemplate::fromJson(item));
            }
            loaded.insert(c, list);
        }
        m_templates = loaded;
    } catch (...) {
        console::print(QStringLiteral("[PromptStore] 加载模板失败: ") + errorText(std::current_exception()));
        // The built-in templates written next would replace what is stored.
        UnreadableStoreBackup::preserve(m_prefs, kKey.name());
        m_templates.clear();
        // Empty lists make initialize() find no template and go on to the built-in ones.
        for (PromptCategory c : allPromptCategories())
            m_templates.insert(c, {});
    }
}

QCoro::Task<> PromptStore::migrateFromOldFormat()
{
    try {
        const auto stored = kOldKey.stored(m_prefs);
        if (!stored)
            co_return;
        const Json old = parseJson(stored->toUtf8());
        requireObject(old, kOldKey.label());
        for (auto it = old.begin(); it != old.end(); ++it) {
            // A null category is skipped, while any other value that is not an object throws below
            // and ends the conversion.
            if (it.value().is_null())
                continue;
            const PromptCategory category = categoryForOldKey(toQ(it.key()));
            const qint64 moment = nowMicros();
            requireObject(it.value(), "prompts category");
            // A reference into the map, created when the category is new. Old keys that share a
            // category append to the same list: "storyboard" and "layout" both end up in
            // storyboard.
            auto &list = m_templates[category];
            for (auto entry = it.value().begin(); entry != it.value().end(); ++entry) {
                PromptTemplate t;
                t.name = toQ(entry.key());
                t.content = asString(entry.value(), "template text");
                // The id joins category id, name and the time in milliseconds: a moment of
                // 1700000000123456 microseconds gives the ending "_1700000000123". The name keeps
                // templates of one old category apart, as they share the moment.
                t.id = promptCategoryId(category) + QLatin1Char('_') + t.name + QLatin1Char('_') +
                       QString::number(moment / 1000);
                t.category = category;
                t.createdAtMicros = moment;
                list.append(t);
            }
        }
        // Writing the new preference is what makes the conversion happen once: the next start
        // finds it and does not come here. The old map itself is left untouched.
        co_await saveTemplates(m_templates);
    } catch (...) {
        // The failure ends here, so initialize() still goes on to look at what is in memory.
        console::print(QStringLiteral("[PromptStore] 迁移旧数据失败: ") + errorText(std::current_exception()));
    }
}

void PromptStore::installDefaultTemplates()
{
    const qint64 now = nowMicros();
    auto make = [now](PromptCategory c, const char *name, const char *content) {
        PromptTemplate t;
        // A fixed number is enough for a distinct id, since each category gets one built-in
        // template and the map is cleared first.
        t.id = promptCategoryId(c) + QStringLiteral("_default_1");
        t.category = c;
        t.name = QString::fromUtf8(name);
        t.content = QString::fromUtf8(content);
        t.createdAtMicros = now;
        return QList<PromptTemplate>{t};
    };
    m_templates.clear();
    m_templates.insert(PromptCategory::script,
                       make(PromptCategory::script, "标准剧本模板",
                            "你是一个专业的动漫剧本作家。请根据故事内容，生成一个完整的剧本，包含：\n\n1. "
                            "场景描述（时间、地点、氛围）\n2. 角色对话（自然、符合人物性格）\n3. "
                            "动作提示（角色动作、表情、镜头提示）\n4. 转场说明\n\n格式要求：\n- 使用标准的剧本格式\n- "
                            "场景切换清晰\n- 对话简洁有力\n- 适合动画制作"));
    m_templates.insert(PromptCategory::character,
                       make(PromptCategory::character, "角色生成模板",
                            "你是一个专业的动漫角色设计师。请根据剧本内容，提取并生成所有角色的详细描述。\n\n要求：\n1."
                            " 识别剧本中的所有主要角色\n2. 为每个角色生成详细的描述，包括：\n   - 角色名称\n   - "
                            "外貌特征（发型、服装、体型等）\n   - 性格特点\n   - 角色定位\n3. "
                            "生成适合图片生成的提示词，包含角色外观的详细描述\n4. "
                            "确保角色描述清晰、具体，适合AI图片生成\n\n输出格式：JSON数组，每个元素包含 "
                            "name（角色名称）和 prompt（角色提示词）字段"));
    m_templates.insert(
        PromptCategory::storyboard,
        make(PromptCategory::storyboard, "分镜生成模板",
             "你是一个专业的动漫分镜设计师。请根据剧本内容，生成详细的分镜脚本。\n\n要求：\n1. "
             "每个镜头包含：镜头类型、景别、角度、运动方式\n2. 描述画面构图和视觉元素\n3. 标注时长和转场方式\n4. "
             "考虑动画制作的可行性\n\n输出格式：JSON数组，每个元素包含 title, description, duration, shotType 等字段"));
    m_templates.insert(PromptCategory::image, make(PromptCategory::image, "动漫风格图片",
                                                   "生成高质量的动漫风格图片。要求：\n- 二次元风格，色彩鲜艳\n- "
                                                   "细节丰富，画面精美\n- 符合描述的场景和角色\n- 适合动画制作"));
    m_templates.insert(PromptCategory::video,
                       make(PromptCategory::video, "视频生成模板",
                            "生成流畅的动漫风格视频。要求：\n- 画面连贯，动作自然\n- 保持角色一致性\n- 场景转换流畅\n- "
                            "符合分镜设计\n- 根据分镜提示词和生成的图片，生成对应的视频"));
}

// Takes the templates by value, so the coroutine works on its own copy whatever happens to the
// caller's map during the write.
QCoro::Task<> PromptStore::saveTemplates(Templates templates)
{
    try {
        Json all = Json::object();
        for (PromptCategory c : allPromptCategories()) {
            Json list = Json::array();
            // value() gives an empty list for a category the map lacks, so the stored object has
            // an array for each known category.
            for (const PromptTemplate &t : templates.value(c))
                list.push_back(t.toJson());
            all[toStd(promptCategoryId(c))] = list;
        }
        co_await kKey.write(m_prefs, QString::fromUtf8(dumpJson(all)));
    } catch (...) {
        console::print(QStringLiteral("[PromptStore] 保存模板失败: ") + errorText(std::current_exception()));
        // Logged here, then passed on: initialize() needs the failure to plan another write, and
        // commit() to leave memory unchanged.
        throw;
    }
}

QCoro::Task<> PromptStore::commit(std::function<bool(Templates &)> change)
{
    // Queued behind another change, this one is not written yet: quitting waits for it too.
    const PendingStoreWork pending(this);
    QPointer<PromptStore> self(this);
    // One change at a time, each on what the one before it stored.
    if (m_committing) {
        // Asked when each end is delivered: the first waiter to resume takes the turn, the rest wait on.
        co_await awaitSignal(this, &PromptStore::committed, [this] { return !m_committing; });
        ORV_GUARD(self);
    }
    // From here on, the end of this method must clear the flag and send committed(), or the
    // waiting changes would never get their turn.
    m_committing = true;
    // Copied after the wait, not before it, so the copy includes what the previous change stored.
    Templates next = m_templates;
    std::exception_ptr failure;
    bool stored = false;
    try {
        if (change(next)) {
            co_await saveTemplates(next);
            stored = true;
        }
    } catch (...) {
        // Held back rather than thrown at once, because the flag and the signal below must come
        // first.
        failure = std::current_exception();
    }
    // The store may have gone during the write; then there is nothing to update or announce, and a
    // failure still reaches the caller below.
    if (self) {
        m_committing = false;
        // Memory takes the change only once it is stored: a refused write leaves it as it was.
        if (stored)
            m_templates = std::move(next);
        // Sent after the flag is cleared and the memory replaced, so a resumed waiter sees a free
        // turn and the new templates. It is sent for failed and empty changes too.
        Q_EMIT committed();
        if (stored)
            Q_EMIT changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QList<PromptTemplate> PromptStore::getTemplates(PromptCategory category) const
{
    return m_templates.value(category);
}

std::optional<PromptTemplate> PromptStore::getTemplateById(const QString &id, PromptCategory category) const
{
    const auto it = m_templates.constFind(category);
    if (it == m_templates.constEnd())
        return std::nullopt;
    for (const PromptTemplate &t : *it) {
        // Returned as a copy, so the result stays valid when a later change replaces the list.
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

QCoro::Task<> PromptStore::addTemplate(PromptTemplate promptTemplate)
{
    co_await commit([promptTemplate](Templates &templates) {
        // operator[] creates the list when the category has none yet. Ids are not compared, so the
        // caller must bring a distinct one.
        templates[promptTemplate.category].append(promptTemplate);
        return true;
    });
}

QCoro::Task<> PromptStore::updateTemplate(PromptTemplate promptTemplate)
{
    co_await commit([promptTemplate](Templates &templates) {
        const auto it = templates.find(promptTemplate.category);
        if (it == templates.end())
            return false;
        for (PromptTemplate &t : *it) {
            if (t.id == promptTemplate.id) {
                // The time is taken when the change runs, after any wait for earlier changes, not
                // when the update was asked for.
                t = promptTemplate.copyWith(std::nullopt, std::nullopt, nowMicros());
                return true;
            }
        }
        // With false, commit() writes nothing and does not send changed(), and the call ends
        // without an error.
        return false;
    });
}

QCoro::Task<> PromptStore::deleteTemplate(QString id, PromptCategory category)
{
    // Written and announced also when nothing was removed.
    co_await commit([id, category](Templates &templates) {
        const auto it = templates.find(category);
        // Removes each template with this id, where an update stops at the first match. The
        // iterator belongs to commit()'s copy, so m_templates keeps its list until the write has
        // succeeded.
        if (it != templates.end())
            it->removeIf([&id](const PromptTemplate &t) { return t.id == id; });
        return true;
    });
}

} // namespace orv
