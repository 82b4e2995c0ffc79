/*
 * Maps audio file extensions to MIME types through one fixed table, which also supplies the list
 * of known extensions, so a new row changes both answers.
 */
#include "quilletkit/MediaTypes.h"

#include <array>
#include <utility>

namespace quilletkit {

namespace {
constexpr std::array<std::pair<QStringView, QStringView>, 14> table {{
    {u"m4a", u"audio/mp4"},
    {u"mp4", u"audio/mp4"},
    {u"m4b", u"audio/mp4"},
    {u"aac", u"audio/aac"},
    {u"mp3", u"audio/mpeg"},
    {u"wav", u"audio/wav"},
    {u"wave", u"audio/wav"},
    {u"caf", u"audio/x-caf"},
    {u"aiff", u"audio/aiff"},
    {u"aif", u"audio/aiff"},
    {u"flac", u"audio/flac"},
    {u"ogg", u"audio/ogg"},
    {u"oga", u"audio/ogg"},
    {u"webm", u"audio/webm"},
}};
} // namespace

QString audioMimeType(QStringView extension)
{
    // Table keys are lower case and have no dot, so M4A matches but .m4a falls through to the
    // default.
    const QString lower = extension.toString().toLower();
    for (const auto &[ext, type] : table) {
        if (ext == lower)
            return type.toString();
    }
    return QStringLiteral("audio/mp4");
}

QStringList audioFileExtensions()
{
    QStringList extensions;
    // Keeps the table's order, m4a first.
    for (const auto &entry : table)
        extensions.append(entry.first.toString());
    return extensions;
}

} // namespace quilletkit
