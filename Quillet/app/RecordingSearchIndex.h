#pragma once

#include "SearchIndexStore.h"

#include <QDBusConnection>
#include <QLocale>
#include <QObject>

#include <memory>
#include <optional>

namespace quillet {

struct Recording;
class DesktopSearchProvider;

/// Recordings seen in the library, kept in the desktop's search index (title,
/// description, keywords) so the desktop search finds them; choosing a result
/// asks for that recording to be opened.
class RecordingSearchIndex : public QObject
{
    Q_OBJECT
public:
    static inline const QString domain = QStringLiteral("app.quillet.recording");
    static inline const QString identifierPrefix = QStringLiteral("recording/");

    explicit RecordingSearchIndex(SearchIndexStore &store, QObject *parent = nullptr);
    ~RecordingSearchIndex() override;

    /// Adds or replaces one item per recording, in one write.
    void indexRecordings(const QList<Recording> &recordings);
    /// Removes the items of these recordings.
    void removeRecordings(const QStringList &recordingIds);
    /// Answers the desktop shell's searches on `bus` from now on.
    bool publish(const QDBusConnection &bus = QDBusConnection::sessionBus());

    [[nodiscard]] static SearchIndexItem makeItem(const Recording &recording, const QLocale &locale = QLocale());
    /// The trimmed description, else the use case and creation time ("Meeting · Mar 4, 2026 at 3:05 PM").
    [[nodiscard]] static QString itemDescription(const Recording &recording, const QLocale &locale = QLocale());
    /// "Quillet", "recording", the use case, then the title's words longer than two characters.
    [[nodiscard]] static QStringList itemKeywords(const Recording &recording);
    /// The recording id of an item identifier ("recording/" + id); none for any other form.
    [[nodiscard]] static std::optional<QString> recordingIdOf(const QString &identifier);

Q_SIGNALS:
    /// The user chose this recording (a plain id) in the desktop search.
    void openRecordingRequested(const QString &recordingId);
    /// The user asked to continue the search in Quillet.
    void showRequested();

private:
    SearchIndexStore &m_store;
    std::unique_ptr<DesktopSearchProvider> m_provider;
};

} // namespace quillet
