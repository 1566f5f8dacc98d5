#include "views/kit/bound_settings.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/app/log_service.h"

#include <QWidget>

namespace orv {

BoundSettings::BoundSettings(Preferences &prefs, LogService &log, Mode mode, Texts texts, QWidget *host,
                             std::function<bool()> shown, QObject *parent)
    : QObject(parent), m_prefs(&prefs), m_log(&log), m_mode(mode), m_texts(std::move(texts)), m_host(host),
      m_shown(std::move(shown))
{
}

BoundSettings::~BoundSettings() = default;

void BoundSettings::load()
{
    if (!m_prefs)
        return;
    QString error;
    for (const std::unique_ptr<Entry> &entry : m_entries) {
        entry->unreadable = !entry->load(*m_prefs, error);
        entry->loaded = entry->shown();
    }
    if (!error.isEmpty() && !m_texts.loadFailed.isEmpty() && m_log)
        m_log->error(m_texts.loadFailed, error);
}

QCoro::Task<bool> BoundSettings::save()
{
    const QPointer self(this);
    // Copies: the panel may go while the writes run, and a quit cut short ends the services too.
    const QPointer<Preferences> prefs = m_prefs;
    const QPointer<LogService> log = m_log;
    const Texts texts = m_texts;
    struct Step {
        QVariant value;
        Write write; // none: the value is left as stored
    };
    std::vector<Step> steps;
    for (const std::unique_ptr<Entry> &entry : m_entries) {
        const QVariant value = entry->shown();
        // What could not be read is written over only once the user changed it.
        const bool keep = m_mode == Mode::workingCopy && entry->unreadable && value == entry->loaded;
        steps.push_back({value, keep ? Write() : entry->writer(value)});
    }
    const QString details = texts.savedDetails ? texts.savedDetails() : QString();
    // Which writes landed: those before a refused one did.
    std::vector<bool> landed(steps.size(), false);
    QString failure;
    try {
        for (size_t i = 0; i < steps.size(); ++i) {
            if (!steps[i].write)
                continue;
            if (!prefs)
                throw Exception(QStringLiteral("存储已关闭"));
            co_await steps[i].write(*prefs);
            landed[i] = true;
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (log) {
        if (!failure.isEmpty()) {
            if (!texts.saveFailed.isEmpty())
                log->error(texts.saveFailed, failure);
        } else if (!texts.saved.isEmpty()) {
            if (texts.savedAsAction)
                log->action(texts.saved);
            else
                log->info(texts.saved, details);
        }
    }
    ORV_GUARD(self, failure.isEmpty());
    // Written now, so read as stored from here on, also when a later write failed: the store no
    // longer holds what was loaded, and a value set back to it must be written too.
    for (size_t i = 0; i < steps.size(); ++i)
        if (landed[i])
            m_entries[i]->unreadable = false;
    if (failure.isEmpty()) {
        show(m_texts.savedMessage);
        co_return true;
    }
    // A value the store refused is not the panel's either; one changed meanwhile is its own save's.
    if (m_mode == Mode::atOnce && prefs) {
        QString ignored; // kept aside and logged at the load already
        for (size_t i = 0; i < steps.size(); ++i) {
            Entry &entry = *m_entries[i];
            if (!entry.options.keepOnRefusal && entry.shown() == steps[i].value)
                entry.load(*prefs, ignored);
        }
    }
    show(m_texts.refused, failure);
    co_return false;
}

void BoundSettings::show(const Message &message, const QString &failure)
{
    if (message.text.isEmpty() || !m_host || (m_shown && !m_shown()))
        return;
    const QString text = message.text + failure;
    Toast::show(m_host, text, message.color, message.duration);
}

} // namespace orv
