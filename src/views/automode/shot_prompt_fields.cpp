/*
 * Passes edits of shot prompts from text fields to the controller after a delay, one waiting text
 * per shot key. Typing schedules the text under the field's current key, and when the delay ends
 * the project id is asked for again and the trimmed text is sent. An edit whose project is gone by
 * then is dropped.
 */
#include "views/automode/shot_prompt_fields.h"

#include "platform/async.h"
#include "services/automode/auto_mode_provider.h"
#include "views/kit/debounced_saves.h"
#include "views/kit/field_text.h"

#include <QTextEdit>

namespace orv {

namespace {
constexpr const char *kKeyProperty = "shotPromptKey";
}

ShotPromptFields::ShotPromptFields(AutoModeProvider &controller, ProjectId projectId, QObject *parent)
    : QObject(parent), m_controller(controller), m_projectId(std::move(projectId))
{
    m_saves = new DebouncedSaves(
        [this](const QString &key, const QString &text) {
            const std::optional<QString> id = m_projectId();
            if (!id)
                return;
            startDetached(m_controller.updateScenePrompt(*id, key.toInt(), text.trimmed()));
        },
        this);
}

ShotPromptFields::~ShotPromptFields()
{
    // An edit typed while the page faded out is passed on while the project id it asks still exists.
    passAllWaiting();
}

// Call once per field, as each call adds a connection; setKey moves a bound field to another shot.
void ShotPromptFields::bind(QTextEdit *field, int key)
{
    setKey(field, key);
    connect(field, &QTextEdit::textChanged, this, [this, field] {
        if (!m_projectId())
            return;
        // The key is read at each edit, not captured, so typing after setKey goes to the new shot
        // while text already waiting stays under the old key.
        m_saves->schedule(QString::number(field->property(kKeyProperty).toInt()), field->toPlainText());
    });
}

void ShotPromptFields::setKey(QTextEdit *field, int key)
{
    field->setProperty(kKeyProperty, key);
}

void ShotPromptFields::show(QTextEdit *field, int key, const QString &stored)
{
    // A field made while its shot's edit still waits (another step's card) shows that edit.
    const std::optional<QString> waiting = m_saves->waitingText(QString::number(key));
    ui::setTextIfIdle(field, waiting.value_or(stored));
}

bool ShotPromptFields::isPending(int key) const
{
    return m_saves->isPending(QString::number(key));
}

// Drops the waiting save, so the caller must store the returned text itself.
QString ShotPromptFields::takeNow(int key, const QString &fieldText)
{
    m_saves->cancel(QString::number(key));
    return fieldText.trimmed();
}

void ShotPromptFields::passAllWaiting()
{
    m_saves->flushAll();
}

} // namespace orv
