#pragma once

// A short sine tone written as an .m4a by the application's own encoder, for
// the playback tests.

#include "platform/AacFileWriter.h"
#include "platform/MediaLibrary.h"
#include "platform/MediaModule.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <vector>

namespace quillet::test {

/// Writes `seconds` of a 440 Hz tone at `amplitude` to `path` and returns the
/// file's bytes; empty with a message in `error` on failure.
inline QByteArray writeToneFile(const QString &path, double seconds, float amplitude, QString *error)
{
    constexpr int rate = platform::AacFileWriter::sampleRate;
    // Held only while writing: a test may check that playback alone lets the
    // media module go.
    const std::shared_ptr<const platform::MediaModule> media = platform::MediaLibrary::hold(error);
    if (!media)
        return {};
    auto writer = media->createAacWriter(path, error);
    if (!writer)
        return {};
    std::vector<float> tone(size_t(seconds * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = amplitude * float(std::sin(2 * M_PI * 440.0 * double(i) / rate));
    writer->append(tone.data(), tone.size());
    const bool finished = writer->finish(error);
    writer.reset();
    if (!finished)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    return file.readAll();
}

} // namespace quillet::test
