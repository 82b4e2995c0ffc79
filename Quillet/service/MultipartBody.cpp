#include "service/MultipartBody.h"

#include <QUuid>

namespace quillet {

QByteArray MultipartBody::makeBoundary()
{
    return "Boundary-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

QByteArray MultipartBody::escapeFileName(const QString &fileName)
{
    QByteArray out = fileName.toUtf8();
    // A backslash goes too: parsers that read quoted-string escapes would
    // otherwise take it and the character after it as one.
    out.replace('\\', "%5C").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

QByteArray MultipartBody::head(const QByteArray &boundary, const QString &fileName, const QString &mediaType)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + escapeFileName(fileName) + "\"\r\n" + "Content-Type: " + mediaType.toUtf8() + "\r\n\r\n";
}

QByteArray MultipartBody::tail(const QByteArray &boundary, const QString &durationText)
{
    return "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"duration_seconds\"\r\n\r\n"
        + durationText.toUtf8() + "\r\n" + "--" + boundary + "--\r\n";
}

} // namespace quillet
