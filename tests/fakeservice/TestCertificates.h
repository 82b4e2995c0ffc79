#pragma once

// Certificates made at test time with the openssl tool: a small authority that
// only the test trusts, a server certificate it signed for "localhost",
// "quillet.test" (a name for tests that go through a proxy) and 127.0.0.1, and a self-signed certificate for the same
// names that nobody trusts.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace quillet::test {

struct TestCertificates
{
    QSslCertificate authority;
    QSslConfiguration signedServer; ///< for FakeService::startTls: trusted through `authority`
    QSslConfiguration selfSignedServer; ///< for FakeService::startTls: trusted by no one

    /// Writes the keys into `dir`; none (with a warning) when openssl fails.
    static std::optional<TestCertificates> make(const QString &dir);
};

} // namespace quillet::test
