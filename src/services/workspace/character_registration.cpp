/*
 * Prepares what a registration sends and shows: a bare code from a username, a text from a
 * failure, and a local file from a picture reference. registrationImageFor() decides by the
 * reference's prefix and hands data URIs to writeDataUri(), which takes its extension from
 * dataImageExtension(). No state is kept between calls; the caller supplies the folder and the
 * time used in the file name.
 */
#include "services/workspace/character_registration.h"

#include "models/api_exception.h"
#include "models/media_reference.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace orv::workspace {

QString characterCodeFrom(const QString &username)
{
    QString code = username;
    // The order matters: "@#abc" gives "abc", but "#@abc" gives "@abc". Trimming comes last, so a
    // mark behind a leading blank stays: " @abc" gives "@abc".
    if (code.startsWith(u'@'))
        code.remove(0, 1);
    if (code.startsWith(u'#'))
        code.remove(0, 1);
    return code.trimmed();
}

QString registrationFailureText(const std::exception_ptr &failure)
{
    return errorText(failure);
}

QString dataImageExtension(const QString &uri)
{
    static const QRegularExpression type(u"data:image/([^;]+)"_s);
    const QRegularExpressionMatch match = type.match(uri);
    const QString name = match.hasMatch() ? match.captured(1) : u"png"_s;
    // The capture ends at the first semicolon, so "data:image/jpeg;base64,..." yields "jpeg" and
    // then "jpg". The comparison is case-sensitive.
    return name == u"jpeg"_s || name == u"jpg"_s ? u"jpg"_s : u"png"_s;
}

namespace {

QString writeDataUri(const QString &uri, const QString &folder, qint64 nowMs)
{
    try {
        const qsizetype at = uri.indexOf(u"base64,"_s);
        if (at < 0)
            throw Exception(u"无效的 base64 图片格式"_s);
        // The 7 skips "base64," itself, so the strict decoder gets the payload alone.
        const QByteArray bytes = decodeBase64Strict(QStringView(uri).mid(at + 7).toLatin1());
        const QString name =
            QDir(folder).filePath(u"character_image_"_s + QString::number(nowMs) + u'.' + dataImageExtension(uri));
        // Two registrations of one millisecond get two files, each named only when whole.
        const QString path = writeWholeFile(name, bytes, kDefaultFilePermissions, Landing::newFile);
        console::print(u"[CharacterGenerationPanel] Base64 图片已保存到临时文件: "_s + path);
        return path;
    } catch (...) {
        throw Exception(u"处理 base64 图片失败: "_s + errorText(std::current_exception()));
    }
}

} // namespace

RegistrationImage registrationImageFor(const QString &reference, const QString &folder, qint64 nowMs)
{
    if (reference.startsWith(u"http://"_s) || reference.startsWith(u"https://"_s))
        throw Exception(u"暂不支持网络图片，请使用本地生成的图片"_s);
    if (reference.startsWith(u"data:image/"_s))
        return {writeDataUri(reference, folder, nowMs), true};
    if (!QFileInfo(reference).isFile())
        throw Exception(u"图片文件不存在: "_s + reference);
    // Not temporary: this is the user's own file, which the caller must not remove after the
    // upload.
    return {reference, false};
}

} // namespace orv::workspace
