/*
 * Checks the rules that choose the image shown for a character, the state of its image area, and
 * the kind of source an image string names. Qt Test runs the _data slot first, then the slot of
 * the same name once for each row. A row sets four fields of a CharacterModel and expects both a
 * reference and a state, as the two must agree on whether there is an image.
 */
#include "logic/auto_mode_character_rules.h"

#include <QTest>

using namespace orv;
using namespace orv::automode;

// Test columns carry their values through QMetaType, so the type is declared here at global scope,
// ahead of its use in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// A null pointer gives an optional without a value, while "" gives one that is set but empty.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
}
} // namespace

class TestAutoModeCharacterRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void imageAreaState_data()
    {
        QTest::addColumn<std::optional<QString>>("local");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<std::optional<QString>>("reference");
        QTest::addColumn<int>("state");
        const int image = int(CharacterImageState::image), progress = int(CharacterImageState::progress),
                  failure = int(CharacterImageState::failure), idle = int(CharacterImageState::idle);
        QTest::newRow("nothing") << opt(nullptr) << opt(nullptr) << false << opt(nullptr) << opt(nullptr) << idle;
        // The test creates no file at this path, so the reference is expected from the field
        // alone.
        QTest::newRow("local wins over url")
            << opt("/gone/a.png") << opt("https://x/a.png") << false << opt(nullptr) << opt("/gone/a.png") << image;
        QTest::newRow("url alone") << opt(nullptr) << opt("https://x/a.png") << false << opt(nullptr)
                                   << opt("https://x/a.png") << image;
        // The local path is picked for being set, so the url is not fallen back on.
        QTest::newRow("empty local hides url")
            << opt("") << opt("https://x/a.png") << false << opt(nullptr) << opt(nullptr) << idle;
        QTest::newRow("old image kept while regenerating")
            << opt(nullptr) << opt("https://x/a.png") << true << opt(nullptr) << opt("https://x/a.png") << image;
        QTest::newRow("image hides error")
            << opt("/a.png") << opt(nullptr) << false << opt("失败") << opt("/a.png") << image;
        // A leftover error does not show while a new image is made: progress ranks above failure.
        QTest::newRow("generating") << opt(nullptr) << opt("") << true << opt("旧错误") << opt(nullptr) << progress;
        QTest::newRow("failed") << opt(nullptr) << opt(nullptr) << false << opt("失败") << opt(nullptr) << failure;
    }
    void imageAreaState()
    {
        QFETCH(std::optional<QString>, local);
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, generating);
        QFETCH(std::optional<QString>, error);
        QFETCH(std::optional<QString>, reference);
        QFETCH(int, state);
        CharacterModel c{.name = QStringLiteral("A"), .prompt = QStringLiteral("p")};
        c.localImagePath = local;
        c.imageUrl = url;
        c.isGeneratingImage = generating;
        c.errorMessage = error;
        QCOMPARE(characterImageReference(c), reference);
        QCOMPARE(int(characterImageState(c)), state);
    }

    void sources()
    {
        QCOMPARE(imageSourceOf(QStringLiteral("data:image/png;base64,AAAA")), ImageSource::dataUri);
        QCOMPARE(imageSourceOf(QStringLiteral("data:image/png,raw")), ImageSource::dataUri);
        QCOMPARE(imageSourceOf(QStringLiteral("http://h/a.png")), ImageSource::web);
        QCOMPARE(imageSourceOf(QStringLiteral("https://h/a.png")), ImageSource::web);
        QCOMPARE(imageSourceOf(QStringLiteral("/home/u/a.png")), ImageSource::localFile);
        // A scheme other than data, http or https falls through to localFile.
        QCOMPARE(imageSourceOf(QStringLiteral("ftp://h/a.png")), ImageSource::localFile);
    }
};

QTEST_APPLESS_MAIN(TestAutoModeCharacterRules)
#include "test_auto_mode_character_rules.moc"
