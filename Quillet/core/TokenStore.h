#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

/// Where the session's bearer token is kept between launches. The desktop
/// keyring is asynchronous, so the store keeps an in-memory copy: `load` reads
/// the stored item once (at session restore), `token` answers from memory.
class TokenStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TokenStore() override = default;

    /// Reads the stored token into memory and returns it (none when nothing is stored).
    virtual QCoro::Task<std::optional<QString>> load() = 0;
    /// The in-memory copy: the last token loaded or saved, none after `remove`.
    [[nodiscard]] virtual std::optional<QString> token() const = 0;
    /// Replaces the stored token. The in-memory copy changes even when writing
    /// to the store fails; the result says whether it was stored.
    virtual QCoro::Task<bool> save(QString token) = 0;
    /// Why the last save failed, in the store's own words (empty when it did
    /// not fail or the store gave no reason).
    [[nodiscard]] virtual QString saveFailure() const { return {}; }
    /// Deletes the stored token and the in-memory copy. False when the store
    /// may still hold the token (it refused, or did not answer in time).
    virtual QCoro::Task<bool> remove() = 0;

Q_SIGNALS:
    /// A `load` that gave up waiting on a slow store (a keyring that asked
    /// for its password, say) got its answer after all, and nothing was saved
    /// or removed meanwhile: `token` now holds the stored token.
    void storedTokenArrived();
};

/// A store that keeps the token in memory only (tests, and before a keyring is available).
class InMemoryTokenStore : public TokenStore
{
    Q_OBJECT
public:
    using TokenStore::TokenStore;

    QCoro::Task<std::optional<QString>> load() override
    {
        // A copy: QCoro moves from an lvalue given to co_return, which would empty the store.
        std::optional<QString> copy = m_token;
        co_return copy;
    }
    [[nodiscard]] std::optional<QString> token() const override { return m_token; }
    QCoro::Task<bool> save(QString token) override
    {
        m_token = std::move(token);
        co_return true;
    }
    QCoro::Task<bool> remove() override
    {
        m_token.reset();
        co_return true;
    }
    /// Seeds the store as if a token had been saved in an earlier launch.
    void setStoredToken(std::optional<QString> token) { m_token = std::move(token); }

private:
    std::optional<QString> m_token;
};

} // namespace quillet
