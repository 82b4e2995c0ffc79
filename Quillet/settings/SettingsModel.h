#pragma once

#include "service/SettingsRecords.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace quillet {

class APIClient;

/// The account's privacy settings as the service last reported them. Talks to
/// the service through its own client, made when the settings screen opens.
class SettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings screen")
    /// PrivacySettings, or null before the first load and after a failed one.
    Q_PROPERTY(QVariant privacy READ qmlPrivacy NOTIFY privacyChanged)
    Q_PROPERTY(bool hasPrivacy READ hasPrivacy NOTIFY privacyChanged)
    /// Index of the stored retention in `retentionOptions`; -1 for none or an unknown id.
    Q_PROPERTY(int retentionIndex READ retentionIndex NOTIFY privacyChanged)
    /// True from creation until the first load ends, and during every later load.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    /// The retention choices (RetentionPolicy values), in menu order.
    Q_PROPERTY(QVariantList retentionOptions READ retentionOptions CONSTANT)
public:
    /// A model over `api`, which it keeps for its whole life.
    explicit SettingsModel(std::shared_ptr<APIClient> api, QObject *parent = nullptr);
    ~SettingsModel() override;

    [[nodiscard]] const std::optional<PrivacySettings> &privacy() const { return m_privacy; }
    [[nodiscard]] QVariant qmlPrivacy() const;
    [[nodiscard]] bool hasPrivacy() const { return m_privacy.has_value(); }
    [[nodiscard]] int retentionIndex() const;
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] static QVariantList retentionOptions();
    [[nodiscard]] APIClient *api() const { return m_api.get(); }

    /// Fetches the settings; any failure leaves none.
    QCoro::Task<void> load();
    /// Sends a partial change and keeps the service's answer; a failure changes nothing.
    QCoro::Task<void> savePrivacy(PrivacyUpdate update);

    Q_INVOKABLE void saveRetentionLater(const QString &policyId);
    Q_INVOKABLE void saveMemoryIndexingLater(bool enabled);
    Q_INVOKABLE void saveSharingLater(bool enabled);

Q_SIGNALS:
    void privacyChanged();
    void isLoadingChanged();

private:
    void setPrivacy(std::optional<PrivacySettings> privacy);
    void setLoading(bool loading);
    void saveLater(PrivacyUpdate update);

    std::shared_ptr<APIClient> m_api;
    std::optional<PrivacySettings> m_privacy;
    bool m_isLoading = true;
};

} // namespace quillet
