#pragma once

#include <QDBusVariant>
#include <QObject>

#include <utility>

namespace quillet {

/// The desktop's colour-scheme and reduced-motion preferences, followed live.
class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemAppearance() override = default;

    /// True when the desktop asks applications for a dark appearance.
    [[nodiscard]] virtual bool prefersDark() const = 0;
    /// True when the desktop states a colour scheme, light or dark; false
    /// when it has none to state (no portal, or "no preference").
    [[nodiscard]] virtual bool statesScheme() const = 0;
    /// True when the desktop asks applications to avoid animation.
    [[nodiscard]] virtual bool reducedMotion() const = 0;

Q_SIGNALS:
    void changed();
};

/// Reads "color-scheme" and "reduced-motion" of the "org.freedesktop.appearance"
/// namespace through the XDG desktop portal's Settings interface and follows its
/// SettingChanged signal. Without a portal it reports light and full motion.
class PortalSystemAppearance : public SystemAppearance
{
    Q_OBJECT
public:
    explicit PortalSystemAppearance(QObject *parent = nullptr);

    [[nodiscard]] bool prefersDark() const override { return m_dark; }
    [[nodiscard]] bool statesScheme() const override { return m_statesScheme; }
    [[nodiscard]] bool reducedMotion() const override { return m_reducedMotion; }

private Q_SLOTS:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &key);
    void apply(const QString &key, const QVariant &value);

    bool m_dark = false;
    bool m_statesScheme = false;
    bool m_reducedMotion = false;
};

/// A settable appearance for tests and for sessions without a desktop portal.
class FixedSystemAppearance : public SystemAppearance
{
    Q_OBJECT
public:
    explicit FixedSystemAppearance(bool dark = false, QObject *parent = nullptr)
        : SystemAppearance(parent)
        , m_dark(dark)
    { }

    [[nodiscard]] bool prefersDark() const override { return m_dark; }
    [[nodiscard]] bool statesScheme() const override { return m_statesScheme; }
    [[nodiscard]] bool reducedMotion() const override { return m_reducedMotion; }
    void setPrefersDark(bool dark)
    {
        if (std::exchange(m_dark, dark) != dark)
            Q_EMIT changed();
    }
    /// Whether the desktop states its scheme (true at first).
    void setStatesScheme(bool states)
    {
        if (std::exchange(m_statesScheme, states) != states)
            Q_EMIT changed();
    }
    void setReducedMotion(bool reduced)
    {
        if (std::exchange(m_reducedMotion, reduced) != reduced)
            Q_EMIT changed();
    }

private:
    bool m_dark = false;
    bool m_statesScheme = true;
    bool m_reducedMotion = false;
};

} // namespace quillet
