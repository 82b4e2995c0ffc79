#pragma once

#include "content/AudioPlayback.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <limits>

namespace quillet::test {

/// An engine that plays nothing: it records what the model asked of it and
/// reports the position and outcome a test sets.
class FakePlayback : public AudioPlayback
{
    Q_OBJECT
public:
    struct Call
    {
        QString name;
        double value = 0;
    };

    using AudioPlayback::AudioPlayback;

    void open(const QUrl &url) override
    {
        openedUrl = url;
        calls.append({QStringLiteral("open"), 0});
    }
    void play(double rate) override
    {
        playing = true;
        calls.append({QStringLiteral("play"), rate});
    }
    void pause() override
    {
        playing = false;
        calls.append({QStringLiteral("pause"), 0});
    }
    void setRate(double rate) override { calls.append({QStringLiteral("rate"), rate}); }
    void seek(double seconds) override
    {
        positionValue = seconds;
        calls.append({QStringLiteral("seek"), seconds});
    }
    [[nodiscard]] double position() const override { return positionValue; }
    [[nodiscard]] double itemDuration() const override { return durationValue; }

    /// The names of the calls after open, in order.
    [[nodiscard]] QStringList callNames() const
    {
        QStringList names;
        for (const Call &call : calls)
            if (call.name != QLatin1String("open"))
                names.append(call.name);
        return names;
    }

    QUrl openedUrl;
    QList<Call> calls;
    bool playing = false;
    double positionValue = 0;
    double durationValue = std::numeric_limits<double>::quiet_NaN();
};

} // namespace quillet::test
