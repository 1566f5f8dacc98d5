/*
 * Checks how BoundSettings moves values between controls and the stored preferences, once in the
 * atOnce mode and once in the workingCopy mode. Each test binds settings to plain variables or to
 * an editor, loads them, changes what is shown and starts a save. It then interferes while the
 * save's task is still held: a control changes, or the host widget is deleted. Only then is the
 * task awaited, and the controls, the store and the log are compared with what should have
 * survived. The store and the log are made anew for each test.
 */
#include "platform/preferences.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/kit/bound_settings.h"
#include "views/kit/toast.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace orv;

namespace {

// A value the panel holds in a member, as the panels' working copies and choices.
template <class T> BoundSettings::Control<T> member(T &value)
{
    // Both functions hold a reference to the caller's variable, so the variable has to outlive
    // every load and save that goes through the control.
    return {[&value] { return value; }, [&value](const T &shown) { value = shown; }};
}

} // namespace

class TestBoundSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestEnv> env;
    // Declared after env and before log, because each one is built on the one before it and
    // members are destroyed in reverse order.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<LogService> log;

    QString path() const { return env->appData() + QStringLiteral("/preferences.sqlite"); }
    QStringList lines(const QString &level) const
    {
        QStringList out;
        // An entry with details becomes "message | details" and one without stays the bare
        // message, so a test can tell the two apart by the text alone.
        for (const LogEntry &e : log->logs())
            if (e.level == level)
                out << e.message + (e.details ? QStringLiteral(" | ") + *e.details : QString());
        return out;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<test::TestEnv>();
        prefs = std::make_unique<Preferences>(path());
        log = std::make_unique<LogService>(*prefs);
    }
    void cleanup()
    {
        // The reverse of init(): the log was built on the preferences, and the preferences on a
        // file in the environment's folder.
        log.reset();
        prefs.reset();
        env.reset();
    }

    // Only a control that still shows what the refused save wrote is given the stored value back:
    // one changed meanwhile belongs to its own save, and a typed text stays.
    void aRefusalGivesBackOnlyWhatTheSaveWrote()
    {
        // These two values are stored before anything is bound, so that a refused save has
        // something to give back.
        test::await(settings::storyboardImageTemplate.write(*prefs, QStringLiteral("A")));
        test::await(settings::storyboardVideoTemplate.write(*prefs, QStringLiteral("V")));
        QWidget host;
        host.resize(400, 300);
        host.show();
        auto *editor = new QPlainTextEdit(&host);
        QString image, video;
        BoundSettings bound(*prefs, *log, BoundSettings::Mode::atOnce,
                            {.saveFailed = QStringLiteral("保存失败"), .refused = {.text = QStringLiteral("失败: ")}},
                            &host);
        bound.bind(settings::storyboardImageTemplate, member(image));
        bound.bind(settings::storyboardVideoTemplate, member(video));
        bound.bind(settings::characterReferenceStylePrompt,
                   BoundSettings::Control<QString>{[editor] { return editor->toPlainText(); },
                                                   [editor](const QString &text) { editor->setPlainText(text); }},
                   {.keepOnRefusal = true});
        bound.load();
        QCOMPARE(image, QStringLiteral("A"));
        QCOMPARE(video, QStringLiteral("V"));

        image = QStringLiteral("B");
        video = QStringLiteral("W");
        editor->setPlainText(QStringLiteral("typed"));
        // Refusing starts only now. Any earlier, the two writes that prepare the stored values
        // would fail as well.
        test::refuseWrites(path());
        // The task is kept and awaited later, so that video can change in between. The save took
        // W, the control then shows X, and since the two differ X must stay.
        QCoro::Task<bool> saving = bound.save();
        video = QStringLiteral("X");
        QVERIFY(!test::await(std::move(saving)));
        QCOMPARE(image, QStringLiteral("A"));
        QCOMPARE(video, QStringLiteral("X"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("typed"));
        QCOMPARE(settings::storyboardImageTemplate.get(*prefs), QStringLiteral("A"));
        // Three controls were changed, yet the refused save as a whole leaves one error line.
        QCOMPARE(lines(QStringLiteral("ERROR")).size(), 1);
        QVERIFY(lines(QStringLiteral("ERROR")).first().startsWith(QStringLiteral("保存失败 | ")));
        const QString shown = Toast::current(&host)->text();
        QVERIFY2(shown.startsWith(QStringLiteral("失败: ")) && shown.contains(QStringLiteral("disk is full")),
                 qPrintable(shown));
    }

    // The panel may close while its save runs: every write still lands and the outcome is logged.
    void theWritesGoOnWhenThePanelGoes()
    {
        // On the heap because the test deletes the host itself, in the middle of the save.
        auto *host = new QWidget;
        QString folder;
        bool autoSave = false;
        auto *bound = new BoundSettings(*prefs, *log, BoundSettings::Mode::workingCopy,
                                        {.saved = QStringLiteral("已保存"), .savedAsAction = true}, host, {}, host);
        bound->bind(settings::imageSavePath, member(folder));
        bound->bind(settings::autoSaveImages, member(autoSave));
        bound->load();
        folder = QStringLiteral("/srv/images");
        autoSave = true;
        QCoro::Task<bool> saving = bound->save();
        // The task and the bound variables are locals of the test, so they outlive the host and
        // can still be used after this.
        delete host;
        QVERIFY(test::await(std::move(saving)));
        // stored() is compared as an optional, so a key that was never written would not pass for
        // one that holds the value.
        QCOMPARE(settings::imageSavePath.stored(*prefs), std::optional(QStringLiteral("/srv/images")));
        QCOMPARE(settings::autoSaveImages.stored(*prefs), std::optional(true));
        QCOMPARE(lines(QStringLiteral("ACTION")), QStringList{QStringLiteral("已保存")});
    }
};

QTEST_MAIN(TestBoundSettings)
#include "test_bound_settings.moc"
