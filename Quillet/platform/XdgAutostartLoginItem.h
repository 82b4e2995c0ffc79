#pragma once

#include "platform/LoginItem.h"

namespace quillet {

/// Start at login through "quillet.desktop" in the user's XDG autostart folder
/// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
class XdgAutostartLoginItem : public LoginItem
{
public:
    /// `program` is what the entry starts: by default this executable.
    explicit XdgAutostartLoginItem(QString program = {}, QString configHome = {});

    [[nodiscard]] bool isEnabled() const override;
    bool enable(QString &error) override;
    bool disable(QString &error) override;

    /// Where the entry is written.
    [[nodiscard]] QString entryPath() const;

private:
    QString m_program;
    QString m_configHome;
};

} // namespace quillet
