#pragma once

// The file recorder's engine: what one running recording is made of. Only the
// recorder's own sources include this.

#include "capture/AudioRecorder.h"
#include "capture/CaptureTap.h"
#include "capture/SystemAudioCapture.h"
#include "platform/AacFileWriter.h"
#include "platform/AudioInputs.h"

#include <QLoggingCategory>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcRecorder)

namespace quillet {

/// One running recording: the input, what converts and mixes its blocks, and
/// the file they go to. Torn down input first, so no callback outlives it.
struct AudioRecorder::Engine
{
    std::unique_ptr<platform::MicrophoneInput> input;
    std::shared_ptr<platform::AacFileWriter> writer;
    std::shared_ptr<LevelBox> level = std::make_shared<LevelBox>();
    std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
    std::shared_ptr<CaptureTap> tap;
    std::unique_ptr<SystemAudioCapture> systemAudio;
    /// Deletes the file, its upload record and its mark when it is not kept.
    std::function<bool(const QString &path)> discardFile;
    bool mixed = false;

    bool startInput(QString *error)
    {
        return input->start(
            [tap = tap](int stream, const platform::AudioBlock &block) { tap->process(stream, block); }, error);
    }

    /// Nothing the input or the capture reports reaches the recorder any more.
    void detach()
    {
        if (input)
            input->disconnect();
        if (systemAudio)
            systemAudio->disconnect();
    }

    /// Stops and joins the input, then completes the file, or deletes it (and
    /// its upload record) when it is not kept; any thread. The file's error, if any (logged).
    QString complete(bool keepFile)
    {
        if (input)
            input->stop();
        if (!writer)
            return {};
        if (!keepFile) {
            writer->discard();
            if (discardFile && !discardFile(writer->path()))
                qCWarning(lcRecorder) << "couldn't delete the discarded recording" << writer->path();
            return {};
        }
        QString message;
        if (writer->finish(&message))
            return {};
        qCWarning(lcRecorder).noquote() << "the recording file could not be completed:" << message;
        return message;
    }
};

} // namespace quillet
