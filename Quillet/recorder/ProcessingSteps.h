#pragma once

#include "quilletkit/WireVocabulary.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// How far the service has got with a recording, as the quick recorder's
/// popover and the processing checklist show it.
namespace processing {
/// Share of the work done: 0.10 uploaded … 1.0 ready, 0 failed.
[[nodiscard]] double progressFraction(quilletkit::RecordingStatus status);
/// The checklist stage: 0 uploaded/queued, 1 transcribing/transcribed, 2 summarizing, 3 ready, −1 failed.
[[nodiscard]] int stage(quilletkit::RecordingStatus status);
/// The popover's word for a status ("Queued").
[[nodiscard]] QString label(quilletkit::RecordingStatus status);
} // namespace processing

/// The processing checklist of one status: the bar's fraction and four rows
/// (uploaded, transcribing, writing the summary, ready), each done, in
/// progress or not started. A pure function of `status`.
class ProcessingStepsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Wire string of the status shown ("queued"); an unknown one reads as "uploaded".
    Q_PROPERTY(QString status READ statusWire WRITE setStatusWire NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    /// One map per row: title, symbol, state ("done", "inProgress", "notStarted") and accessibleName.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    enum class RowState { Done, InProgress, NotStarted };
    Q_ENUM(RowState)

    struct Step
    {
        QString title;
        quilletkit::RecordingStatus reached;
        QString symbol;
    };
    /// The four default rows, in display order.
    [[nodiscard]] static const QList<Step> &defaultSteps();
    [[nodiscard]] static RowState rowState(quilletkit::RecordingStatus status, quilletkit::RecordingStatus reached);

    using QObject::QObject;
    [[nodiscard]] quilletkit::RecordingStatus status() const { return m_status; }
    void setStatus(quilletkit::RecordingStatus status);
    [[nodiscard]] QString statusWire() const;
    void setStatusWire(const QString &wire);
    [[nodiscard]] double progress() const { return processing::progressFraction(m_status); }
    [[nodiscard]] QVariantList rows() const;

Q_SIGNALS:
    void changed();

private:
    quilletkit::RecordingStatus m_status = quilletkit::RecordingStatus::uploaded;
};

} // namespace quillet
