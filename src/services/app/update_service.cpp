/*
 * Looks up the newest published version and, on request, fetches, verifies and opens its package.
 * checkForUpdate() turns a failure into a log entry and an empty result, while
 * downloadAndInstall() wraps installPackage() to log and rethrow. installPackage() depends on its
 * order: address, file name and key are checked before anything is fetched, then come the
 * signature, the package under a temporary name, the check on a worker, and only after that the
 * final name and the opening.
 */
#include "services/app/update_service.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/app/supabase_client.h"
#include "services/base/http_client.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLibrary>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <type_traits>

// Two steps are needed because # does not expand its argument. The outer macro expands
// ORVANE_BUILD_NUMBER first; with the inner one alone the text would be the macro's name, and the
// build number would come out as 0.
#define ORV_STRINGIFY_(x) #x
#define ORV_STRINGIFY(x) ORV_STRINGIFY_(x)

namespace orv {

namespace {

constexpr int kEd25519KeySize = 32;
constexpr int kEd25519SignatureSize = 64;

[[noreturn]] void fail(const QString &message)
{
    throw Exception(message);
}

// Removes a not yet verified download (and its partial file) however the install ends.
struct UnverifiedFile {
    // installPackage() replaces this with the path the download reports, so the destructor removes
    // the file really written. Removing a file that does not exist only returns false, so early
    // exits need no case of their own.
    QString path;
    ~UnverifiedFile() { QFile::remove(path); }
};

// The signature file holds the 64 raw bytes, or their base64 text.
std::optional<QByteArray> signatureBytes(const QByteArray &body)
{
    // The length decides the form. 64 bytes make 88 base64 characters with padding, so the text
    // form is not mistaken for the raw one. Raw bytes are returned untrimmed, as a byte that looks
    // like whitespace belongs to the signature.
    if (body.size() == kEd25519SignatureSize)
        return body;
    // Trimming drops a final newline, which the strict option would otherwise reject along with
    // any other character outside the alphabet.
    const auto decoded = QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == kEd25519SignatureSize)
        return decoded.decoded;
    return std::nullopt;
}

bool verifyFile(const QString &path, const QByteArray &rawPublicKey, const QByteArray &signature)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("无法读取更新包 %1: %2").arg(path, file.errorString()));
    // A file without content has nothing to map, so an empty array is checked in its place.
    if (file.size() == 0)
        return UpdateService::verifySignature(rawPublicKey, {}, signature);
    // Mapped rather than read: installers can be large.
    uchar *mapped = file.map(0, file.size());
    // Where mapping is not possible the file is read whole, which gives the same answer at the
    // cost of memory.
    if (!mapped)
        return UpdateService::verifySignature(rawPublicKey, file.readAll(), signature);
    // fromRawData() copies nothing: the view points into the mapping, so the answer has to be
    // computed before unmap().
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    const bool ok = UpdateService::verifySignature(rawPublicKey, view, signature);
    file.unmap(mapped);
    return ok;
}

// Names Windows takes for a device whatever their suffix (it also drops a trailing dot or space).
bool isWindowsDeviceName(const QString &name)
{
    // The optional group covers suffixes, so "nul.exe" and "COM1.tar.gz" match. "console.exe" does
    // not, because CON must be followed by a dot or the end.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name.trimmed()).hasMatch();
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

UpdateService::UpdateService(LogService &log, SupabaseClient &backend, HttpClient &http, Desktop &desktop,
                             QString publicKey, QObject *parent)
    : QObject(parent), m_log(log), m_backend(backend), m_http(http), m_desktop(desktop),
      m_publicKey(std::move(publicKey))
{
}

QString UpdateService::currentVersion()
{
    return QStringLiteral(ORVANE_VERSION);
}

qint64 UpdateService::currentBuildNumber()
{
    bool ok = false;
    // Going through text lets an empty or non-numeric define end as build 0 instead of a compile
    // error.
    const qint64 build = QStringLiteral(ORV_STRINGIFY(ORVANE_BUILD_NUMBER)).trimmed().toLongLong(&ok);
    return ok ? build : 0;
}

QCoro::Task<std::optional<AppVersion>> UpdateService::checkForUpdate()
{
    m_log.info(QStringLiteral("开始检查更新..."));
    const QPointer self(this);
    std::exception_ptr failure;
    try {
        const QString version = currentVersion();
        const qint64 build = currentBuildNumber();
        m_log.info(QStringLiteral("当前版本: ") + version + QLatin1Char('+') + QString::number(build));
        const Json rows = co_await m_backend.fetchLatestAppVersion();
        ORV_GUARD(self, std::nullopt);
        requireArray(rows, "app_versions");
        // An empty table is an expected answer, not a failure: it is logged as a warning and
        // reported as no update.
        if (rows.empty()) {
            m_log.warn(QStringLiteral("未找到版本信息"));
            co_return std::nullopt;
        }
        // The query sorts by build number, newest first, so the front row is the one to compare.
        AppVersion latest = AppVersion::fromJson(rows.front());
        m_log.info(QStringLiteral("最新版本: ") + latest.version + QLatin1Char('+') +
                   QString::number(latest.buildNumber));
        if (latest.isNewerThan(version, build)) {
            m_log.info(QStringLiteral("发现新版本: ") + latest.version);
            co_return latest;
        }
        m_log.info(QStringLiteral("当前已是最新版本"));
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    // The handler above only stores the exception. The service may have been destroyed during the
    // wait, so this guard has to run before m_log is used.
    ORV_GUARD(self, std::nullopt);
    m_log.error(QStringLiteral("检查更新失败"), errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<> UpdateService::downloadAndInstall(AppVersion version)
{
    m_log.info(QStringLiteral("开始下载更新: ") + version.downloadUrl);
    const QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await installPackage(std::move(version));
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    if (failure) {
        m_log.error(QStringLiteral("下载或安装失败"), errorText(failure));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> UpdateService::installPackage(AppVersion version)
{
    const QString url = version.downloadUrl;
    // These three checks throw before any request is sent or folder made, so a bad address, name
    // or key costs no download.
    requireSafeAddress(url);
    const QString name = packageFileName(url);
    const QByteArray publicKey = requirePublicKey();

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath() also succeeds for a folder that already exists, so only an unknown location or a
    // folder that cannot be made stops here.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw IoError(QStringLiteral("无法创建文档目录: ") + folder);
    const QString target = QDir(folder).filePath(name);

    const QPointer self(this);
    // Fetched ahead of the package, so that a missing or malformed signature ends the install
    // before the larger transfer.
    const QByteArray signature = co_await fetchSignature(url);
    ORV_GUARD(self);

    // Downloaded beside the target under a name of its own; once verified it takes the package's
    // name as a new file. The name comes from the address, which the signature does not cover: a
    // file of that name (a store, a document, an earlier package) is never replaced.
    UnverifiedFile unverified{target + QLatin1Char('.') +
                              QString::number(QRandomGenerator::system()->generate64(), 16) +
                              QStringLiteral(".unverified")};
    try {
        unverified.path = co_await m_http.download(url, unverified.path, timings().downloadStall, Landing::newFile);
    } catch (const NetworkError &e) {
        // A status means the server answered, and the message then names it. Without one the
        // original error goes on unchanged.
        if (e.status())
            fail(QStringLiteral("下载失败: ") + QString::number(e.status()));
        throw;
    }
    ORV_GUARD(self);
    m_log.info(QStringLiteral("下载完成: ") + target);

    // The worker gets its own copies of path, key and signature, so it does not rely on this
    // coroutine's frame while it reads the file.
    const QString path = unverified.path;
    const bool valid =
        co_await runOnWorker([path, publicKey, signature] { return verifyFile(path, publicKey, signature); });
    ORV_GUARD(self);
    // Has to stay ahead of landAsNewFile(): the throw leaves through the destructor of unverified,
    // which deletes the package before it can get its final name.
    if (!valid)
        fail(QStringLiteral("更新包签名验证失败，安装包可能已被篡改，已取消安装"));

    QString landed;
    try {
        landed = landAsNewFile(unverified.path, target);
    } catch (const IoError &e) {
        throw IoError(QStringLiteral("无法保存安装包: ") + target + QStringLiteral(" (") + e.message() +
                      QLatin1Char(')'));
    }

    // Opens landed, not target. If "setup.exe" was taken, the package landed as a name like
    // "setup_1.exe", and target would still name the older file, which this run has not verified.
    m_desktop.openUrl(QUrl::fromLocalFile(landed));
    m_log.info(QStringLiteral("已启动安装程序"));
}

void UpdateService::requireSafeAddress(const QString &downloadUrl) const
{
    const QUrl url(downloadUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    const bool testLoopback = m_allowLoopbackHttp && scheme == QLatin1String("http") && isLoopbackHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || testLoopback))
        fail(QStringLiteral("更新包地址必须是 https 地址，已取消下载: ") + HttpClient::redactUrl(downloadUrl));
}

QString UpdateService::packageFileName(const QString &downloadUrl)
{
    const QUrl url(downloadUrl);
    // Split while still encoded, so an encoded "/" cannot pose as a folder boundary.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // Without a slash lastIndexOf() gives -1, and mid(0) takes the whole path. A path ending in a
    // slash gives an empty name, refused below. "/dl/app%20one.exe?x=1" gives "app one.exe", since
    // path() leaves the query out.
    const QString lastSegment = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(lastSegment.toUtf8());
    bool unsafe = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
                  isWindowsDeviceName(name) || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '));
    // Looks at the decoded name: "..%2Fapp.exe" is one segment while encoded but decodes to
    // "../app.exe" and is refused for its slash. Backslash and colon are refused as well, because
    // Windows gives them a meaning in paths.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
            c == QLatin1Char(':'))
            unsafe = true;
    }
    if (!url.isValid() || unsafe)
        fail(QStringLiteral("更新包地址中没有有效的文件名，已取消下载: ") + HttpClient::redactUrl(downloadUrl));
    return name;
}

QByteArray UpdateService::requirePublicKey() const
{
    // A missing key stops the install rather than skipping the check, with a message that tells it
    // apart from a malformed key.
    if (m_publicKey.trimmed().isEmpty())
        fail(QStringLiteral("未配置更新签名公钥 (UPDATE_PUBLIC_KEY)，无法验证安装包，已取消安装"));
    const auto decoded =
        QByteArray::fromBase64Encoding(m_publicKey.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 32 bytes are 44 base64 characters with padding. A wrong length is refused here because
    // verifySignature() would only return false, which installPackage() reports as a tampered
    // package.
    if (!decoded || decoded.decoded.size() != kEd25519KeySize)
        fail(QStringLiteral("更新签名公钥 (UPDATE_PUBLIC_KEY) 无效，无法验证安装包，已取消安装"));
    return decoded.decoded;
}

QCoro::Task<QByteArray> UpdateService::fetchSignature(QString downloadUrl)
{
    QUrl url(downloadUrl);
    // The suffix goes on the path, not on the end of the address, so a query stays behind it:
    // "/app.exe?x=1" becomes "/app.exe.sig?x=1". Tolerant mode reads the escapes already in the
    // path as escapes instead of encoding their percent signs again.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.totalTimeout = timings().downloadStall;
    HttpResponse response;
    try {
        response = co_await m_http.send(std::move(request));
    } catch (...) {
        fail(QStringLiteral("无法获取安装包签名，已取消安装: ") + errorText(std::current_exception()));
    }
    if (response.status != 200)
        fail(QStringLiteral("无法获取安装包签名 (状态码 %1)，已取消安装").arg(response.status));
    const auto signature = signatureBytes(response.body);
    if (!signature)
        fail(QStringLiteral("安装包签名格式无效，已取消安装"));
    co_return *signature;
}

namespace {

// libcrypto is loaded only when a package is checked, so the application's start does not map it.
struct Crypto {
    // decltype takes each signature from the OpenSSL headers without calling the function, so the
    // pointer types match and nothing has to be linked.
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
    decltype(&OPENSSL_thread_stop) threadStop = nullptr;

    // threadStop is not required here; verifySignature() tests it before calling it.
    bool usable() const { return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify; }
};

const Crypto &crypto()
{
    // A local static is initialised once even when two workers arrive together. A failed load is
    // remembered too, so later checks in the same run return false. The pointers outlive the
    // QLibrary object, whose destructor does not unload the library.
    static const Crypto loaded = [] {
        Crypto c;
        QLibrary library(QStringLiteral("crypto"), 3);
        if (!library.load())
            return c;
        const auto resolve = [&](auto &fn, const char *name) {
            // fn is a reference to a member, so the reference is stripped to get the pointer type
            // for the cast. A symbol that is not found leaves null, which usable() detects.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
        };
        resolve(c.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        resolve(c.freeKey, "EVP_PKEY_free");
        resolve(c.newContext, "EVP_MD_CTX_new");
        resolve(c.freeContext, "EVP_MD_CTX_free");
        resolve(c.verifyInit, "EVP_DigestVerifyInit");
        resolve(c.verify, "EVP_DigestVerify");
        resolve(c.threadStop, "OPENSSL_thread_stop");
        return c;
    }();
    return loaded;
}

} // namespace

bool UpdateService::verifySignature(const QByteArray &rawPublicKey, const QByteArray &data, const QByteArray &signature)
{
    if (rawPublicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize)
        return false;
    const Crypto &c = crypto();
    if (!c.usable())
        return false;
    // The check runs on a worker: the thread's error queue goes with the check, not with the
    // thread, which may still be ending as the process exits.
    const auto stopThread = qScopeGuard([&c] {
        if (c.threadStop)
            c.threadStop();
    });
    // Locals are destroyed in reverse order: ctx, then key, then stopThread. Declaring these after
    // the scope guard keeps the thread clean-up behind the last libcrypto call.
    std::unique_ptr<EVP_PKEY, decltype(c.freeKey)> key(
        c.newRawPublicKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(rawPublicKey.constData()),
                          size_t(rawPublicKey.size())),
        c.freeKey);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(c.freeContext)> ctx(c.newContext(), c.freeContext);
    // The digest argument is null because Ed25519 does its own hashing. For the same reason the
    // data goes in through one EVP_DigestVerify call and not in pieces.
    if (!ctx || c.verifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Gives the call a valid pointer when there is no data; the length passed is still 0.
    static const unsigned char empty = 0;
    const auto *bytes = data.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(data.constData());
    // Only 1 means a valid signature. 0 is a mismatch and other values are errors, and all of them
    // become false.
    return c.verify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                    bytes, size_t(data.size())) == 1;
}

} // namespace orv
