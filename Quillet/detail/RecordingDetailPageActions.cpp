// The page's actions on the recording: the summary's e-mail and regeneration,
// sharing with a workspace and by public link, renaming and deletion.

#include "detail/RecordingDetailPage.h"

#include "session/AppState.h"
#include "core/WebLinks.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillet {

using namespace std::chrono_literals;

// The outcome travels in text, which starts out as the failure message, so a missing client and a
// request that throws both end there. C++ forbids co_await inside a catch handler, which is why
// the toast is awaited only after the try.
QCoro::Task<void> RecordingDetailPage::emailSummary()
{
    if (m_emailing)
        co_return;
    m_emailing = true;
    QPointer<RecordingDetailPage> self(this);
    APIClient *client = api();
    QString text = QStringLiteral("Couldn't send email");
    if (client) {
        try {
            const EmailSummaryResponse sent = co_await client->emailSummary(m_recordingId);
            text = sent.delivered ? QStringLiteral("Summary emailed to ") + sent.to
                                  : QStringLiteral("No email provider configured");
        } catch (...) { }
    }
    // The page can be destroyed while the request is awaited. The QPointer then reads null, and no
    // member may be touched any more.
    if (!self)
        co_return;
    // Cleared before the toast is awaited, so another e-mail can be asked for while the message
    // still shows.
    m_emailing = false;
    co_await flashToast(text, 3s);
}

QCoro::Task<void> RecordingDetailPage::regenerateSummary()
{
    if (m_regenerating)
        co_return;
    m_regenerating = true;
    QPointer<RecordingDetailPage> self(this);
    setToast(QStringLiteral("Regenerating summary…"));
    bool done = false;
    if (APIClient *client = api()) {
        try {
            co_await client->regenerateSummary(m_recordingId);
            done = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    // On failure the flag drops before the toast, so a retry need not wait the three seconds.
    if (!done) {
        m_regenerating = false;
        co_await flashToast(QStringLiteral("Couldn't regenerate the summary"), 3s);
        co_return;
    }
    // m_regenerating stays set through the reload: a second press is refused until the model has
    // loaded again, not just until the service has answered.
    if (m_model)
        co_await m_model->load();
    if (!self)
        co_return;
    m_regenerating = false;
    setToast({});
}

QCoro::Task<void> RecordingDetailPage::shareToWorkspace(std::optional<QString> orgId)
{
    // The same choice again while it is sent does nothing; another choice is
    // sent too, and each answer reloads the recording and says its outcome.
    const QString choice = orgId.value_or(QString());
    if (m_sharesSent.contains(choice))
        co_return;
    m_sharesSent.insert(choice);
    QPointer<RecordingDetailPage> self(this);
    // A call without an orgId withdraws the share. The flag only picks the wording; the request
    // gets orgId itself.
    const bool sharing = orgId.has_value();
    bool done = false;
    if (APIClient *client = api()) {
        try {
            co_await client->shareRecordingWithOrg(m_recordingId, orgId);
            done = true;
        } catch (...) { }
    }
    if (!self)
        co_return;
    if (done && m_model) {
        co_await m_model->load();
        if (!self)
            co_return;
    }
    // Held until the reload has ended, then released ahead of the toast, so the same choice can be
    // sent again while its outcome shows.
    m_sharesSent.remove(choice);
    QString text;
    if (done)
        text = sharing ? QStringLiteral("Shared with workspace") : QStringLiteral("Stopped sharing");
    else
        text = sharing ? QStringLiteral("Couldn't share to workspace") : QStringLiteral("Couldn't stop sharing");
    co_await flashToast(text, 2s);
}

QVariantList RecordingDetailPage::qmlOrgs() const
{
    return qmlList(m_orgs);
}

void RecordingDetailPage::setOrgs(QList<OrgSummary> orgs)
{
    m_orgs = std::move(orgs);
    Q_EMIT orgsChanged();
}

// Works on a local copy of the token: a known one goes straight to the clipboard, otherwise one is
// created first and stored through setShareToken, so later presses need no request.
QCoro::Task<void> RecordingDetailPage::copyPublicLink()
{
    QPointer<RecordingDetailPage> self(this);
    std::optional<QString> token = m_shareToken;
    if (!token) {
        // A press while the link is being made does nothing.
        if (m_creatingLink)
            co_return;
        m_creatingLink = true;
        if (APIClient *client = api()) {
            try {
                const ShareLinkResponse created = co_await client->createShareLink(m_recordingId);
                token = created.shareToken;
            } catch (...) { }
        }
        if (!self)
            co_return;
        m_creatingLink = false;
        // Still empty when there was no client or the request threw. m_creatingLink is already
        // down, so the user can try again at once.
        if (!token) {
            co_await flashToast(QStringLiteral("Couldn't create the share link"), 2500ms);
            co_return;
        }
        setShareToken(token);
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        // Percent-encoding keeps the token inside one path segment: a/b becomes a%2Fb.
        // FullyEncoded keeps such escapes in the copied text.
        if (const auto address = link(QStringLiteral("/share/") + QString::fromLatin1(QUrl::toPercentEncoding(*token))))
            clipboard->setText(address->toString(QUrl::FullyEncoded));
    }
    setShowCopied(true);
    co_await pause(2s);
    if (self)
        setShowCopied(false);
}

void RecordingDetailPage::setShareToken(std::optional<QString> token)
{
    if (m_shareToken == token)
        return;
    m_shareToken = std::move(token);
    Q_EMIT shareTokenChanged();
    // The label and the tooltip are both worked out from the token, hence the second signal.
    Q_EMIT publicLinkChanged();
}

void RecordingDetailPage::setShowCopied(bool shown)
{
    if (m_showCopied == shown)
        return;
    m_showCopied = shown;
    Q_EMIT showCopiedChanged();
    Q_EMIT publicLinkChanged();
}

QString RecordingDetailPage::publicLinkLabel() const
{
    // Tested first: right after a copy the token is set too, and would give "Copy Link" instead.
    if (m_showCopied)
        return QStringLiteral("Copied!");
    return m_shareToken ? QStringLiteral("Copy Link") : QStringLiteral("Public Link");
}

QString RecordingDetailPage::publicLinkTooltip() const
{
    return m_shareToken ? QStringLiteral("Copy public share link") : QStringLiteral("Create a public share link");
}

QUrl RecordingDetailPage::webLink() const
{
    // Without an app state link gives nullopt, which becomes an empty QUrl here.
    return link(QStringLiteral("/app/recording/") + QString::fromLatin1(QUrl::toPercentEncoding(m_recordingId)))
        .value_or(QUrl());
}

std::optional<QUrl> RecordingDetailPage::link(const QString &path) const
{
    if (!m_appState)
        return std::nullopt;
    return makeWebLink(path, m_appState->baseURL());
}

void RecordingDetailPage::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QCoro::Task<bool> RecordingDetailPage::saveTitle(QString draft)
{
    if (!m_model)
        co_return false;
    QPointer<RecordingDetailPage> self(this);
    const bool renamed = co_await m_model->rename(draft);
    // self is tested first because m_appState belongs to the page. renamed lives in the
    // coroutine's own frame, so it is returned even when the page has gone.
    if (self && renamed && m_appState)
        m_appState->renewLibraryRefreshToken();
    co_return renamed;
}

QCoro::Task<void> RecordingDetailPage::deleteRecording()
{
    if (!m_model || m_isDeleting)
        co_return;
    QPointer<RecordingDetailPage> self(this);
    setDeleting(true);
    // An earlier failure's message goes before the request starts, so it does not stand beside a
    // running retry.
    setDeleteError({});
    bool done = false;
    try {
        co_await m_model->deleteRecording();
        done = true;
    } catch (...) { }
    if (!self)
        co_return;
    setDeleting(false);
    // Comes after isDeleting has dropped back, and nothing of the page is used after the signal.
    if (done)
        Q_EMIT deleted();
    else
        setDeleteError(QStringLiteral("Couldn't delete this recording. Try again."));
}

void RecordingDetailPage::setDeleting(bool deleting)
{
    if (m_isDeleting == deleting)
        return;
    m_isDeleting = deleting;
    Q_EMIT isDeletingChanged();
}

void RecordingDetailPage::setDeleteError(const QString &text)
{
    if (m_deleteError == text)
        return;
    m_deleteError = text;
    Q_EMIT deleteErrorChanged();
}

} // namespace quillet
