/*
 * Drives the templates screen: it loads templates and recordings, asks the service for notes from
 * a chosen pair, then shows, copies or saves them. A client must be set before loading, either
 * through setApi() or by start(), which takes the application state's client when there is one.
 * The operations are coroutines on this object, so each one holds a QPointer to it across its
 * waits and stops if the object is gone. Exceptions from the service are caught and turned into
 * message properties. The notes and the label of the template behind them are stored as a pair,
 * and the heading text, plain text and proposed file name are worked out from that pair on each
 * read.
 */
#include "team/TemplatesModel.h"

#include "service/APIClient.h"
#include "service/APIError.h"
#include "session/AppState.h"
#include "platform/SavedFiles.h"
#include "team/TeamText.h"
#include "design/WordCase.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTemplates, "com.quillet.macos.templates")

namespace quillet {

namespace {

const QString loadFailed = QStringLiteral("Couldn't load templates.");
const QString generateFailed = QStringLiteral("Couldn't generate template.");
const QString recordingsFailed = QStringLiteral("Couldn't load your recordings.");
const QString readyStatus = QStringLiteral("ready");

// The notes' keys in code-point order: the template's own order of its
// sections is not theirs, and one order serves the screen, the copy and the file.
QStringList orderedKeys(const TemplatesModel::Output &output)
{
    // QMap already sorts its keys, but QString compares UTF-16 units. A character beyond U+FFFF
    // starts with a unit such as D83D and so lands before U+FF01 there, while by code point it
    // comes after.
    QStringList keys = output.keys();
    std::stable_sort(keys.begin(), keys.end(), codePointLess);
    return keys;
}

} // namespace

TemplatesModel::TemplatesModel(QObject *parent)
    : QObject(parent)
{
    // The proposed name is computed on read from the chosen template and the notes, so a change of
    // either has to announce it.
    connect(this, &TemplatesModel::selectedTemplateChanged, this, &TemplatesModel::proposedFileNameChanged);
    connect(this, &TemplatesModel::outputChanged, this, &TemplatesModel::proposedFileNameChanged);
}

TemplatesModel::~TemplatesModel() = default;

void TemplatesModel::setAppState(AppState *appState)
{
    if (m_appState == appState)
        return;
    // The client is not touched here; it changes only when start() runs next.
    m_appState = appState;
    Q_EMIT appStateChanged();
}

QVariant TemplatesModel::templateAt(int index) const
{
    if (index < 0 || index >= m_templates.size())
        return {};
    return QVariant::fromValue(m_templates.at(index));
}

QVariantList TemplatesModel::qmlRecordings() const
{
    return qmlList(m_recordings);
}

std::optional<TemplateOut> TemplatesModel::selectedTemplate() const
{
    if (!m_selectedTemplateId)
        return std::nullopt;
    const auto it = std::find_if(
        m_templates.cbegin(), m_templates.cend(), [&](const TemplateOut &t) { return t.id == *m_selectedTemplateId; });
    // The chosen id outlives a reload of the list, so it may name a template that is no longer
    // there.
    if (it == m_templates.cend())
        return std::nullopt;
    return *it;
}

QVariant TemplatesModel::qmlSelectedTemplate() const
{
    return qmlOptional(selectedTemplate());
}

void TemplatesModel::setSelectedRecordingId(const QString &id)
{
    if (m_selectedRecordingId == id)
        return;
    m_selectedRecordingId = id;
    Q_EMIT selectedRecordingIdChanged();
}

void TemplatesModel::setOutput(std::optional<Output> output)
{
    // Clearing what is already clear stays silent. Setting notes signals even when they equal the
    // old ones.
    if (!m_output && !output)
        return;
    m_output = std::move(output);
    // Without this, proposedFileName() would go on naming these notes after the template of the
    // previous ones.
    m_outputLabel.clear();
    Q_EMIT outputChanged();
}

void TemplatesModel::setGeneratedOutput(Output output, QString templateLabel)
{
    // Both members are set before the signal, because its listeners may read the notes and the
    // file name at once.
    m_output = std::move(output);
    m_outputLabel = std::move(templateLabel);
    Q_EMIT outputChanged();
}

QVariantList TemplatesModel::outputBlocks() const
{
    QVariantList blocks;
    if (!m_output)
        return blocks;
    for (const QString &key : orderedKeys(*m_output)) {
        // value() returns a copy, which the const reference keeps alive for this pass of the loop.
        const TemplateValue &value = m_output->value(key);
        const std::optional<QStringList> items = value.items();
        // A section fills either items or text. An empty list still has isList true, which sets it
        // apart from empty text.
        blocks.append(QVariantMap {{QStringLiteral("key"), key}, {QStringLiteral("heading"), sectionHeading(key)},
            {QStringLiteral("isList"), items.has_value()}, {QStringLiteral("items"), items.value_or(QStringList())},
            {QStringLiteral("text"), items ? QString() : value.text()}});
    }
    return blocks;
}

QString TemplatesModel::outputText() const
{
    if (!m_output)
        return {};
    QStringList blocks;
    for (const QString &key : orderedKeys(*m_output)) {
        const TemplateValue &value = m_output->value(key);
        QString body;
        if (const std::optional<QStringList> items = value.items()) {
            QStringList lines;
            for (const QString &item : *items)
                lines << QStringLiteral("- ") + item;
            body = lines.join(QLatin1Char('\n'));
        } else {
            body = value.text();
        }
        blocks << sectionHeading(key) + QLatin1Char('\n') + body;
    }
    // For example, "action_items" with the items "Call" and "Write" gives "Action Items", "- Call"
    // and "- Write" on three lines. A section with an empty list keeps its heading over an empty
    // line.
    return blocks.join(QStringLiteral("\n\n"));
}

void TemplatesModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

QString TemplatesModel::proposedFileName() const
{
    // Named after the template that made the notes shown: the choice may have
    // moved on while they were made.
    QString label = m_output ? m_outputLabel : QString();
    // The label is empty when there are no notes or when they came through setOutput(); the
    // current choice then gives the name.
    if (label.isEmpty()) {
        const std::optional<TemplateOut> chosen = selectedTemplate();
        label = chosen ? chosen->label : QStringLiteral("template");
    }
    QString base = label.toLower();
    // "Meeting Notes" has become "meeting-notes" after this step.
    base.replace(QLatin1Char(' '), QLatin1Char('-'));
    // A label never chooses where the file goes: no separators, no hidden names.
    return platform::safeFileName(base, QStringLiteral("template"), QStringLiteral("txt"));
}

QUrl TemplatesModel::saveFolder()
{
    return QUrl::fromLocalFile(platform::saveFolder(QStandardPaths::DocumentsLocation));
}

QUrl TemplatesModel::proposedSaveUrl() const
{
    return QUrl::fromLocalFile(QDir(saveFolder().toLocalFile()).filePath(proposedFileName()));
}

QString TemplatesModel::sectionHeading(const QString &key)
{
    QString words = key;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitalizedWords(words);
}

void TemplatesModel::chooseTemplate(const QString &templateId)
{
    if (m_selectedTemplateId != templateId) {
        m_selectedTemplateId = templateId;
        Q_EMIT selectedTemplateChanged();
    }
    // Runs even when the same template is chosen again, so a second click on its card also clears
    // the notes.
    setOutput(std::nullopt);
}

void TemplatesModel::copyOutput() const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(outputText());
}

QCoro::Task<bool> TemplatesModel::saveOutput(QUrl file)
{
    // Starts out as a failure, so a URL that is not a local file skips the write and is reported
    // below.
    std::optional<QString> failure = QStringLiteral("Only files on this computer can be written.");
    if (file.isLocalFile()) {
        QPointer<TemplatesModel> self(this);
        // The text is built before the wait, so notes that change during the write do not alter
        // what is saved.
        failure
            = co_await platform::writeWholeFileInBackground(file.toLocalFile(), outputText().toUtf8(), m_fileWriter);
        // The model is gone, so there is nowhere to report to; false here does not mean that the
        // write failed.
        if (!self)
            co_return false;
    }
    if (failure)
        setErrorMessage(QStringLiteral("Couldn't save the file: ") + *failure);
    co_return !failure;
}

void TemplatesModel::saveOutputLater(const QUrl &file)
{
    // The result can be dropped because saveOutput() has already put a failure into errorMessage.
    QCoro::connect(saveOutput(file), this, [](bool) {});
}

QCoro::Task<void> TemplatesModel::start()
{
    // Without an application state, a client given through setApi() stays in use.
    if (m_appState)
        m_api = &m_appState->api();
    co_await load();
}

QCoro::Task<void> TemplatesModel::load()
{
    if (!m_api)
        co_return;
    QPointer<TemplatesModel> self(this);
    setLoading(true);
    setLoadError(std::nullopt);
    setRecordingsError({});
    // Both requests leave at once; their answers are applied templates first.
    QCoro::Task<QList<TemplateOut>> templatesRequest = m_api->listTemplates();
    QCoro::Task<RecordingList> recordingsRequest = m_api->listRecordings(std::nullopt, std::nullopt, 50, 0);
    std::exception_ptr failure;
    bool templatesCame = false;
    try {
        QList<TemplateOut> templates = co_await std::move(templatesRequest);
        if (!self)
            co_return;
        // Applied before the recordings are awaited, so the templates show even if that second
        // request is slow or fails.
        setTemplates(std::move(templates));
        templatesCame = true;
        const RecordingList page = co_await std::move(recordingsRequest);
        if (!self)
            co_return;
        QList<Recording> ready;
        for (const Recording &r : page.items) {
            if (r.status == readyStatus)
                ready << r;
        }
        setRecordings(std::move(ready));
    } catch (...) {
        // A recordings request still running finishes on its own; its answer is dropped.
        failure = std::current_exception();
    }
    // After a failure, a list that was not replaced keeps its content from the earlier load.
    if (!self)
        co_return;
    if (failure) {
        // A failure of the recordings is no failure of the templates: it is
        // told as what it is, where the recordings are picked.
        qCInfo(lcTemplates) << (templatesCame ? "loading the recordings failed" : "loading templates failed");
        setLoadError(APIError::messageOf(failure, loadFailed));
        if (templatesCame)
            setRecordingsError(APIError::messageOf(failure, recordingsFailed));
    }
    setLoading(false);
}

QCoro::Task<void> TemplatesModel::generate()
{
    // This is a copy, so a reload of the list during the wait cannot pull the template away.
    const std::optional<TemplateOut> chosen = selectedTemplate();
    if (!chosen || m_selectedRecordingId.isEmpty() || !m_api)
        co_return;
    QPointer<TemplatesModel> self(this);
    // The notes are named after their template: the choice may change before they come.
    QString label = chosen->label;
    const QString recordingId = m_selectedRecordingId;
    setGenerating(true);
    setErrorMessage(std::nullopt);
    setOutput(std::nullopt);
    std::optional<Output> output;
    std::exception_ptr failure;
    try {
        TemplateGenerateResponse response = co_await m_api->generateFromTemplate(recordingId, chosen->id);
        // Reached only without an exception, so exactly one of output and failure is set, and the
        // dereference below relies on that.
        output = std::move(response.output);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorMessage(APIError::messageOf(failure, generateFailed));
    else
        setGeneratedOutput(std::move(*output), std::move(label));
    setGenerating(false);
}

void TemplatesModel::startLater()
{
    QCoro::connect(start(), this, [] {});
}

void TemplatesModel::loadLater()
{
    QCoro::connect(load(), this, [] {});
}

void TemplatesModel::generateLater()
{
    QCoro::connect(generate(), this, [] {});
}

void TemplatesModel::setTemplates(QList<TemplateOut> templates)
{
    m_templates = std::move(templates);
    Q_EMIT templatesChanged();
    // The chosen id is unchanged, but the template it finds may have appeared, vanished or got a
    // new label. The signal also refreshes the proposed file name.
    Q_EMIT selectedTemplateChanged();
}

void TemplatesModel::setRecordings(QList<Recording> recordings)
{
    m_recordings = std::move(recordings);
    Q_EMIT recordingsChanged();
}

void TemplatesModel::setRecordingsError(const QString &error)
{
    if (m_recordingsError == error)
        return;
    m_recordingsError = error;
    Q_EMIT recordingsErrorChanged();
}

void TemplatesModel::setGenerating(bool generating)
{
    if (m_generating == generating)
        return;
    m_generating = generating;
    Q_EMIT isGeneratingChanged();
}

void TemplatesModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT isLoadingChanged();
}

void TemplatesModel::setLoadError(std::optional<QString> error)
{
    // No error and an empty error text count as different values, so hasLoadError follows the
    // optional and not the text.
    if (m_loadError == error)
        return;
    m_loadError = std::move(error);
    Q_EMIT loadErrorChanged();
}

} // namespace quillet
