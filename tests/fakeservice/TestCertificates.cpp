/*
 * Runs the openssl command-line tool in a given folder to make keys and certificates, then loads
 * the results into Qt's TLS types. The file names are the link between the two halves: what the
 * commands write as server and stranger is what serverConfiguration reads back by the same base
 * name. The commands depend on one another's files, so their order matters. A failure at any stage
 * gives an empty optional, not a partly filled result.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>

namespace quillet::test {

namespace {

// Blocks until the command ends or a minute has passed. The folder is the working directory, so
// the bare file names in the arguments are read and written there.
bool openssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Merged, so that the readAll in the warning also holds what openssl wrote to its error
    // stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A program that could not be started fails the wait as well. The two later checks are needed
    // because the wait also succeeds for a process that crashed or returned an error code.
    if (!process.waitForFinished(60 * 1000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), process.readAll().constData());
        return false;
    }
    return true;
}

QStringList newKey(const QString &keyFile)
{
    // With -nodes the key file is written without a passphrase, which is why serverConfiguration
    // can load it without one. The key type must stay in step with the QSsl::Ec given there.
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which serverConfiguration then sees as an empty
    // chain or a null key.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<QSslConfiguration> serverConfiguration(const QString &dir, const QString &name)
{
    const QList<QSslCertificate> chain
        = QSslCertificate::fromData(readFile(dir + QLatin1Char('/') + name + QStringLiteral(".pem")));
    const QSslKey key(
        readFile(dir + QLatin1Char('/') + name + QStringLiteral(".key")), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (chain.isEmpty() || key.isNull())
        return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    return configuration;
}

} // namespace

std::optional<TestCertificates> TestCertificates::make(const QString &dir)
{
    const QString names = QStringLiteral("subjectAltName=DNS:localhost,DNS:quillet.test,IP:127.0.0.1");
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write(names.toLatin1() + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") < 0)
        return std::nullopt;
    // Closing flushes the buffered text to disk before the third command reads it through
    // -extfile.
    extensions.close();
    // The chain stops at the first command that fails. The authority and the server's request must
    // both exist before the x509 step can sign one with the other; the stranger signs itself and
    // needs neither.
    const bool made
        = openssl(dir,
              QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + newKey(QStringLiteral("ca.key"))
                  + QStringList {QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                      QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Test Authority"),
                      QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                      QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && openssl(dir,
            QStringList {QStringLiteral("req")} + newKey(QStringLiteral("server.key"))
                + QStringList {QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost")})
        && openssl(dir,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")})
        && openssl(dir,
            QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + newKey(QStringLiteral("stranger.key"))
                + QStringList {QStringLiteral("-out"), QStringLiteral("stranger.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                    QStringLiteral("-addext"), names});
    if (!made)
        return std::nullopt;
    TestCertificates out;
    const QList<QSslCertificate> authority = QSslCertificate::fromData(readFile(dir + QStringLiteral("/ca.pem")));
    auto signedServer = serverConfiguration(dir, QStringLiteral("server"));
    auto selfSigned = serverConfiguration(dir, QStringLiteral("stranger"));
    if (authority.isEmpty() || !signedServer || !selfSigned)
        return std::nullopt;
    out.authority = authority.first();
    out.signedServer = *signedServer;
    out.selfSignedServer = *selfSigned;
    return out;
}

} // namespace quillet::test
