#pragma once

#include "design/RecordListModel.h"
#include "service/SettingsRecords.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace quillet {

class AppState;

/// The user's custom vocabulary: words the service uses as transcription
/// hints. Lists, adds one word at a time and removes single words.
class VocabularyModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    /// VocabularyWord values in display order, changed row by row.
    Q_PROPERTY(quillet::RecordListModel *words READ wordRows CONSTANT)
    /// The add field's text, untrimmed.
    Q_PROPERTY(QString newWord READ newWord WRITE setNewWord NOTIFY newWordChanged)
    /// "Add" is offered once the field holds more than blanks.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newWordChanged)
    /// Text of the last failed add or remove; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// Why the last load of the list failed; empty once one succeeds.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
public:
    static inline const QString addFailedText = QStringLiteral("Couldn't add word. It may already exist.");

    explicit VocabularyModel(AppState *appState, QObject *parent = nullptr);
    ~VocabularyModel() override;

    [[nodiscard]] const QList<VocabularyWord> &words() const { return m_words; }
    [[nodiscard]] RecordListModel *wordRows() { return &m_wordRows; }
    [[nodiscard]] QString newWord() const { return m_newWord; }
    void setNewWord(const QString &word);
    [[nodiscard]] bool canAdd() const;
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] const QString &loadError() const { return m_loadError; }

    /// Lists the words in the service's order; a failure keeps the words shown and says so in `loadError`.
    QCoro::Task<void> load();
    /// Adds the trimmed field text; on success the whole list is sorted and the
    /// field keeps only what was typed after it meanwhile. Sends nothing while
    /// an add is on its way.
    QCoro::Task<void> addWord();
    /// Removes the word; sends nothing while that word's removal is on its way.
    QCoro::Task<void> removeWord(VocabularyWord word);

    Q_INVOKABLE void addWordLater();
    Q_INVOKABLE void loadLater();
    /// Removes the listed word with this id.
    Q_INVOKABLE void removeWordLater(const QString &id);

Q_SIGNALS:
    void wordsChanged();
    void newWordChanged();
    void errorChanged();
    void loadErrorChanged();

private:
    void setWords(QList<VocabularyWord> words);
    void setError(const QString &error);
    void setLoadError(const QString &error);

    QPointer<AppState> m_appState;
    QList<VocabularyWord> m_words;
    RecordListModel m_wordRows;
    QString m_newWord;
    QString m_error;
    QString m_loadError;
    // The requests on their way, each sent once: a second press meanwhile
    // sends nothing.
    bool m_adding = false;
    QSet<QString> m_removing;
};

} // namespace quillet
