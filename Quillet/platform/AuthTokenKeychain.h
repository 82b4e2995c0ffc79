#pragma once

#include "core/TokenStore.h"

#include <QString>

#include <chrono>

namespace quillet {

/// The session token kept as one item of the desktop keyring (Secret Service
/// through QtKeychain, never a plain-text file), with the in-memory copy that
/// the rest of the application reads.
class AuthTokenKeychain : public TokenStore
{
    Q_OBJECT
public:
    /// The keyring item's identity; stored data depends on these values.
    static inline const QString Service = QStringLiteral("com.quillet.macos.auth");
    static inline const QString Account = QStringLiteral("access_token");

    /// How long a read, and a save or removal, waits for the keyring. A
    /// keyring that takes longer reads as none, or fails the save.
    static constexpr std::chrono::milliseconds ReadLimit {2000};
    static constexpr std::chrono::milliseconds WriteLimit {3000};
    /// How long a save or removal waits for the user to answer the keyring's
    /// own prompt when the keyring is locked.
    static constexpr std::chrono::milliseconds UnlockLimit {60000};

    using TokenStore::TokenStore;
    ~AuthTokenKeychain() override;

    /// Any failure (no item, no keyring, no answer within ReadLimit, bytes
    /// that are not UTF-8) reads as none. A read that answers after the
    /// limit still brings its token in, through `storedTokenArrived`.
    QCoro::Task<std::optional<QString>> load() override;
    [[nodiscard]] std::optional<QString> token() const override { return m_token; }
    /// Asks a locked keyring to unlock (the desktop's prompt), removes the old
    /// item, then writes the new one. A failed write prints one
    /// "Quillet: failed to save auth token to Keychain (…)." line; the session
    /// goes on with the in-memory copy, and `saveFailure` says why.
    QCoro::Task<bool> save(QString token) override;
    [[nodiscard]] QString saveFailure() const override { return m_saveFailure; }
    /// Asks a locked keyring to unlock first: a locked one hides its items, so
    /// "no such item" then says nothing. A missing item in an open keyring is
    /// what was wanted; a keyring left locked, any other failure, or no answer
    /// within WriteLimit returns false and prints one line.
    QCoro::Task<bool> remove() override;

private:
    QCoro::Task<void> acquire();
    void release();
    /// True when the keyring holds no item afterwards; else `failure` says why.
    QCoro::Task<bool> deleteItem(std::chrono::milliseconds limit, QString *failure = nullptr);

    std::optional<QString> m_token;
    QString m_saveFailure;
    bool m_busy = false;
    /// Counts saves and removals: a late read is stale once one came after it.
    quint64 m_changes = 0;

Q_SIGNALS:
    /// The keyring is free for the next operation; emitted by this class only.
    /// (No QPrivateSignal tag: awaiting the signal delivers it queued, and a
    /// queued private tag reaches the slot as a null reference.)
    void idle();
};

} // namespace quillet
