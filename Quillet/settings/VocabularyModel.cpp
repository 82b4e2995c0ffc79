/*
 * Keeps the custom word list in step with the service: a change goes out as a request first and
 * reaches m_words only once the service has accepted it. load(), addWord() and removeWord() are
 * coroutines that may outlive the model, so each holds a QPointer to it and checks that after its
 * wait before touching a member. They hand results to setWords(), which updates the list and its
 * rows together, and report failures through two separate texts, one for loading and one for
 * changes.
 */
#include "settings/VocabularyModel.h"

#include "service/APIClient.h"
#include "session/AppState.h"
#include "core/TextTrim.h"
#include "design/WordCase.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVocabulary, "com.quillet.macos.vocabulary")

namespace quillet {

VocabularyModel::VocabularyModel(AppState *appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
{ }

VocabularyModel::~VocabularyModel() = default;

void VocabularyModel::setNewWord(const QString &word)
{
    if (m_newWord == word)
        return;
    m_newWord = word;
    Q_EMIT newWordChanged();
}

bool VocabularyModel::canAdd() const
{
    return !trimSpacesAndTabs(m_newWord).isEmpty();
}

QCoro::Task<void> VocabularyModel::load()
{
    if (!m_appState)
        co_return;
    QPointer<VocabularyModel> self(this);
    // Stays empty when the request throws, which tells a failure from a vocabulary that has no
    // words.
    std::optional<QList<VocabularyWord>> words;
    try {
        words = co_await m_appState->api().listVocabulary();
    } catch (const std::exception &) {
        qCInfo(lcVocabulary) << "listing the vocabulary failed";
    }
    if (!self)
        co_return;
    // A failed load keeps the words shown: it is not an empty vocabulary.
    if (words)
        setWords(std::move(*words));
    setLoadError(words ? QString() : QStringLiteral("Couldn't load your custom words."));
}

void VocabularyModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void VocabularyModel::setLoadError(const QString &error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

QCoro::Task<void> VocabularyModel::addWord()
{
    const QString word = trimSpacesAndTabs(m_newWord);
    if (word.isEmpty() || !m_appState || m_adding)
        co_return;
    QPointer<VocabularyModel> self(this);
    m_adding = true;
    // Runs on every way out of the coroutine, also when the model is gone, hence the check through
    // self rather than a use of this.
    const auto sent = qScopeGuard([self] {
        if (self)
            self->m_adding = false;
    });
    std::optional<VocabularyWord> stored;
    try {
        stored = co_await m_appState->api().addVocabularyWord(word);
    } catch (const std::exception &) {
        qCInfo(lcVocabulary) << "adding a word failed";
    }
    if (!self)
        co_return;
    if (!stored) {
        // The field keeps the text so the user can change it and try again.
        setError(addFailedText);
        co_return;
    }
    // Copied after the wait, not before: a load or a removal may have changed the list meanwhile.
    QList<VocabularyWord> words = m_words;
    words.append(std::move(*stored));
    // Ties (the two spellings of one word) keep their order.
    std::stable_sort(words.begin(), words.end(),
        [](const VocabularyWord &a, const VocabularyWord &b) { return codePointLess(a.word, b.word); });
    setWords(std::move(words));
    // What was typed while the request ran stays.
    setNewWord(textTypedAfter(m_newWord, word));
    setError({});
}

// The word is taken by value because the coroutine uses it after the wait, when the row it came
// from may have been replaced. Removals are tracked by id, so different words can be on their way
// at the same time.
QCoro::Task<void> VocabularyModel::removeWord(VocabularyWord word)
{
    if (!m_appState || m_removing.contains(word.id))
        co_return;
    QPointer<VocabularyModel> self(this);
    m_removing.insert(word.id);
    const auto sent = qScopeGuard([self, id = word.id] {
        if (self)
            self->m_removing.remove(id);
    });
    bool removed = false;
    try {
        co_await m_appState->api().deleteVocabularyWord(word.id);
        removed = true;
    } catch (const std::exception &) {
        qCInfo(lcVocabulary) << "removing a word failed";
    }
    if (!self)
        co_return;
    if (!removed) {
        setError(QStringLiteral("Couldn't remove \"%1\". Try again.").arg(word.word));
        co_return;
    }
    QList<VocabularyWord> words = m_words;
    words.removeIf([&](const VocabularyWord &w) { return w.id == word.id; });
    setWords(std::move(words));
    setError({});
}

void VocabularyModel::addWordLater()
{
    QCoro::connect(addWord(), this, [] {});
}

// An id that is no longer listed, such as that of a row removed just before, is ignored.
void VocabularyModel::removeWordLater(const QString &id)
{
    const auto it = std::find_if(m_words.cbegin(), m_words.cend(), [&](const VocabularyWord &w) { return w.id == id; });
    if (it != m_words.cend())
        QCoro::connect(removeWord(*it), this, [] {});
}

void VocabularyModel::setWords(QList<VocabularyWord> words)
{
    m_words = std::move(words);
    m_wordRows.assign(m_words, [](const VocabularyWord &w) { return w.id; });
    Q_EMIT wordsChanged();
}

void VocabularyModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace quillet
