#pragma once

#include "session/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace quillet {

class APIClient;

/// What the change-e-mail and change-password sheets share: one submission at
/// a time, an error or success line, and closing by itself shortly after a
/// success (`done` first, then `dismissRequested`).
class AccountSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the e-mail and password sheets create their own")
    Q_PROPERTY(quillet::AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged REQUIRED)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString successMessage READ successMessage NOTIFY successMessageChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    /// How long the success line shows before the sheet closes, in milliseconds.
    Q_PROPERTY(int successPause READ successPause WRITE setSuccessPause NOTIFY successPauseChanged)
public:
    explicit AccountSheetModel(int successPause, QObject *parent = nullptr);
    ~AccountSheetModel() override;

    [[nodiscard]] AppState *appState() const { return m_appState; }
    void setAppState(AppState *appState);
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] const QString &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const QString &successMessage() const { return m_successMessage; }
    [[nodiscard]] virtual bool canSubmit() const = 0;
    [[nodiscard]] int successPause() const { return m_successPause; }
    void setSuccessPause(int milliseconds);

    /// Sends the change; does nothing unless `canSubmit`.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void appStateChanged();
    void submittingChanged();
    void errorMessageChanged();
    void successMessageChanged();
    void canSubmitChanged();
    void successPauseChanged();
    /// The change went through (the caller refreshes the account).
    void done();
    /// The sheet should close.
    void dismissRequested();

protected:
    /// Runs the request on `api`; returns the success line, throws on failure.
    virtual QCoro::Task<QString> send(APIClient *api) = 0;
    /// The line shown for a failure that is not the service's.
    [[nodiscard]] virtual QString fallbackError() const = 0;
    /// Subclasses call this whenever an input that `canSubmit` reads changes.
    void inputsChanged();
    /// Stores an input, announces it and re-evaluates `canSubmit`.
    template <typename Model, typename Value> void setInput(Value &field, const Value &value, void (Model::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(static_cast<Model *>(this)->*changed)();
        inputsChanged();
    }

private:
    QCoro::Task<void> run();
    void setSubmitting(bool submitting);

    QPointer<AppState> m_appState;
    bool m_submitting = false;
    bool m_canSubmit = false;
    QString m_errorMessage;
    QString m_successMessage;
    int m_successPause;
};

} // namespace quillet
