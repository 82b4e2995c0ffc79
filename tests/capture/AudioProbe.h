#pragma once

#include <QString>

#include <vector>

namespace quillet::test {

/// What libavformat/libavcodec make of an audio file.
struct AudioProbe
{
    bool opened = false;
    QString error;
    QString codec;
    QString container;
    int sampleRate = 0;
    int channels = 0;
    double containerDuration = 0; // seconds, from the container
    double decodedDuration = 0; // seconds of decoded samples
    int decodeErrors = 0;
    double rms = 0;
    bool indexFirst = false; // "moov" before "mdat": a plain, streamable file
    bool fragmented = false;
    std::vector<float> samples; // mono decoded samples
};

[[nodiscard]] AudioProbe probeAudio(const QString &path);

/// Power of one frequency in a signal (Goertzel), normalised by length.
[[nodiscard]] double tonePower(const std::vector<float> &samples, double frequency, int sampleRate = 44100);

/// A sine block, interleaved over `channels`.
[[nodiscard]] std::vector<float> sine(
    double frequency, int frames, int rate, int channels = 1, double amplitude = 0.5, int startFrame = 0);

} // namespace quillet::test
