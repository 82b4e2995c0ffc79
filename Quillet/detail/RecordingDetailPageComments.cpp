// The recording's comments: loading, posting and deleting them, and the
// composer's text.

#include "detail/RecordingDetailPage.h"

#include "session/AppState.h"
#include "core/TextTrim.h"

namespace quillet {

QCoro::Task<void> RecordingDetailPage::loadComments()
{
    QPointer<RecordingDetailPage> self(this);
    APIClient *client = api();
    // Without a client the present comments stay as they are, whereas a request that fails
    // replaces them with an empty list.
    if (!client)
        co_return;
    QList<RecordingComment> comments;
    try {
        comments = co_await client->listComments(m_recordingId);
    } catch (...) {
        // A failed load shows as a recording without comments.
        comments.clear();
    }
    if (!self)
        co_return;
    setComments(std::move(comments));
}

QCoro::Task<void> RecordingDetailPage::postComment()
{
    // The trimmed text is what gets checked, sent and compared later, so a draft of spaces and
    // tabs alone sends nothing.
    const QString text = trimSpacesAndTabs(m_commentText);
    if (text.isEmpty() || m_postingComment)
        co_return;
    QPointer<RecordingDetailPage> self(this);
    setPostingComment(true);
    std::optional<RecordingComment> created;
    if (APIClient *client = api()) {
        try {
            created = co_await client->addComment(m_recordingId, text);
        } catch (...) { }
    }
    if (!self)
        co_return;
    // If "Hi" was sent, a box now holding "Hi" and a trailing space is cleared, while "Hi there"
    // is kept. On failure the draft stays for another try.
    if (created) {
        // Copied only now, after the await, so comments loaded or deleted in the meantime are not
        // undone by an older list.
        QList<RecordingComment> comments = m_comments;
        comments.append(std::move(*created));
        setComments(std::move(comments));
        // Text typed while the comment was on its way stays.
        if (trimSpacesAndTabs(m_commentText) == text)
            setCommentText({});
        setCommentError({});
    } else {
        setCommentError(QStringLiteral("Couldn't post comment."));
    }
    setPostingComment(false);
}

QCoro::Task<void> RecordingDetailPage::deleteComment(QString commentId)
{
    QPointer<RecordingDetailPage> self(this);
    bool done = false;
    if (APIClient *client = api()) {
        try {
            co_await client->deleteComment(m_recordingId, commentId);
            done = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (!done) {
        setCommentError(QStringLiteral("Couldn't delete that comment. Try again."));
        co_return;
    }
    QList<RecordingComment> comments = m_comments;
    // Runs only once the service has confirmed. Matching by id rather than position holds even if
    // the list changed during the request.
    comments.removeIf([&](const RecordingComment &c) { return c.id == commentId; });
    setComments(std::move(comments));
    setCommentError({});
}

bool RecordingDetailPage::isOwnComment(const QString &userId) const
{
    // Each test guards the next: user() is checked before its id is read, so with no user known no
    // comment counts as one's own.
    return m_appState && m_appState->isSignedIn() && m_appState->user() && m_appState->user()->id == userId;
}

QVariantList RecordingDetailPage::qmlComments() const
{
    return qmlList(m_comments);
}

void RecordingDetailPage::setComments(QList<RecordingComment> comments)
{
    m_comments = std::move(comments);
    // The rows get the stored list, keyed by comment id, before the signal goes out, so listeners
    // find both in step.
    m_commentRows.assign(m_comments, [](const RecordingComment &comment) { return comment.id; });
    Q_EMIT commentsChanged();
}

bool RecordingDetailPage::hasCommentText() const
{
    return !trimSpacesAndTabs(m_commentText).isEmpty();
}

void RecordingDetailPage::setCommentText(const QString &text)
{
    if (m_commentText == text)
        return;
    // canPostComment is asked before and after the change, so its signal goes out only when the
    // answer flips, not at each keystroke.
    const bool could = canPostComment();
    m_commentText = text;
    Q_EMIT commentTextChanged();
    if (could != canPostComment())
        Q_EMIT canPostCommentChanged();
}

void RecordingDetailPage::setPostingComment(bool posting)
{
    if (m_postingComment == posting)
        return;
    // Must be read before the flag moves; asked later it would equal the new answer and the change
    // would go unannounced.
    const bool could = canPostComment();
    m_postingComment = posting;
    Q_EMIT postingCommentChanged();
    if (could != canPostComment())
        Q_EMIT canPostCommentChanged();
}

void RecordingDetailPage::setCommentError(const QString &text)
{
    if (m_commentError == text)
        return;
    m_commentError = text;
    Q_EMIT commentErrorChanged();
}

} // namespace quillet
