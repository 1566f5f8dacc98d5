/*
 * Checks how LegacyTemplateMap edits and reads a JSON object of template categories that
 * Preferences holds as one text under a single key. The write tests store a map, pass a few edited
 * categories to write() and compare the complete stored text afterwards, so member order and
 * unrelated values count as much as the edit itself. The read tests take the opposite direction:
 * read() gets a list of wanted categories and either returns them in order or throws Error. Store
 * calls are awaited before the next check, and the fixture opens a new database file for each data
 * row.
 */
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/workspace/legacy_template_map.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QTest>

using namespace orv;

// QFETCH and addColumn carry Categories through QVariant, which needs the type registered; the
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(LegacyTemplateMap::Categories)

namespace {
using Categories = LegacyTemplateMap::Categories;
using Templates = LegacyTemplateMap::Templates;

// JSON written with single quotes, which keeps the tables readable.
QString q(const char *text)
{
    // The swap hits each apostrophe, so a table text cannot contain one as data.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}
} // namespace

class TestLegacyTemplateMap : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    int counter = 0;

private Q_SLOTS:
    void init()
    {
        // QTest runs init() before each data row, and the counter gives prefs_1.db, prefs_2.db and
        // so on. The new store is built before the assignment drops the old one, so the two must
        // not share a path.
        prefs = std::make_unique<Preferences>(env.appData() + QStringLiteral("/prefs_%1.db").arg(++counter));
    }

    void writesOnlyItsCategoriesInPlace_data()
    {
        QTest::addColumn<QString>("stored"); // null: no stored map
        QTest::addColumn<Categories>("edited");
        QTest::addColumn<QByteArray>("expected");

        const Templates story{{QStringLiteral("温柔"), QStringLiteral("写一个\"温暖\"的故事\n")}};
        QTest::newRow("no map yet") << QString() << Categories{{QStringLiteral("story"), story}}
                                    << q("{'story':{'温柔':'写一个\\\"温暖\\\"的故事\\n'}}").toUtf8();
        QTest::newRow("existing category keeps its place, others untouched")
            << q("{'x':[1,2.5,{'b':1,'a':2}],'story':{'old':'t'},'video':{'v':'w'}}")
            << Categories{{QStringLiteral("story"), story}}
            << q("{'x':[1,2.5,{'b':1,'a':2}],'story':{'温柔':'写一个\\\"温暖\\\"的故事\\n'},'video':{'v':'w'}}")
                   .toUtf8();
        // The value 5 is no template object, yet write() must carry it over because story is not
        // being edited. Listing b before a shows that templates keep their given order and are not
        // sorted.
        QTest::newRow("new category appended, an unreadable other one kept")
            << q("{'story':5,'video':{'v':'w'}}")
            << Categories{{QStringLiteral("prop"), Templates{{QStringLiteral("b"), QStringLiteral("2")},
                                                             {QStringLiteral("a"), QStringLiteral("1")}}}}
            << q("{'story':5,'video':{'v':'w'},'prop':{'b':'2','a':'1'}}").toUtf8();
        QTest::newRow("emptied category written as an empty object")
            << q("{'scene':{'a':'1'},'prop':{'p':'q'}}") << Categories{{QStringLiteral("scene"), Templates{}}}
            << q("{'scene':{},'prop':{'p':'q'}}").toUtf8();
        // The edit order is video, image, character, but image and video stay at their stored
        // positions; just character, which was not stored, goes to the end.
        QTest::newRow("several categories at once")
            << q("{'image':{'i':'1'},'story':{'s':'2'},'video':{'v':'3'}}")
            << Categories{{QStringLiteral("video"), Templates{{QStringLiteral("v2"), QStringLiteral("新")}}},
                          {QStringLiteral("image"), Templates{}},
                          {QStringLiteral("character"), Templates{{QStringLiteral("c"), QStringLiteral("x")}}}}
            << q("{'image':{},'story':{'s':'2'},'video':{'v2':'新'},'character':{'c':'x'}}").toUtf8();
    }

    void writesOnlyItsCategoriesInPlace()
    {
        QFETCH(QString, stored);
        QFETCH(Categories, edited);
        QFETCH(QByteArray, expected);
        // A null text leaves the key absent, which is a different case from storing a text without
        // content.
        if (!stored.isNull())
            test::await(prefs->setString(LegacyTemplateMap::key(), stored));

        test::await(LegacyTemplateMap::write(*prefs, edited));

        QCOMPARE(prefs->getString(LegacyTemplateMap::key())->toUtf8(), expected);
    }

    void neverOverwritesAMapThatIsNoObject_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("array") << QStringLiteral("[1,2]");
        QTest::newRow("not JSON") << QStringLiteral("{\"story\":");
        QTest::newRow("empty text") << QString(QLatin1String(""));
    }

    void neverOverwritesAMapThatIsNoObject()
    {
        QFETCH(QString, stored);
        test::await(prefs->setString(LegacyTemplateMap::key(), stored));

        // The await stands inside the macro so that an Error raised while the write task runs is
        // caught here too.
        QVERIFY_THROWS_EXCEPTION(
            Error, test::await(LegacyTemplateMap::write(
                       *prefs, {{QStringLiteral("story"), {{QStringLiteral("a"), QStringLiteral("b")}}}})));

        QCOMPARE(*prefs->getString(LegacyTemplateMap::key()), stored);
    }

    void readsCategoriesStrictly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("fails");
        QTest::newRow("valid, order kept") << q("{'video':{'z':'1','a':'2'},'story':{}}") << false;
        QTest::newRow("unasked category may be anything") << q("{'video':{'z':'1','a':'2'},'x':7}") << false;
        QTest::newRow("category not an object") << q("{'video':['z']}") << true;
        QTest::newRow("category null") << q("{'video':null}") << true;
        QTest::newRow("text not a string") << q("{'video':{'z':1}}") << true;
        QTest::newRow("map not an object") << q("'video'") << true;
        QTest::newRow("not JSON") << QStringLiteral("{") << true;
    }

    void readsCategoriesStrictly()
    {
        QFETCH(QString, stored);
        QFETCH(bool, fails);
        test::await(prefs->setString(LegacyTemplateMap::key(), stored));
        const QStringList wanted{QStringLiteral("video"), QStringLiteral("story")};

        if (fails) {
            QVERIFY_THROWS_EXCEPTION(Error, LegacyTemplateMap::read(*prefs, wanted));
            return;
        }
        const Categories read = LegacyTemplateMap::read(*prefs, wanted);
        // The result has one entry per wanted category, in the order asked. In the row with x the
        // story category is not stored at all, and read[1] must still exist with no templates.
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].first, QStringLiteral("video"));
        QCOMPARE(read[0].second,
                 (Templates{{QStringLiteral("z"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}}));
        QVERIFY(read[1].second.isEmpty());
    }

    void absentMapReadsEmptyAndUnreadableOneIsKeptAside()
    {
        // Nothing has been stored for this test yet, so read() must not throw on a missing key;
        // value(0) yields an empty pair if the list has no entry.
        QVERIFY(LegacyTemplateMap::read(*prefs, {QStringLiteral("story")}).value(0).second.isEmpty());

        test::await(prefs->setString(LegacyTemplateMap::key(), q("{'story':3}")));
        // keepAside() returns the key of the copy, and the copy can be read back at once without
        // awaiting anything. Callers should use the returned key, since the test fixes just its
        // prefix.
        const QString backup = LegacyTemplateMap::keepAside(*prefs);
        QVERIFY(backup.startsWith(QStringLiteral("prompts_unreadable_")));
        QCOMPARE(*prefs->getString(backup), q("{'story':3}"));
    }
};

QTEST_GUILESS_MAIN(TestLegacyTemplateMap)
#include "test_legacy_template_map.moc"
