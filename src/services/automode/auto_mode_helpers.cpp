/*
 * Text and path helpers for the auto mode: they read characters and shots out of a model's answer,
 * judge image addresses, build file names and check where a path lies. Both list parsers cut the
 * array out with the same helper and read their members through another, so one malformed item
 * fails the whole answer. Parsing reports trouble by throwing, while the address and path checks
 * just answer false. The state kept between calls is the last millisecond handed out and the
 * compiled patterns.
 */
#include "services/automode/auto_mode_helpers.h"

#include "platform/errors.h"
#include "platform/json.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>

namespace orv::automode {

namespace {

Json cutArray(const QString &answer, const QString &noArrayMessage)
{
    // The match is greedy and crosses line breaks, so prose or a code fence around the array is
    // dropped. A bracket in that prose is cut out with it: "See [1]: [{}]" gives "[1]: [{}]",
    // which is not valid JSON.
    static const QRegularExpression re(QStringLiteral(R"(\[[\s\S]*\])"));
    const auto m = re.match(answer);
    if (!m.hasMatch())
        throw Exception(noArrayMessage);
    Json value = parseJson(m.captured(0).toUtf8());
    requireArray(value, "list");
    // Checked for all items before one is read, so the parsers below can look up members without
    // testing the type again. An empty array passes and gives an empty list.
    for (const Json &item : value)
        requireObject(item, "list item");
    return value;
}

// The first of `keys` that is present (not absent, not null); it must be a text.
QString firstText(const Json &item, std::initializer_list<std::string_view> keys, const QString &fallback = {})
{
    for (auto key : keys) {
        if (auto v = readOptString(item, key))
            return *v;
    }
    return fallback;
}

} // namespace

QList<CharacterModel> parseCharacterList(const QString &answer)
{
    const Json list = cutArray(answer, QStringLiteral("模型的回答中没有角色列表（JSON 数组），请重新生成"));
    QList<CharacterModel> out;
    for (const Json &item : list) {
        CharacterModel c;
        c.name = firstText(item, {"name"}, QStringLiteral("未命名角色"));
        c.prompt = firstText(item, {"prompt", "description"});
        out.append(std::move(c));
    }
    return out;
}

QList<SceneModel> parseSceneList(const QString &answer)
{
    const Json list = cutArray(answer, QStringLiteral("模型的回答中没有分镜列表（JSON 数组），请重新生成"));
    QList<SceneModel> out;
    int position = 0;
    for (const Json &item : list) {
        SceneModel s;
        // The number is the place in the answer, from 0; a number the model wrote itself is not
        // read.
        s.index = position++;
        s.script = firstText(item, {"script", "description"});
        s.imagePrompt = firstText(item, {"imagePrompt", "prompt"});
        out.append(std::move(s));
    }
    return out;
}

bool isWebUrl(const QString &address)
{
    // Strict parsing refuses malformed addresses instead of repairing them.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isDataImageUri(const QString &address)
{
    // An embedded picture can run to megabytes, so just the first 64 characters go through the URL
    // parser.
    const QUrl url(address.left(64));
    return url.scheme().toLower() == QLatin1String("data") && address.startsWith(QLatin1String("data:image/")) &&
           address.contains(QLatin1String("base64,"));
}

bool isUsableImageAddress(const QString &address)
{
    return isWebUrl(address) || isDataImageUri(address);
}

QString safeFileComponent(const QString &text, qsizetype maxBytes)
{
    QString out;
    qsizetype bytes = 0;
    // Whole characters only, up to the bytes a file system allows for the part.
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character in two units; cutting between them would leave text
        // that UTF-8 cannot hold.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        QString ch = text.mid(i, pair ? 2 : 1);
        i += ch.size();
        if (ch.size() == 1 &&
            (ch[0].isSurrogate() || ch[0].unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(ch[0])))
            ch = QStringLiteral("_");
        const qsizetype size = ch.toUtf8().size();
        // At 150 bytes, fifty characters of three bytes fit; a fifty-first would make 153 and ends
        // the loop.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        out += ch;
    }
    // Trimmed after the cut, because the cut itself can leave a dot or blank at the end.
    while (!out.isEmpty() && (out.front() == QLatin1Char('.') || out.front().isSpace()))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back().isSpace()))
        out.chop(1);
    // Windows reserves these names with an extension too: "con.txt" becomes "_con.txt", "console"
    // stays.
    static const QRegularExpression reserved(QStringLiteral(R"(^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(out).hasMatch())
        out.prepend(QLatin1Char('_'));
    if (out.isEmpty())
        out = QStringLiteral("unnamed");
    return out;
}

qint64 uniqueMillis()
{
    static std::atomic<qint64> last{0};
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 prev = last.load();
    while (true) {
        // Two calls at millisecond 1000 get 1000 and 1001; a clock set back also counts on from
        // the last value.
        const qint64 next = now > prev ? now : prev + 1;
        // On failure the exchange loads the current value into prev, so the next round starts from
        // what another thread stored.
        if (last.compare_exchange_weak(prev, next))
            return next;
    }
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo fi(path);
    // A path that does not exist has no canonical form (Qt returns an empty text), so it is made
    // absolute and cleaned of ".." instead.
    const QString file = fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
    const QFileInfo di(folder);
    const QString dir = di.exists() ? di.canonicalFilePath() : QDir::cleanPath(di.absoluteFilePath());
    if (file.isEmpty() || dir.isEmpty())
        return false;
    // The closing slash keeps "/data/img2/a.png" from counting as inside "/data/img".
    return file.startsWith(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
}

QString cutApiMessage(const QString &text)
{
    if (!text.contains(QLatin1String("ApiException")))
        return text;
    // The lazy group ends at the first " (Status:" or at the end: "ApiException: quota used up
    // (Status: 429)" gives "quota used up".
    static const QRegularExpression re(QStringLiteral(R"(ApiException: (.+?)(?= \(Status:|$))"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : text;
}

QString stoppedShotNote()
{
    return QStringLiteral("生成已停止，请点击\"重新生成\"");
}

bool hasVideo(const SceneModel &scene)
{
    return (scene.videoUrl && !scene.videoUrl->isEmpty()) || (scene.localVideoPath && !scene.localVideoPath->isEmpty());
}

} // namespace orv::automode
