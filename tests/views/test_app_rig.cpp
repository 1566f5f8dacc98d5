/*
 * Checks the fake surroundings that screen tests run on: a chat call built from the rig's own
 * configuration must reach the fake server and bring its answer back.
 */
#include "rig/app_rig.h"
#include "services/generation/api_config_manager.h"
#include "support/await.h"
#include "support/fake_services.h"

#include <QTest>

using namespace orv;

class TestAppRig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fakeAnswersAChatThroughTheContextsConfiguration()
    {
        test::AppRig rig;
        QCOMPARE(&AppContext::current(), &rig.context());
        const Json messages = Json::array({{{"role", "user"}, {"content", "你好"}}});
        ApiService api = rig.context().apiConfig().createApiService();
        QCOMPARE(test::await(api.chatCompletion(messages, QStringLiteral("gpt-test"))).firstContent(),
                 QStringLiteral("好的"));

        // Replaces the default answer 好的. The ApiService made earlier must bring the new one,
        // since the server picks an answer per request.
        rig.server().on("POST", QStringLiteral("/v1/chat/completions"), test::chatAnswer(QStringLiteral("换个说法")));
        QCOMPARE(test::await(api.chatCompletion(messages, QStringLiteral("gpt-test"))).firstContent(),
                 QStringLiteral("换个说法"));
        const auto sent = rig.server().requestsTo(QStringLiteral("/v1/chat/completions"));
        // The call served by the default answer is recorded too.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.first().header("authorization"), QByteArray("Bearer sk-test"));
    }
};

QTEST_MAIN(TestAppRig)
#include "test_app_rig.moc"
