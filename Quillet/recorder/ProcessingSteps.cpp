/*
 * Turns a recording's processing status into a progress fraction, a label and checklist rows. Each
 * row names a status, and its state comes from comparing that status's stage with the current
 * one's. The model stores only the current status and builds the rows anew on each call, so there
 * is no second copy to keep in step. Setting a different status emits the one signal that tells
 * views to read again.
 */
#include "recorder/ProcessingSteps.h"

#include <QVariantMap>

namespace quillet {

using quilletkit::RecordingStatus;

namespace processing {

double progressFraction(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::uploaded:
        return 0.10;
    case RecordingStatus::queued:
        return 0.25;
    case RecordingStatus::transcribing:
        return 0.45;
    case RecordingStatus::transcribed:
        return 0.65;
    case RecordingStatus::summarizing:
        return 0.85;
    case RecordingStatus::ready:
        return 1.0;
    case RecordingStatus::failed:
        return 0.0;
    }
    // Reached only by a value outside the cases above. With no default label, the compiler can
    // warn when a new status is left unhandled.
    return 0.0;
}

// The order of these numbers matters, since rowState compares them: failed sits below every row's
// stage, so no row counts as done or in progress.
int stage(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::uploaded:
    case RecordingStatus::queued:
        return 0;
    case RecordingStatus::transcribing:
    case RecordingStatus::transcribed:
        return 1;
    case RecordingStatus::summarizing:
        return 2;
    case RecordingStatus::ready:
        return 3;
    case RecordingStatus::failed:
        return -1;
    }
    return -1;
}

QString label(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::uploaded:
        return QStringLiteral("Uploaded");
    case RecordingStatus::queued:
        return QStringLiteral("Queued");
    case RecordingStatus::transcribing:
        return QStringLiteral("Transcribing");
    case RecordingStatus::transcribed:
        return QStringLiteral("Transcribed");
    case RecordingStatus::summarizing:
        return QStringLiteral("Summarizing");
    case RecordingStatus::ready:
        return QStringLiteral("Ready");
    case RecordingStatus::failed:
        return QStringLiteral("Failed");
    }
    return {};
}

} // namespace processing

const QList<ProcessingStepsModel::Step> &ProcessingStepsModel::defaultSteps()
{
    // Static, so the reference returned stays valid after the call.
    static const QList<Step> steps {
        {QStringLiteral("Uploaded"), RecordingStatus::uploaded, QStringLiteral("tray.and.arrow.up")},
        {QStringLiteral("Transcribing audio"), RecordingStatus::transcribing, QStringLiteral("waveform")},
        {QStringLiteral("Writing summary"), RecordingStatus::summarizing, QStringLiteral("sparkles")},
        {QStringLiteral("Ready"), RecordingStatus::ready, QStringLiteral("checkmark.seal.fill")},
    };
    return steps;
}

ProcessingStepsModel::RowState ProcessingStepsModel::rowState(RecordingStatus status, RecordingStatus reached)
{
    const int now = processing::stage(status);
    const int own = processing::stage(reached);
    // Ready needs its own test because no stage lies above 3, so its row would otherwise stay in
    // progress. For transcribed (stage 1), the uploaded row (0) is done, the transcribing row (1)
    // is still in progress and the summary row (2) is not started.
    if (now > own || (reached == RecordingStatus::ready && status == RecordingStatus::ready))
        return RowState::Done;
    return now == own ? RowState::InProgress : RowState::NotStarted;
}

void ProcessingStepsModel::setStatus(RecordingStatus status)
{
    // The new status is stored before the signal goes out, so a slot reading the model already
    // sees it.
    if (std::exchange(m_status, status) != status)
        Q_EMIT changed();
}

QString ProcessingStepsModel::statusWire() const
{
    return quilletkit::toWire(m_status);
}

void ProcessingStepsModel::setStatusWire(const QString &wire)
{
    // An unknown string replaces the status held before, so even a ready checklist goes back to
    // its first row.
    setStatus(quilletkit::fromWire<RecordingStatus>(wire).value_or(RecordingStatus::uploaded));
}

QVariantList ProcessingStepsModel::rows() const
{
    QVariantList out;
    for (const Step &step : defaultSteps()) {
        const RowState state = rowState(m_status, step.reached);
        const QString stateKey = state == RowState::Done ? QStringLiteral("done")
            : state == RowState::InProgress              ? QStringLiteral("inProgress")
                                                         : QStringLiteral("notStarted");
        // Worded apart from the key because it is joined to the title as readable text, as in
        // "Transcribing audio: in progress".
        const QString stateText = state == RowState::Done ? QStringLiteral("done")
            : state == RowState::InProgress               ? QStringLiteral("in progress")
                                                          : QStringLiteral("not started yet");
        out.append(QVariantMap {{QStringLiteral("title"), step.title}, {QStringLiteral("symbol"), step.symbol},
            {QStringLiteral("state"), stateKey},
            {QStringLiteral("accessibleName"), step.title + QStringLiteral(": ") + stateText}});
    }
    return out;
}

} // namespace quillet
