/*
 * Changes a recording through the service and brings the list into line with the answer. Each
 * action is a coroutine that sends at most one request, then puts the answer into the list and
 * reloads it, or drops the row after a deletion. Failures come back as a sentence, not an
 * exception, so the code tests the outcome's value. This object may be destroyed during a wait, so
 * a QPointer to it is tested before members are used again.
 */
#include "library/RecordingActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <optional>

#include "service/APIClient.h"
#include "library/LibraryFolders.h"
#include "library/LibraryModel.h"
#include "library/LibraryNotice.h"
#include "library/LibraryRequest.h"
#include "core/WebLinks.h"
#include "design/OutsideText.h"

namespace quillet {

RecordingActions::RecordingActions(LibraryModel &list, LibraryFolders &folders, LibraryNotice &notice, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_folders(folders)
    , m_notice(notice)
{ }

// A title of spaces alone, or a missing client, ends this without a notice; "  Standup " is sent
// as "Standup". No check follows the last reload, as nothing is touched after it.
QCoro::Task<> RecordingActions::renameRecording(QString id, QString title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || !m_list.client())
        co_return;
    QPointer<RecordingActions> self(this);
    const RequestOutcome<Recording> renamed = co_await attemptRequest(
        m_list.client()->updateRecording(id, trimmed), QStringLiteral("Couldn't rename this recording. Try again."));
    if (!self)
        co_return;
    if (!renamed.value) {
        m_notice.showToast(renamed.failure, true);
        co_return;
    }
    // Shown at once wherever it lies: the reload asks for the first page only.
    m_list.showRecording(*renamed.value);
    co_await m_list.load();
}

QCoro::Task<> RecordingActions::moveRecording(QString id, QString folderId, QString folderName, QString title)
{
    if (!m_list.client())
        co_return;
    // Title and folder name are settled before the request, so the notice's wording doesn't depend
    // on what the lists hold when the answer comes.
    if (title.isEmpty())
        title = m_list.titleOf(id);
    if (!folderId.isEmpty() && folderName.isEmpty()) {
        for (const FolderOut &f : m_folders.folders()) {
            if (f.id == folderId)
                folderName = f.name;
        }
    }
    // Names from the service are cut before the notice lays them out.
    const QString success = folderId.isEmpty() ? QStringLiteral("Removed from folder")
                                               : QStringLiteral("Moved to ") + cutForDisplay(folderName);
    const QString otherFailure
        = QStringLiteral("Couldn't move ") + quotedName(cutForDisplay(title)) + QStringLiteral(". Try again.");
    QPointer<RecordingActions> self(this);
    // Leaving every folder is sent as no value, not as an empty id.
    const std::optional<QString> target = folderId.isEmpty() ? std::nullopt : std::optional(folderId);
    const RequestOutcome<Recording> answer
        = co_await attemptRequest(m_list.client()->moveRecordingToFolder(id, target), otherFailure);
    if (!self)
        co_return;
    if (!answer.value) {
        m_notice.showToast(answer.failure, true);
        co_return;
    }
    m_list.showRecording(*answer.value);
    co_await m_list.load();
    // The reload was a second wait, so the earlier check no longer holds.
    if (!self)
        co_return;
    // The service answers with the recording as it now is; only an answer
    // without a folder proves it left its folder.
    if (folderId.isEmpty() && answer.value->folderId)
        m_notice.showToast(otherFailure, true);
    else
        m_notice.showToast(success, false);
}

QCoro::Task<> RecordingActions::copyPublicLink(QString id)
{
    const Recording *recording = m_list.listed(id);
    // Copied out now, because the pointer into the list may not outlast a wait that changes the
    // rows.
    std::optional<QString> token = recording ? recording->shareToken : std::nullopt;
    QPointer<RecordingActions> self(this);
    QPointer<APIClient> api = m_list.client();
    if (!api)
        co_return;
    // The link is built from the service's address without its "/api" path.
    const QUrl base = api->baseURL();
    if (!token) {
        const RequestOutcome<ShareLinkResponse> created = co_await attemptRequest(
            api->createShareLink(id), QStringLiteral("Couldn't create a share link. Try again."));
        if (!self)
            co_return;
        if (!created.value) {
            m_notice.showToast(created.failure, true);
            co_return;
        }
        token = created.value->shareToken;
        // Looked up again, since the list may have changed during the request. With the token in
        // the listed recording, a later copy can find it there and send no request.
        if (const Recording *listed = m_list.listed(id)) {
            Recording shared = *listed;
            shared.shareToken = token;
            m_list.showRecording(shared);
        }
        co_await m_list.load();
        if (!self)
            co_return;
    }
    // The token is encoded as one path segment: "a/b" gives "/share/a%2Fb", so a slash in it can't
    // split the path. An empty token gives no link.
    const std::optional<QUrl> link = token->isEmpty()
        ? std::nullopt
        : makeWebLink(QStringLiteral("/share/") + QString::fromLatin1(QUrl::toPercentEncoding(*token)), base);
    if (!link) {
        m_notice.showToast(QStringLiteral("Couldn't build the public link. Try again."), true);
        co_return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link->toString(QUrl::FullyEncoded));
    m_notice.showToast(QStringLiteral("Public link copied"), false);
}

QCoro::Task<> RecordingActions::deleteRecording(QString id)
{
    const Recording *recording = m_list.listed(id);
    const QString title = recording ? recording->title : QString();
    // Noted before the request, because the row may have left the list by the time dropRecording
    // needs to know.
    const bool listed = recording != nullptr;
    // The pane closes at once, whatever the service answers.
    if (m_list.selectedRecordingId() == id)
        m_list.setSelectedRecordingId({});
    if (!m_list.client())
        co_return;
    QPointer<RecordingActions> self(this);
    const RequestOutcome<void> deleted = co_await attemptRequest(m_list.client()->deleteRecording(id),
        QStringLiteral("Couldn't delete ") + quotedName(cutForDisplay(title)) + QStringLiteral(". Try again."));
    if (!self)
        co_return;
    if (deleted.value) {
        m_list.dropRecording(id, listed);
        co_return;
    }
    // A failed deletion is raised through the list's own error, not m_notice, and only once the
    // reload has finished.
    co_await m_list.load();
    if (self)
        m_list.reportError(deleted.failure);
}

// A QCoro task starts when called and runs on after its handle is dropped. The coroutines take
// their strings by value, so the caller's references needn't outlive this call.
void RecordingActions::rename(const QString &id, const QString &title)
{
    renameRecording(id, title);
}

void RecordingActions::move(const QString &id, const QString &folderId, const QString &folderName, const QString &title)
{
    moveRecording(id, folderId, folderName, title);
}

void RecordingActions::copyLink(const QString &id)
{
    copyPublicLink(id);
}

void RecordingActions::remove(const QString &id)
{
    deleteRecording(id);
}

} // namespace quillet
