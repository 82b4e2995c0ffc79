#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillet {

/// The desktop search index of recordings. The desktop subsystem provides it;
/// the library adds what it lists and removes what it deletes. A chosen search
/// result is reported through `resultChosen` with its identifier
/// ("recording/" followed by the id).
class RecordingSearchIndex : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecordingSearchIndex() override = default;

    /// Items as the index keeps them: id, title, description and keywords.
    struct Item
    {
        QString id;
        QString title;
        QString description;
        QStringList keywords;
    };
    virtual void indexRecordings(const QList<Item> &items) = 0;
    /// Indexes the items `make` returns, made (and weighed against what the
    /// index holds) away from the caller's thread where the index can; here,
    /// at once. `make` must be safe to run on any thread. Changes keep the
    /// order they are asked for in.
    virtual void indexRecordingsApart(std::function<QList<Item>()> make) { indexRecordings(make()); }
    virtual void removeRecordings(const QStringList &ids) = 0;
    /// Removes every recording but these: `ids` is all the account lists.
    virtual void keepOnlyRecordings(const QStringList &ids) = 0;
    /// Empties the index: the account it was filled for has signed out.
    virtual void removeAll() = 0;

Q_SIGNALS:
    void resultChosen(const QString &identifier);
};

} // namespace quillet
