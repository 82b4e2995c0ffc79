#include "library/RecordingListModel.h"

#include "design/Format.h"
#include "design/SingletonInstance.h"

#include <QHash>

#include <algorithm>
#include <tuple>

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
        layout.sectionStarts.append(group.startMs);
        for (qsizetype index : group.rows)
            layout.rows.append({index, section});
    }
    return layout;
}

void RecordingListModel::apply(const QList<Recording> &recordings, const QList<DateGroup> &groups)
{
    Layout next = layout(groups, recordings.size());
    QHash<QString, qsizetype> nextRow;
    nextRow.reserve(next.rows.size());
    for (qsizetype i = 0; i < next.rows.size(); ++i)
        nextRow.insert(recordings.at(next.rows.at(i).index).id, i);
    // Ids that repeat cannot be followed: the list is shown afresh.
    if (nextRow.size() != next.rows.size()) {
        replace(recordings, groups);
        return;
    }
    // The kept rows must be in the new order for removals and inserts alone
    // to finish the job; a reordering (the service sorted otherwise, a row
    // that changed its group) is shown as a fresh list.
    qsizetype last = -1;
    for (const Row &row : std::as_const(m_rows)) {
        const auto at = nextRow.constFind(idAt(row));
        if (at == nextRow.cend())
            continue;
        if (*at <= last) {
            replace(recordings, groups);
            return;
        }
        last = *at;
    }

    // While rows change, those kept point into the recordings shown until now
    // and those inserted into the new ones, both held side by side (the new
    // ones shared, not copied), so every row the view reads in between is whole.
    const qsizetype oldRecordings = m_recordings.size();
    const qsizetype oldSections = m_sections.size();
    m_incoming = recordings;
    m_sections.append(next.sections);
    const auto rowOf = [&](qsizetype j) {
        const Row &row = next.rows.at(j);
        return Row {oldRecordings + row.index, oldSections + row.group};
    };

    // Rows whose recording is gone leave, from the end so earlier rows keep their numbers.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (nextRow.contains(idAt(m_rows.at(i))))
            continue;
        qsizetype first = i;
        while (first > 0 && !nextRow.contains(idAt(m_rows.at(first - 1))))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }
    // Walk the new rows: a kept row takes its new place in the lists, a run
    // of new ones is inserted.
    qsizetype row = 0;
    for (qsizetype j = 0; j < next.rows.size();) {
        if (row < m_rows.size() && idAt(m_rows.at(row)) == recordings.at(next.rows.at(j).index).id) {
            m_rows[row] = rowOf(j);
            ++row;
            ++j;
            continue;
        }
        const qsizetype first = j;
        while (j < next.rows.size()
            && (row >= m_rows.size() || idAt(m_rows.at(row)) != recordings.at(next.rows.at(j).index).id))
            ++j;
        beginInsertRows({}, int(row), int(row + j - first - 1));
        m_rows.insert(row, j - first, Row {});
        for (qsizetype k = first; k < j; ++k)
            m_rows[row + k - first] = rowOf(k);
        endInsertRows();
        row += j - first;
    }

    // The same rows, now over the new recordings alone.
    m_recordings = recordings;
    m_incoming = {};
    m_sections = std::move(next.sections);
    m_sectionStarts = std::move(next.sectionStarts);
    m_rows = std::move(next.rows);
    // A kept recording may have a new title, status or group.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

QList<DateGroup> RecordingListModel::groupsAfterHead(
    const QList<DateGroup> &headGroups, qsizetype headCount, qsizetype tailStart) const
{
    QList<DateGroup> groups = headGroups;
    QHash<QString, qsizetype> byTitle;
    for (qsizetype g = 0; g < groups.size(); ++g)
        byTitle.insert(groups.at(g).title, g);
    // Rows run in group order and, inside a group, in the list's order.
    for (const Row &row : std::as_const(m_rows)) {
        if (row.index < tailStart)
            continue;
        const QString &title = m_sections.at(row.group);
        auto at = byTitle.constFind(title);
        if (at == byTitle.cend()) {
            at = byTitle.insert(title, groups.size());
            groups.append({title, {}, m_sectionStarts.at(row.group)});
        }
        groups[*at].rows.append(headCount + row.index - tailStart);
    }
    // Groups are listed latest first.
    std::stable_sort(
        groups.begin(), groups.end(), [](const DateGroup &a, const DateGroup &b) { return a.startMs > b.startMs; });
    return groups;
}

void RecordingListModel::replace(const QList<Recording> &recordings, const QList<DateGroup> &groups)
{
    beginResetModel();
    Layout next = layout(groups, recordings.size());
    m_recordings = recordings;
    m_sections = std::move(next.sections);
    m_sectionStarts = std::move(next.sectionStarts);
    m_rows = std::move(next.rows);
    endResetModel();
}

void RecordingListModel::append(const QList<Recording> &recordings, const QList<DateGroup> &groups)
{
    const qsizetype first = m_recordings.size();
    m_recordings.append(recordings);
    // Where a group's rows go: after the rows of its section, or, for a
    // section not shown yet, before the first older one (for a list sorted
    // newest first, after all the others). Rows rise by section down the list.
    const auto place = [this](const DateGroup &group) {
        const qsizetype shown = m_sections.indexOf(group.title);
        if (shown >= 0) {
            const auto end = std::upper_bound(
                m_rows.cbegin(), m_rows.cend(), shown, [](qsizetype s, const Row &row) { return s < row.group; });
            return std::tuple(shown, qsizetype(end - m_rows.cbegin()), false);
        }
        const qsizetype section = std::find_if(m_sectionStarts.cbegin(), m_sectionStarts.cend(), [&](qint64 start) {
            return start < group.startMs;
        }) - m_sectionStarts.cbegin();
        const auto at = std::lower_bound(
            m_rows.cbegin(), m_rows.cend(), section, [](const Row &row, qsizetype s) { return row.group < s; });
        return std::tuple(section, qsizetype(at - m_rows.cbegin()), true);
    };
    // Groups whose rows follow one another go in as one insert: a page of a
    // list sorted newest first is one insert at the end.
    qsizetype runAt = 0;
    QList<Row> run;
    const auto insertRun = [&] {
        if (run.isEmpty())
            return;
        beginInsertRows({}, int(runAt), int(runAt + run.size() - 1));
        m_rows.insert(runAt, run.size(), Row {});
        std::copy(run.cbegin(), run.cend(), m_rows.begin() + runAt);
        endInsertRows();
        run.clear();
    };
    for (const DateGroup &group : groups) {
        if (group.rows.isEmpty())
            continue;
        auto [section, at, added] = place(group);
        if (!run.isEmpty() && at != runAt) {
            insertRun();
            std::tie(section, at, added) = place(group);
        }
        if (added) {
            // The rows below keep their titles under the sections' new numbers.
            m_sections.insert(section, group.title);
            m_sectionStarts.insert(section, group.startMs);
            for (qsizetype i = at; i < m_rows.size(); ++i)
                ++m_rows[i].group;
        }
        runAt = at;
        for (qsizetype index : group.rows)
            run.append({first + index, section});
    }
    insertRun();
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
    const Recording &r = recordingOf(row);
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
        return m_keptHere.value(r.id, quilletkit::toWire(r.recordingStatus()));
    case DateTextRole:
        return formatRelativeDate(QStringView(r.createdAt), now());
    case DurationTextRole:
        return durationText(r.durationSeconds);
    case AccessibleLabelRole:
        return accessibleLabel(r, formatRelativeDate(QStringView(r.createdAt), now()), m_keptHere.value(r.id));
    default:
        return {};
    }
}

void RecordingListModel::setRecording(const Recording &recording)
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (idAt(m_rows.at(row)) != recording.id)
            continue;
        m_recordings[m_rows.at(row).index] = recording;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    }
}

void RecordingListModel::setStatus(const QString &id, const QString &status)
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (idAt(m_rows.at(row)) != id)
            continue;
        m_recordings[m_rows.at(row).index].status = status;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at, {StatusRole, AccessibleLabelRole});
    }
}

void RecordingListModel::setKeptHere(const QSet<QString> &waiting, const QSet<QString> &notUploaded)
{
    QHash<QString, QString> kept;
    for (const QString &id : waiting)
        kept.insert(id, waitingToUpload);
    // Given up wins: a retry that would say otherwise never comes.
    for (const QString &id : notUploaded)
        kept.insert(id, RecordingListModel::notUploaded);
    if (kept == m_keptHere)
        return;
    std::swap(kept, m_keptHere);
    for (int row = 0; row < m_rows.size(); ++row) {
        const QString &id = idAt(m_rows.at(row));
        if (kept.value(id) != m_keptHere.value(id)) {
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

QString RecordingListModel::accessibleLabel(
    const Recording &recording, const QString &dateText, const QString &keptStatus)
{
    QStringList parts {recording.title, quilletkit::meta(recording.useCase()).label, dateText};
    if (const QString duration = durationText(recording.durationSeconds); !duration.isEmpty())
        parts << duration;
    if (keptStatus == waitingToUpload)
        parts << QStringLiteral("Waiting to upload");
    else if (keptStatus == notUploaded)
        parts << QStringLiteral("Not uploaded");
    else
        parts << statusWord(recording.recordingStatus());
    return parts.join(QStringLiteral(", "));
}

} // namespace quillet
