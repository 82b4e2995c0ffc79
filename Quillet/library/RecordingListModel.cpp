#include "library/RecordingListModel.h"

#include "design/Format.h"
#include "design/SingletonInstance.h"

namespace quillet {
namespace {

// The status as one capitalised word ("Ready"); an unknown word reads as "Uploaded".
QString statusWord(quilletkit::RecordingStatus status)
{
    QString word = quilletkit::toWire(status);
    word[0] = word[0].toUpper();
    return word;
}

QString durationText(double seconds)
{
    return seconds > 0 ? formatDuration(seconds) : QString();
}

} // namespace

RecordingListModel::RecordingListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Ages move on with the app's clock: the rows on screen read their date
    // texts again when the dashboard's do.
    if (Format *format = SingletonInstance<Format>::installed()) {
        connect(format, &Format::tickChanged, this, [this] {
            if (!m_rows.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {DateTextRole, AccessibleLabelRole});
        });
    }
}

RecordingListModel::Layout RecordingListModel::layout(const QList<DateGroup> &groups, qsizetype count)
{
    Layout layout;
    layout.rows.reserve(count);
    for (const DateGroup &group : groups) {
        const qsizetype section = layout.sections.size();
        layout.sections.append(group.title);
        for (qsizetype index : group.rows)
            layout.rows.append({index, section});
    }
    return layout;
}

void RecordingListModel::apply(const QList<Recording> &recordings, const QList<DateGroup> &groups)
{
    if (sameRows(recordings, groups)) {
        // The same recordings in the same places (a reload for new statuses):
        // changed in place, so the view keeps its scroll position and selection.
        m_recordings = recordings;
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    Layout next = layout(groups, recordings.size());
    m_recordings = recordings;
    m_sections = std::move(next.sections);
    m_rows = std::move(next.rows);
    endResetModel();
}

bool RecordingListModel::sameRows(const QList<Recording> &recordings, const QList<DateGroup> &groups) const
{
    if (recordings.size() != m_recordings.size() || groups.size() != m_sections.size())
        return false;
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        if (recordings.at(i).id != m_recordings.at(i).id)
            return false;
    }
    qsizetype row = 0;
    for (qsizetype section = 0; section < groups.size(); ++section) {
        const DateGroup &group = groups.at(section);
        if (group.title != m_sections.at(section))
            return false;
        for (qsizetype index : group.rows) {
            if (row >= m_rows.size() || m_rows.at(row).index != index || m_rows.at(row).group != section)
                return false;
            ++row;
        }
    }
    return row == m_rows.size();
}

void RecordingListModel::append(const QList<Recording> &recordings, const QList<DateGroup> &groups)
{
    Layout next = layout(groups, recordings.size());
    const qsizetype shown = m_rows.size();
    bool extends = next.rows.size() >= shown && recordings.size() >= m_recordings.size();
    for (qsizetype i = 0; extends && i < shown; ++i) {
        const Row &was = m_rows.at(i);
        const Row &now = next.rows.at(i);
        extends = was.index == now.index && m_sections.at(was.group) == next.sections.at(now.group)
            && m_recordings.at(was.index).id == recordings.at(now.index).id;
    }
    if (!extends) {
        apply(recordings, groups);
        return;
    }
    if (next.rows.size() == shown) {
        m_recordings = recordings;
        return;
    }
    beginInsertRows({}, int(shown), int(next.rows.size() - 1));
    m_recordings = recordings;
    m_sections = std::move(next.sections);
    m_rows = std::move(next.rows);
    endInsertRows();
}

int RecordingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordingListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const Recording &r = m_recordings.at(row.index);
    // Texts are made here, for the rows on screen only, so a library of
    // thousands applies without formatting thousands of dates.
    switch (role) {
    case IdRole:
        return r.id;
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case SectionRole:
        return m_sections.at(row.group);
    case UseCaseLabelRole:
        return quilletkit::meta(r.useCase()).label;
    case UseCaseIconRole:
        return quilletkit::meta(r.useCase()).icon;
    case StatusRole:
        return isWaitingToUpload(r.id) ? waitingToUpload : quilletkit::toWire(r.recordingStatus());
    case DateTextRole:
        return formatRelativeDate(QStringView(r.createdAt), now());
    case DurationTextRole:
        return durationText(r.durationSeconds);
    case AccessibleLabelRole:
        return accessibleLabel(r, formatRelativeDate(QStringView(r.createdAt), now()), isWaitingToUpload(r.id));
    default:
        return {};
    }
}

void RecordingListModel::setWaitingToUpload(const QSet<QString> &ids)
{
    if (ids == m_waitingToUpload)
        return;
    const QSet<QString> changed = (ids - m_waitingToUpload) + (m_waitingToUpload - ids);
    m_waitingToUpload = ids;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (changed.contains(m_recordings.at(m_rows.at(row).index).id)) {
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at, {StatusRole, AccessibleLabelRole});
        }
    }
}

QHash<int, QByteArray> RecordingListModel::roleNames() const
{
    return {{IdRole, "recordingId"}, {TitleRole, "title"}, {SectionRole, "section"}, {UseCaseLabelRole, "useCaseLabel"},
        {UseCaseIconRole, "useCaseIcon"}, {StatusRole, "status"}, {DateTextRole, "dateText"},
        {DurationTextRole, "durationText"}, {AccessibleLabelRole, "accessibleLabel"}};
}

QString RecordingListModel::accessibleLabel(const Recording &recording, const QString &dateText, bool waiting)
{
    QStringList parts {recording.title, quilletkit::meta(recording.useCase()).label, dateText};
    if (const QString duration = durationText(recording.durationSeconds); !duration.isEmpty())
        parts << duration;
    parts << (waiting ? QStringLiteral("Waiting to upload") : statusWord(recording.recordingStatus()));
    return parts.join(QStringLiteral(", "));
}

} // namespace quillet
