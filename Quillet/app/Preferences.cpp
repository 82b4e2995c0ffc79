/*
 * Wraps QSettings with typed reads and a changed() signal for writes that alter something. Reads
 * go straight to QSettings, so there is no second copy to keep in step.
 */
#include "Preferences.h"

namespace quillet {

Preferences::Preferences(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>())
{
}

Preferences::Preferences(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

Preferences::~Preferences() = default;

QVariant Preferences::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

bool Preferences::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QString Preferences::string(const QString &key, const QString &fallback) const
{
    const QVariant v = m_settings->value(key);
    // Only an absent key gives the fallback; a stored empty string is returned as it is.
    return v.isValid() ? v.toString() : fallback;
}

bool Preferences::boolean(const QString &key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    return v.isValid() ? v.toBool() : fallback;
}

bool Preferences::flag(const QString &key, bool fallback) const
{
    const QVariant value = m_settings->value(key);
    // Stricter than boolean(): the text "yes" gives `fallback` here, while boolean() converts it
    // to true.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == u"true")
            return true;
        if (value.toString() == u"false")
            return false;
    }
    return fallback;
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    // Storing an equal value is silent, so a listener that writes back the same value causes no
    // signal loop. contains() keeps an absent key from being mistaken for an equal one.
    if (m_settings->contains(key) && m_settings->value(key) == value)
        return;
    m_settings->setValue(key, value);
    Q_EMIT changed(key);
}

void Preferences::remove(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    Q_EMIT changed(key);
}

void Preferences::sync()
{
    m_settings->sync();
}

} // namespace quillet
