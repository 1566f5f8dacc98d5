/*
 * Checks the text formats the program reads and writes: JSON with its typed member readers, error
 * texts, env files and local ISO times. Each test feeds in literal text or values and compares the
 * result, sharing no state with the others. Malformed input has to end in a particular exception
 * type or an empty result, so callers can tell bad syntax from a wrong type.
 */
#include "platform/env_file.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/time_util.h"

#include <QTest>

using namespace orv;

class TestJsonEnv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A missing or null member yields the fallback, while a member of another type throws
    // TypeError and is never replaced by the fallback.
    void lenientAndStrictReading()
    {
        const Json obj = parseJson(QByteArray(R"({"s":"x","n":null,"i":7,"r":1.5,"b":true,"o":{},"a":[]})"));
        QCOMPARE(readString(obj, "s"), QStringLiteral("x"));
        QCOMPARE(readString(obj, "n", QStringLiteral("dflt")), QStringLiteral("dflt"));
        QCOMPARE(readString(obj, "missing", QStringLiteral("dflt")), QStringLiteral("dflt"));
        QCOMPARE(readInt(obj, "i"), 7);
        // A whole number widens to a real; the reverse is refused further down.
        QCOMPARE(readNumber(obj, "i"), 7.0);
        QCOMPARE(readNumber(obj, "r"), 1.5);
        QVERIFY(readBool(obj, "b"));
        QVERIFY(readObject(obj, "o"));
        // Null counts as absent here too, so the result is empty. The object read as an array
        // below throws instead.
        QVERIFY(!readArray(obj, "n"));
        QVERIFY_THROWS_EXCEPTION(TypeError, readString(obj, "i"));
        QVERIFY_THROWS_EXCEPTION(TypeError, readInt(obj, "r")); // a real is not a whole number
        QVERIFY_THROWS_EXCEPTION(TypeError, readBool(obj, "s"));
        QVERIFY_THROWS_EXCEPTION(TypeError, readArray(obj, "o"));
        QVERIFY_THROWS_EXCEPTION(TypeError, readString(Json::array(), "s"));
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(QByteArray("{oops")));
        // Text left over after a complete value is an error, and so is empty input in the next
        // line.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(QByteArray("[1] x")));
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(QByteArray()));
    }

    void memberOrderAndNumberKindsSurvive()
    {
        // Must come back byte for byte: members unsorted, 2.0 still with its fraction, and the
        // Chinese text not escaped.
        const QByteArray text(R"({"z":1,"a":2.0,"m":"中文"})");
        QCOMPARE(dumpJson(parseJson(text)), text);
        // A repeated member keeps its first place and takes the last value.
        QCOMPARE(dumpJson(parseJson(QByteArray(R"({"k":1,"j":2,"k":"last"})"))), QByteArray(R"({"k":"last","j":2})"));
    }

    void nestingIsBounded_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("close");
        QTest::newRow("arrays") << QByteArray("[") << QByteArray("]");
        QTest::newRow("objects") << QByteArray("{\"a\":") << QByteArray("}");
    }
    void nestingIsBounded()
    {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, close);
        // The innermost array may stay empty, but an object's member needs a value, hence the 0.
        // Two levels give [[]] or {"a":{"a":0}}.
        const auto nested = [&](int levels) {
            return open.repeated(levels) + (open == "[" ? "" : "0") + close.repeated(levels);
        };
        const Json deepest = parseJson(nested(kMaxJsonDepth));
        QCOMPARE(dumpJson(deepest), nested(kMaxJsonDepth)); // a value within the bound dumps back
        // The bound is inclusive: kMaxJsonDepth levels parse, and one more is refused.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(nested(kMaxJsonDepth + 1)));
        // Far past the bound the parser must still throw and not exhaust the stack.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(nested(200000)));
        // Deep inside a member, after other members.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson("{\"id\":\"x\",\"status\":" + nested(200000) + "}"));
    }

    void errorTextForms()
    {
        QCOMPARE(Exception(QStringLiteral("坏了")).toString(), QStringLiteral("Exception: 坏了"));
        // Our own exceptions put their type in front of the message; a standard one gives just its
        // what() text.
        QCOMPARE(errorText(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
        QVERIFY(!errorTrace(std::make_exception_ptr(Exception(QStringLiteral("x")))).isEmpty());
    }

    void envFileSyntax()
    {
        // Covers a trailing space, an export prefix, escaped quotes and a # inside quotes, an =
        // inside a value, and a comment after an unquoted value.
        const EnvFile env = EnvFile::parse(QByteArray("# comment\n"
                                                      "SUPABASE_URL=https://example.test \n"
                                                      "export QUOTED=\"a \\\"b\\\" # c\"\n"
                                                      "SINGLE='x=y'\n"
                                                      "TRAIL=value # note\n"
                                                      "EMPTY=\n"
                                                      "not a line\n"));
        QCOMPARE(env.value(QStringLiteral("SUPABASE_URL")), QStringLiteral("https://example.test"));
        QCOMPARE(env.value(QStringLiteral("QUOTED")), QStringLiteral("a \"b\" # c"));
        QCOMPARE(env.value(QStringLiteral("SINGLE")), QStringLiteral("x=y"));
        QCOMPARE(env.value(QStringLiteral("TRAIL")), QStringLiteral("value"));
        QVERIFY(env.contains(QStringLiteral("EMPTY")));
        // The comment and the line without an = are skipped, which leaves five entries, the empty
        // one included.
        QCOMPARE(env.entries().size(), 5);
        QVERIFY_THROWS_EXCEPTION(IoError, EnvFile::load(QStringLiteral("/nonexistent/.env")));
    }

    void isoLocalTimes()
    {
        // Times are microseconds since the epoch, hence the factor of 1000. The date is built in
        // local time, so the expected texts hold in whatever zone the test runs.
        const qint64 t = QDateTime(QDate(2026, 1, 31), QTime(9, 5, 7, 123)).toMSecsSinceEpoch() * 1000;
        QCOMPARE(formatIsoLocal(t), QStringLiteral("2026-01-31T09:05:07.123"));
        // The fraction has three digits while the microseconds are whole milliseconds, and six
        // otherwise: 123 ms and 45 µs become .123045.
        QCOMPARE(formatIsoLocal(t + 45), QStringLiteral("2026-01-31T09:05:07.123045"));
        QCOMPARE(formatIsoLocal(t, QLatin1Char(' ')), QStringLiteral("2026-01-31 09:05:07.123"));
        QCOMPARE(parseIsoLocal(QStringLiteral("2026-01-31T09:05:07.123045")).value(), t + 45);
        // Reading accepts a space as well as the T, and three digits as well as six.
        QCOMPARE(parseIsoLocal(QStringLiteral("2026-01-31 09:05:07.123")).value(), t);
        QVERIFY(!parseIsoLocal(QStringLiteral("yesterday")));
    }
};

QTEST_GUILESS_MAIN(TestJsonEnv)
#include "test_json_env.moc"
