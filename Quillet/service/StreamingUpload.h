#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QFile;
class QTcpSocket;

namespace quillet {

/// Sends one HTTP/1.1 request whose body is a file, reading and writing it in
/// 1 MiB pieces as the connection drains, and reads the one answer. Large
/// uploads go through this instead of the network access manager, which hands
/// an upload device over in 16 KiB pieces across threads and is several times
/// slower. Redirects are not followed: a 3xx answer is returned as it is.
class StreamingUpload : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        bool transportFailed = true; ///< no complete answer arrived
        int status = 0;
        QByteArray body;
    };

    /// `headers` are sent as given, after Host; Content-Length comes from the file.
    StreamingUpload(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers,
        std::unique_ptr<QFile> body, int inactivityTimeoutMs, QObject *parent = nullptr);
    ~StreamingUpload() override;

    void start();
    [[nodiscard]] const Result &result() const { return m_result; }
    [[nodiscard]] bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished();

private:
    void sendMore();
    void readAnswer();
    void fail();
    void finish(bool transportFailed);
    bool parseHead();
    bool takeBody(bool connectionClosed);

    QUrl m_url;
    QByteArray m_method;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::unique_ptr<QFile> m_body;
    QTcpSocket *m_socket = nullptr;
    QTimer m_inactivity;
    qint64 m_bodyLeft = 0;
    bool m_finished = false;

    // Answer parsing.
    QByteArray m_in;
    bool m_haveHead = false;
    bool m_chunked = false;
    std::optional<qint64> m_contentLength;
    Result m_result;
};

} // namespace quillet
