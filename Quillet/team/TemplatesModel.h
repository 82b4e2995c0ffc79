#pragma once

#include "service/RecordingRecords.h"
#include "platform/SavedFiles.h"
#include "service/TemplateRecords.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

class APIClient;
class AppState;

/// State of the templates screen: the service's templates, the user's
/// processed recordings, the chosen template and recording, the notes of the
/// last generation and the errors of loading and generating. No operation
/// throws; failures end in `loadError` or `errorMessage`.
class TemplatesModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// start() takes the application state's shared client from here.
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// TemplateOut values in the service's order.
    /// How many templates are listed; with templateAt(), what a view that
    /// makes only the cards on screen reads, where `templates` is a copy of all.
    Q_PROPERTY(int templateCount READ templateCount NOTIFY templatesChanged)
    /// The ready Recording values of the first page, in the service's order.
    Q_PROPERTY(QVariantList recordings READ qmlRecordings NOTIFY recordingsChanged)
    /// Id of the chosen template; null while none is chosen.
    Q_PROPERTY(QVariant selectedTemplateId READ qmlSelectedTemplateId NOTIFY selectedTemplateChanged)
    /// The chosen template when it is listed (TemplateOut); null otherwise.
    Q_PROPERTY(QVariant selectedTemplate READ qmlSelectedTemplate NOTIFY selectedTemplateChanged)
    /// Id of the chosen recording; empty for none.
    Q_PROPERTY(QString selectedRecordingId READ selectedRecordingId WRITE setSelectedRecordingId NOTIFY
            selectedRecordingIdChanged)
    Q_PROPERTY(bool hasOutput READ hasOutput NOTIFY outputChanged)
    /// The notes, one map per section in key order: key, heading, isList, items, text.
    Q_PROPERTY(QVariantList outputBlocks READ outputBlocks NOTIFY outputChanged)
    Q_PROPERTY(QString outputText READ outputText NOTIFY outputChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    /// Why the last load could not list the recordings, after the templates
    /// came; empty when it could (or did not get that far).
    Q_PROPERTY(QString recordingsError READ recordingsError NOTIFY recordingsErrorChanged)
    /// The name proposed when the notes are saved: "meeting-notes.txt", after
    /// the template that made the notes shown (else the chosen one).
    Q_PROPERTY(QString proposedFileName READ proposedFileName NOTIFY proposedFileNameChanged)
public:
    using Output = QMap<QString, TemplateValue>;

    explicit TemplatesModel(QObject *parent = nullptr);
    ~TemplatesModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] APIClient *api() const { return m_api; }
    void setApi(APIClient *api) { m_api = api; }

    [[nodiscard]] const QList<TemplateOut> &templates() const { return m_templates; }
    [[nodiscard]] const QList<Recording> &recordings() const { return m_recordings; }
    [[nodiscard]] QVariantList qmlRecordings() const;
    [[nodiscard]] const std::optional<QString> &selectedTemplateId() const { return m_selectedTemplateId; }
    [[nodiscard]] QVariant qmlSelectedTemplateId() const { return qmlOptional(m_selectedTemplateId); }
    /// The first listed template with the chosen id; none when nothing is chosen or it is no longer listed.
    [[nodiscard]] std::optional<TemplateOut> selectedTemplate() const;
    [[nodiscard]] QVariant qmlSelectedTemplate() const;
    [[nodiscard]] QString selectedRecordingId() const { return m_selectedRecordingId; }
    void setSelectedRecordingId(const QString &id);
    [[nodiscard]] const std::optional<Output> &output() const { return m_output; }
    [[nodiscard]] bool hasOutput() const { return m_output.has_value(); }
    /// Replaces the notes (none clears them); notes set here name no template.
    void setOutput(std::optional<Output> output);
    [[nodiscard]] QVariantList outputBlocks() const;
    /// The notes as plain text: one block per section, a heading line then
    /// the text or "- " items, blocks separated by a blank line, in code-point
    /// order of their keys. What the notes were made from is not part of it.
    [[nodiscard]] QString outputText() const;
    [[nodiscard]] bool isGenerating() const { return m_generating; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] bool hasErrorMessage() const { return m_errorMessage.has_value(); }
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(std::optional<QString> message);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString> &loadError() const { return m_loadError; }
    [[nodiscard]] bool hasLoadError() const { return m_loadError.has_value(); }
    [[nodiscard]] QString loadErrorText() const { return m_loadError.value_or(QString()); }
    [[nodiscard]] const QString &recordingsError() const { return m_recordingsError; }
    [[nodiscard]] QString proposedFileName() const;

    /// A section key as a heading: "action_items" reads "Action Items".
    Q_INVOKABLE static QString sectionHeading(const QString &key);
    /// Chooses a template (its card was clicked) and clears the notes.
    Q_INVOKABLE void chooseTemplate(const QString &templateId);
    [[nodiscard]] int templateCount() const { return int(m_templates.size()); }
    /// The template at `index` (TemplateOut); null past the list.
    Q_INVOKABLE QVariant templateAt(int index) const;
    /// Where the save dialog opens: the user's documents folder.
    Q_INVOKABLE static QUrl saveFolder();
    /// proposedFileName in saveFolder().
    Q_INVOKABLE QUrl proposedSaveUrl() const;
    /// Puts outputText on the clipboard.
    Q_INVOKABLE void copyOutput() const;
    /// Writes outputText to a local file, atomically and off the interface
    /// thread. A failure is reported in errorMessage and returns false.
    QCoro::Task<bool> saveOutput(QUrl file);
    Q_INVOKABLE void saveOutputLater(const QUrl &file);
    /// What writes the file; none: the usual whole-file write.
    void setFileWriter(platform::FileWriter writer) { m_fileWriter = std::move(writer); }

    /// Takes the application state's shared client, then loads.
    QCoro::Task<void> start();
    /// Loads the templates and the ready recordings of the first page, both at once.
    QCoro::Task<void> load();
    /// Fills the chosen template from the chosen recording.
    QCoro::Task<void> generate();

    Q_INVOKABLE void startLater();
    Q_INVOKABLE void loadLater();
    Q_INVOKABLE void generateLater();

Q_SIGNALS:
    void appStateChanged();
    void templatesChanged();
    void recordingsChanged();
    void selectedTemplateChanged();
    void selectedRecordingIdChanged();
    void outputChanged();
    void isGeneratingChanged();
    void errorMessageChanged();
    void isLoadingChanged();
    void loadErrorChanged();
    void recordingsErrorChanged();
    void proposedFileNameChanged();

private:
    void setTemplates(QList<TemplateOut> templates);
    void setRecordings(QList<Recording> recordings);
    void setGenerating(bool generating);
    void setLoading(bool loading);
    void setLoadError(std::optional<QString> error);
    void setRecordingsError(const QString &error);
    void setGeneratedOutput(Output output, QString templateLabel);

    QPointer<AppState> m_appState;
    QPointer<APIClient> m_api;
    QList<TemplateOut> m_templates;
    QList<Recording> m_recordings;
    std::optional<QString> m_selectedTemplateId;
    QString m_selectedRecordingId;
    std::optional<Output> m_output;
    /// The label of the template that made the notes shown.
    QString m_outputLabel;
    bool m_generating = false;
    std::optional<QString> m_errorMessage;
    bool m_loading = false;
    std::optional<QString> m_loadError;
    QString m_recordingsError;
    platform::FileWriter m_fileWriter;
};

} // namespace quillet
