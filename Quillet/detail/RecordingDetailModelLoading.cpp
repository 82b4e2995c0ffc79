// The recording page's loads: the recording, its content and the status poll
// while processing runs.

#include "detail/RecordingDetailModel.h"

#include <QCoro/QCoroTimer>

namespace quillet {

namespace {

const QString loadFailed = QStringLiteral("Couldn't load this recording.");
const QString contentFailed = QStringLiteral(
    "This recording finished processing, but we couldn't load the transcript or summary. Check your connection "
    "and try again.");
const QString transcriptTooLarge = QStringLiteral("This transcript is too large to show.");
const QString processingFailed = QStringLiteral("Processing failed.");

// Text that fromWire does not recognise counts as uploaded, so an unknown status is never taken
// for ready or failed.
quilletkit::RecordingStatus statusFromWire(const QString &text)
{
    return quilletkit::fromWire<quilletkit::RecordingStatus>(text).value_or(quilletkit::RecordingStatus::uploaded);
}

} // namespace

// ---- loading ------------------------------------------------------------------

QCoro::Task<void> RecordingDetailModel::load()
{
    QPointer<RecordingDetailModel> self(this);
    setLoading(true);
    setError({});
    if (!m_api) {
        setError(loadFailed);
        setLoading(false);
        co_return;
    }
    // The opening is taken out of the member, so its requests are awaited at most once and a later
    // load sends its own.
    std::optional<Opening> opening = std::exchange(m_opening, std::nullopt);
    // An adopted opening serves only while no recording is held. The listed status counts only
    // that long too: on a reload the content is asked for once the recording's fresh status is
    // known.
    if (!opening || m_recording)
        opening = sendOpening(*m_api, m_recordingId, m_recording ? QString() : m_listedStatus);
    std::optional<ContentRequests> early = std::move(opening->content);
    std::optional<Recording> recording;
    std::exception_ptr failure;
    // The exception is kept instead of being handled in the catch block, because the page may have
    // gone during the wait and self has to be checked before a member is touched.
    try {
        recording = co_await std::move(opening->recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!recording) {
        qCInfo(lcRecordingDetail) << "loading the recording failed";
        setError(APIError::messageOf(failure, loadFailed));
        setLoading(false);
        co_return;
    }
    // Copied out first, since the next line moves the recording away.
    const QString wireStatus = recording->status;
    setRecording(std::move(*recording));
    // Has to come before the content: contentToAsk and receiveContent both go by m_status.
    setStatusFromWire(wireStatus);
    // Early requests are already on their way, so only their answers are awaited. If the list said
    // ready but the recording now says otherwise, receiveContent applies the address and drops the
    // transcript and summary.
    if (early) {
        co_await receiveContent(std::move(*early));
    } else {
        co_await loadContent();
    }
    if (!self)
        co_return;
    if (!quilletkit::isFinal(m_status))
        startPolling();
    setLoading(false);
}

QCoro::Task<void> RecordingDetailModel::loadContent()
{
    if (!m_api)
        co_return;
    co_await receiveContent(sendContent(*m_api, m_recordingId, contentToAsk()));
}

// Picks what is still worth asking for. Not ready and without an address gives the address alone;
// ready with an address held gives the text alone; not ready with an address held gives nothing.
// The text is asked for again on each load while ready.
RecordingDetailModel::ContentParts RecordingDetailModel::contentToAsk() const
{
    ContentParts parts;
    if (!m_audioURL)
        parts |= ContentPart::address;
    if (m_status == Status::ready)
        parts |= ContentPart::text;
    return parts;
}

RecordingDetailModel::ContentRequests RecordingDetailModel::sendContent(
    APIClient &api, const QString &recordingId, ContentParts parts)
{
    // Every request leaves before any answer is awaited: the address is
    // applied first, but the transcript does not wait for it.
    ContentRequests sent;
    // A part not asked for stays an empty optional, which receiveContent tests before awaiting it.
    if (parts.testFlag(ContentPart::address))
        sent.address = api.getAudioURL(recordingId);
    if (parts.testFlag(ContentPart::text)) {
        sent.transcript = api.getTranscript(recordingId);
        sent.summary = api.getSummary(recordingId);
    }
    return sent;
}

RecordingDetailModel::Opening RecordingDetailModel::sendOpening(
    APIClient &api, const QString &recordingId, const QString &listedStatus)
{
    // A recording listed as ready is most likely still ready: its content
    // leaves with the recording's own request rather than one answer later.
    Opening opening {recordingId, api.getRecording(recordingId), std::nullopt};
    // Listed as ready, four requests go out together: recording, address, transcript and summary.
    // Otherwise only the first leaves here, and load() asks for content after its answer.
    if (statusFromWire(listedStatus) == Status::ready)
        opening.content = sendContent(api, recordingId, ContentPart::address | ContentPart::text);
    return opening;
}

void RecordingDetailModel::adoptOpening(Opening opening)
{
    // An opening for another recording, or one that comes after a recording has loaded, is
    // dropped. It has to be adopted before load() runs, which looks for it at its start.
    if (opening.recordingId == m_recordingId && !m_recording)
        m_opening = std::move(opening);
}

QCoro::Task<void> RecordingDetailModel::receiveContent(ContentRequests sent)
{
    QPointer<RecordingDetailModel> self(this);
    // Held weakly across the waits, because the client is needed again below if the text has still
    // to be asked for.
    QPointer<APIClient> api = m_api;
    if (!api)
        co_return;
    if (sent.address) {
        try {
            AudioURLResponse address = co_await std::move(*sent.address);
            if (!self)
                co_return;
            m_audioURL = address.url;
            Q_EMIT audioURLStringChanged();
        } catch (...) {
            // Asked again by the next content load.
            qCInfo(lcRecordingDetail) << "no playback address yet";
        }
        // The check inside the try covers only an address that came. After a failed request the
        // page or the client may be gone as well.
        if (!self || !api)
            co_return;
    }
    // A recording that is not ready (or no longer) shows no content: the
    // answers to requests sent on the chance that it was are not applied.
    if (m_status != Status::ready)
        co_return;
    // Reached when only the address was asked for and the status turned ready while it was
    // awaited. Transcript and summary are sent as a pair, so both are replaced.
    if (!sent.transcript || !sent.summary) {
        ContentRequests text = sendContent(*api, m_recordingId, ContentPart::text);
        sent.transcript = std::move(text.transcript);
        sent.summary = std::move(text.summary);
    }
    // The transcript is shown as soon as it has come, without waiting for
    // the summary's answer.
    std::optional<TranscriptResponse> transcript;
    bool transcriptPastTheLimit = false;
    try {
        transcript = co_await std::move(*sent.transcript);
    } catch (const APIError &error) {
        // Only noted here: which message fits depends on whether an earlier transcript is still
        // held.
        transcriptPastTheLimit = error.code() == QLatin1StringView("ANSWER_TOO_LARGE");
    } catch (...) { }
    if (!self)
        co_return;
    bool missing = false;
    if (transcript) {
        m_transcript = std::move(*transcript);
        Q_EMIT transcriptChanged();
    } else {
        // A failed refresh keeps the transcript already on view and is not reported; only having
        // none at all counts as missing.
        missing = !m_transcript.has_value();
    }
    // A transcript past the size the app reads is no connection's fault, and
    // trying again does not mend it: the page says what happened.
    const QString failure = missing && transcriptPastTheLimit ? transcriptTooLarge : contentFailed;

    std::optional<SummaryResponse> summary;
    try {
        summary = co_await std::move(*sent.summary);
    } catch (...) { }
    if (!self)
        co_return;
    if (summary) {
        m_summary = std::move(*summary);
        Q_EMIT summaryChanged();
        setActionItems(m_summary->actionItems);
        setContentLoadError(missing ? failure : QString());
    } else {
        // With no summary, old or new, there is always a message. Transcript too large and summary
        // failed shows the size message; transcript arrived and first summary failed shows the
        // general one. If an earlier summary is held and the transcript is not missing, the
        // message is cleared.
        setContentLoadError(missing || !m_summary ? failure : QString());
    }
}

// Returns true only when a different address was stored, so the caller can tell whether another
// attempt has a new address to use. A failed request leaves the old address in place.
QCoro::Task<bool> RecordingDetailModel::refreshAudioURL()
{
    QPointer<RecordingDetailModel> self(this);
    if (!m_api)
        co_return false;
    std::optional<AudioURLResponse> address;
    try {
        address = co_await m_api->getAudioURL(m_recordingId);
    } catch (...) {
        qCInfo(lcRecordingDetail) << "no fresh playback address";
    }
    // The same address again would be refused again.
    if (!self || !address || address->url == m_audioURL)
        co_return false;
    m_audioURL = address->url;
    Q_EMIT audioURLStringChanged();
    co_return true;
}

void RecordingDetailModel::setStatusFromWire(const QString &text)
{
    setStatus(statusFromWire(text));
}

// ---- polling ------------------------------------------------------------------

void RecordingDetailModel::startPolling()
{
    if (!m_onScreen) {
        stopPolling();
        return;
    }
    // Raising the generation retires a poll still running: one started with 4 finds 5 at its next
    // check and ends, so two polls never both apply answers.
    const quint64 generation = ++m_pollGeneration;
    m_pollRunning = true;
    later(this, &RecordingDetailModel::poll, generation);
}

void RecordingDetailModel::stopPolling()
{
    // Nothing is cancelled. The sleeping or waiting poll ends when it next compares generations,
    // and since its finish() then does nothing, the flag is cleared here.
    ++m_pollGeneration;
    m_pollRunning = false;
}

// Coming back on screen does not resume the poll by itself; the page's new start loads again, and
// that load starts it.
void RecordingDetailModel::setOnScreen(bool onScreen)
{
    m_onScreen = onScreen;
    if (!onScreen)
        stopPolling();
}

QCoro::Task<void> RecordingDetailModel::poll(quint64 generation)
{
    QPointer<RecordingDetailModel> self(this);
    // self is tested first, so the generation is not read from a model that has been destroyed.
    const auto current = [&] { return self && generation == m_pollGeneration; };
    // A retired poll must not clear the flag that a newer one has set.
    const auto finish = [&] {
        if (current())
            m_pollRunning = false;
    };
    // Sleeps before asking, as load() has only just applied a status. With a limit of 3 and an
    // interval of 2 seconds it gives up after about 6 seconds plus the time the answers take.
    for (int count = 0; count < m_pollLimit; ++count) {
        co_await QCoro::sleepFor(m_pollInterval);
        if (!current())
            co_return;
        QPointer<APIClient> api = m_api;
        if (!api) {
            finish();
            co_return;
        }
        std::optional<ProcessingStatus> answer;
        try {
            answer = co_await api->getProcessingStatus(m_recordingId);
        } catch (...) {
            // A failed request counts as a cycle and changes nothing.
        }
        if (!current())
            co_return;
        if (!answer)
            continue;
        setStatusFromWire(answer->status);
        if (m_status == Status::ready) {
            co_await loadContent();
            // Checks again before touching the flag, because the content load was another wait in
            // which the page could close or a newer poll begin.
            finish();
            co_return;
        }
        if (m_status == Status::failed) {
            setError(answer->errorMessage.value_or(processingFailed));
            finish();
            co_return;
        }
    }
    finish();
}

} // namespace quillet
