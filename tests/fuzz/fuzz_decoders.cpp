// libFuzzer target for everything the application decodes from outside: the
// service's records, error bodies, live socket messages, and the files it
// reads back (pending-upload records, live backup manifests, the search
// index). QUILLET_FUZZ_DECODER names the decoder (see `decoders` below);
// each gets its own seed corpus in tests/fuzz/corpus/<name>.
#include "service/APIError.h"
#include "service/AccountRecords.h"
#include "service/AskRecords.h"
#include "live/LiveProtocol.h"
#include "live/LocalRecordingBackup.h"
#include "service/MessageRecords.h"
#include "recorder/PendingUpload.h"
#include "service/RecordingRecords.h"
#include "platform/SearchIndexStore.h"
#include "service/SettingsRecords.h"
#include "service/SummaryRecords.h"
#include "service/TemplateRecords.h"
#include "service/TranscriptRecords.h"
#include "service/WorkspaceRecords.h"

#include <quilletkit/Json.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace quillet;
namespace json = quilletkit::json;

namespace {

template <typename T> void decodeRecord(const QByteArray &bytes)
{
    try {
        (void)json::decodeBytes<T>(bytes);
    } catch (const json::DecodeError &) { }
}

template <typename T> void decodeRecordList(const QByteArray &bytes)
{
    decodeRecord<T>(bytes);
    decodeRecord<QList<T>>(bytes);
}

void records(const QByteArray &bytes)
{
    decodeRecordList<Recording>(bytes);
    decodeRecord<RecordingList>(bytes);
    decodeRecordList<FolderOut>(bytes);
    decodeRecordList<RecordingComment>(bytes);
    decodeRecord<ProcessingStatus>(bytes);
    decodeRecord<User>(bytes);
    decodeRecord<TokenResponse>(bytes);
    decodeRecord<MfaRequiredResponse>(bytes);
    decodeRecord<AskResponse>(bytes);
    decodeRecordList<AskThread>(bytes);
    decodeRecord<AskThreadDetail>(bytes);
    decodeRecordList<DmThread>(bytes);
    decodeRecordList<DmMessage>(bytes);
    decodeRecord<PrivacySettings>(bytes);
    decodeRecordList<UpcomingMeeting>(bytes);
    decodeRecord<SummaryResponse>(bytes);
    decodeRecordList<TemplateOut>(bytes);
    decodeRecord<TranscriptResponse>(bytes);
    decodeRecord<OrgDetail>(bytes);
    decodeRecord<OrgAnalytics>(bytes);
}

void errorBody(const QByteArray &bytes)
{
    // The message comes from the body, or is the status's own short sentence.
    const APIError error(500, bytes);
    if (error.message().size() > std::max<qsizetype>(bytes.size(), APIError::defaultMessage(500).size()))
        std::abort();
}

void liveMessage(const QByteArray &bytes)
{
    const auto message = live::parseServerMessage(bytes);
    if (const auto *segments = message ? std::get_if<live::SegmentsMessage>(&*message) : nullptr) {
        QList<live::Segment> shown;
        live::applySegments(shown, *segments);
        live::applySegments(shown, *segments);
    }
}

void pendingUpload(const QByteArray &bytes)
{
    try {
        (void)PendingUpload::fromJson(json::Object(json::parse(bytes), {}));
    } catch (const json::DecodeError &) { }
}

void backupManifest(const QByteArray &bytes)
{
    const auto manifest = LiveRecordingBackupManifest::fromJson(bytes);
    if (manifest && manifest->audioProblem())
        std::abort();
}

void searchIndex(const QByteArray &bytes)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("search-index.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
    file.close();
    LocalSearchIndex index(path);
    // The index reads its file on a worker of its own and holds what the file
    // held only once that read has landed: without this wait every check
    // below would look at an empty index.
    index.flush();
    const QList<SearchIndexItem> items = index.items();
    QSet<QString> identifiers;
    for (const SearchIndexItem &item : items) {
        // One entry per identifier (the last of repeated ones), found by it.
        if (identifiers.contains(item.identifier) || index.item(item.identifier) != item)
            std::abort();
        identifiers.insert(item.identifier);
    }
    const QStringList found = index.search({QStringLiteral("a")});
    for (const QString &identifier : found) {
        if (!identifiers.contains(identifier))
            std::abort();
    }
}

const std::map<std::string, std::function<void(const QByteArray &)>> decoders {
    {"records", records},
    {"error-body", errorBody},
    {"live-message", liveMessage},
    {"pending-upload", pendingUpload},
    {"backup-manifest", backupManifest},
    {"search-index", searchIndex},
};

const std::function<void(const QByteArray &)> *chosen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Refusals are logged; thousands of inputs a second would drown the output.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    const char *name = std::getenv("QUILLET_FUZZ_DECODER");
    const auto found = name ? decoders.find(name) : decoders.end();
    if (found == decoders.end()) {
        std::fprintf(stderr, "Set QUILLET_FUZZ_DECODER to one of:");
        for (const auto &[key, _] : decoders)
            std::fprintf(stderr, " %s", key.c_str());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    chosen = &found->second;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (*chosen)(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
