#pragma once
// The generation services and the hosted back end as the loopback fake server plays them.

#include "support/fake_http_server.h"

#include <QString>

namespace orv {
class ApiConfigManager;
}

namespace orv::test {

// A file's bytes with their content type.
FakeResponse fileReply(const QByteArray &body, const QByteArray &type);

// A chat completion whose first choice says `content`.
FakeResponse chatAnswer(const QString &content);

// Well-behaved default answers: chat completions, images (plain and Gemini), video jobs (created,
// then completed at once), their files under "/files/", storage uploads, character registration
// and an empty version list. Later routes of a test win over these.
void routeDefaultServices(FakeHttpServer &server);

// One auto-mode production as the service plays it: the story for the script writer's request,
// `characters` (a JSON list) for the character designer's, `shots` shots for the storyboard's;
// every image is the file at `imagePath`, every video job finishes after `processingPolls`
// queries at 40 % with the file at `clipPath`.
struct ProductionAnswers {
    QString story;
    QString characters;
    int shots = 1;
    QString imagePath;
    QString clipPath;
    int processingPolls = 0;
};
void routeProduction(FakeHttpServer &server, const ProductionAnswers &answers);

// Points the three roles at the server ("<base>/v1"), with `key` (empty: no key) and the models
// the tests expect.
void pointRolesAt(ApiConfigManager &config, const FakeHttpServer &server, const QString &key);

} // namespace orv::test
