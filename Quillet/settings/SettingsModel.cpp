#include "settings/SettingsModel.h"

#include "service/APIClient.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSettingsModel, "com.quillet.macos.settingsModel")

namespace quillet {

SettingsModel::SettingsModel(std::shared_ptr<APIClient> api, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
{ }

SettingsModel::~SettingsModel() = default;

QVariant SettingsModel::qmlPrivacy() const
{
    return m_privacy ? QVariant::fromValue(*m_privacy) : QVariant();
}

int SettingsModel::retentionIndex() const
{
    if (!m_privacy)
        return -1;
    const QList<RetentionPolicy> &all = RetentionPolicy::all();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).id == m_privacy->retentionPolicy)
            return int(i);
    }
    return -1;
}

QVariantList SettingsModel::retentionOptions()
{
    QVariantList out;
    for (const RetentionPolicy &policy : RetentionPolicy::all())
        out.append(QVariant::fromValue(policy));
    return out;
}

QCoro::Task<void> SettingsModel::load()
{
    QPointer<SettingsModel> self(this);
    // The client stays alive until its answer is in, even if the screen closes first.
    std::shared_ptr<APIClient> api = m_api;
    setLoading(true);
    std::optional<PrivacySettings> fetched;
    try {
        fetched = co_await api->getPrivacySettings();
    } catch (const std::exception &) {
        qCInfo(lcSettingsModel) << "loading the privacy settings failed";
    }
    if (!self)
        co_return;
    // A failed reload clears what an earlier load showed: nothing stale stays on screen.
    setPrivacy(std::move(fetched));
    setLoading(false);
}

QCoro::Task<void> SettingsModel::savePrivacy(PrivacyUpdate update)
{
    QPointer<SettingsModel> self(this);
    std::shared_ptr<APIClient> api = m_api;
    try {
        PrivacySettings answer = co_await api->updatePrivacySettings(std::move(update));
        if (self)
            setPrivacy(std::move(answer));
    } catch (const std::exception &) {
        // The controls fall back to what the service last confirmed.
        qCInfo(lcSettingsModel) << "saving the privacy settings failed";
        if (self)
            Q_EMIT privacyChanged();
    }
}

void SettingsModel::saveRetentionLater(const QString &policyId)
{
    PrivacyUpdate update;
    update.retentionPolicy = policyId;
    saveLater(std::move(update));
}

void SettingsModel::saveMemoryIndexingLater(bool enabled)
{
    PrivacyUpdate update;
    update.memoryIndexingEnabled = enabled;
    saveLater(std::move(update));
}

void SettingsModel::saveSharingLater(bool enabled)
{
    PrivacyUpdate update;
    update.sharingEnabled = enabled;
    saveLater(std::move(update));
}

void SettingsModel::saveLater(PrivacyUpdate update)
{
    QCoro::connect(savePrivacy(std::move(update)), this, [] {});
}

void SettingsModel::setPrivacy(std::optional<PrivacySettings> privacy)
{
    m_privacy = std::move(privacy);
    // Always announced: a control the user flipped must be redrawn from the model even when nothing changed.
    Q_EMIT privacyChanged();
}

void SettingsModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

} // namespace quillet
