#pragma once

#include <QString>

namespace quillet {

/// The desktop's record that the application starts at login.
class LoginItem
{
public:
    virtual ~LoginItem() = default;

    /// Whether the application is set to start at login, read from the desktop.
    [[nodiscard]] virtual bool isEnabled() const = 0;
    /// Registers the application; on failure returns false with a readable `error`.
    virtual bool enable(QString &error) = 0;
    /// Withdraws the registration; on failure returns false with a readable `error`.
    virtual bool disable(QString &error) = 0;
};

/// A login item for tests; `setFailure` makes every change fail with that text.
class FakeLoginItem : public LoginItem
{
public:
    [[nodiscard]] bool isEnabled() const override { return m_enabled; }
    bool enable(QString &error) override { return change(true, error); }
    bool disable(QString &error) override { return change(false, error); }

    void setFailure(QString failure) { m_failure = std::move(failure); }
    [[nodiscard]] int changes() const { return m_changes; }

private:
    bool change(bool enabled, QString &error)
    {
        ++m_changes;
        if (!m_failure.isEmpty()) {
            error = m_failure;
            return false;
        }
        m_enabled = enabled;
        return true;
    }

    bool m_enabled = false;
    int m_changes = 0;
    QString m_failure;
};

} // namespace quillet
