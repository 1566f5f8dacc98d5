#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// How the character panel registers a character's picture with the video service: the rules of
// the codes, the failure texts and the file it uploads, kept out of the widget.
namespace orv::workspace {

// The code a service's username gives: one leading "@" removed, then one leading "#", then the
// blanks around it.
QString characterCodeFrom(const QString &username);

// What a failed registration shows: the failure's plain text (an ApiException's message alone).
QString registrationFailureText(const std::exception_ptr &failure);

// The file extension of a data URI's image type: "jpg" for jpeg and jpg, "png" for any other type
// or none.
QString dataImageExtension(const QString &uri);

// The local file a registration uploads for a picture. A web address is refused; a data URI is
// decoded into a new file in `folder`, "character_image_<ms>.<ext>" (a number is added when that
// name is taken, never writing over a file), which the caller removes after the upload; any other
// text must name an existing file. Failures are Exceptions with the texts the user sees.
struct RegistrationImage {
    QString path;
    bool temporary = false;
};
RegistrationImage registrationImageFor(const QString &reference, const QString &folder, qint64 nowMs);

} // namespace orv::workspace
