#pragma once

#include <QDBusArgument>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillet {

/// One entry of a chooser's type list: "Audio files" with its "*.m4a"-style
/// patterns and the media types it offers ("audio/*": every file whose type
/// is audio, whatever its name's case).
struct FileFilter
{
    QString name;
    QStringList patterns;
    QStringList mimeTypes;
    friend bool operator==(const FileFilter &, const FileFilter &) = default;
};

/// What the user is asked: the dialog's title, the types offered (the first
/// is chosen at the start) and the folder it opens in.
struct OpenFileRequest
{
    QString title;
    QList<FileFilter> filters;
    QString folder;
};

/// Asks the desktop's own file chooser for one file to open. Exactly one of
/// `chosen`, `cancelled` or `unavailable` answers each request that started;
/// `unavailable` means the desktop has no chooser to offer and the app shows
/// its own. A request made while one is open is refused.
class FileChooser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// False when a request is still open: the new one is dropped.
    virtual bool chooseFileToOpen(const OpenFileRequest &request) = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;

Q_SIGNALS:
    void chosen(const QUrl &file);
    void cancelled();
    void unavailable();
};

/// The XDG desktop portal's FileChooser over the session bus. Any failure of
/// the call itself (no portal, no chooser behind it) answers `unavailable`.
class PortalFileChooser : public FileChooser
{
    Q_OBJECT
public:
    explicit PortalFileChooser(QObject *parent = nullptr);

    bool chooseFileToOpen(const OpenFileRequest &request) override;
    [[nodiscard]] bool isOpen() const override { return m_open; }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    void listenAt(const QString &path);
    /// Stops listening; the request is over.
    void close();

    bool m_open = false;
    QStringList m_listening;
    quint64 m_serial = 0;
};

/// Answers as a test tells it.
class FakeFileChooser : public FileChooser
{
    Q_OBJECT
public:
    using FileChooser::FileChooser;

    bool chooseFileToOpen(const OpenFileRequest &request) override
    {
        if (m_open)
            return false;
        requests.append(request);
        m_open = true;
        return true;
    }
    [[nodiscard]] bool isOpen() const override { return m_open; }
    void answer(const QUrl &file)
    {
        m_open = false;
        Q_EMIT chosen(file);
    }
    void cancel()
    {
        m_open = false;
        Q_EMIT cancelled();
    }
    void refuse()
    {
        m_open = false;
        Q_EMIT unavailable();
    }

    QList<OpenFileRequest> requests;

private:
    bool m_open = false;
};

/// One rule of a filter as the portal writes it, (us): kind 0 is a glob
/// pattern, 1 a media type.
struct PortalFilterRule
{
    uint kind = 0;
    QString pattern;
};

// The portal's wire form of a filter list, a(sa(us)); our patterns are globs.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilterRule &rule);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilterRule &rule);
QDBusArgument &operator<<(QDBusArgument &argument, const FileFilter &filter);
const QDBusArgument &operator>>(const QDBusArgument &argument, FileFilter &filter);
/// Makes the types above known to QtDBus; safe to call again.
void registerPortalFilterTypes();

} // namespace quillet

Q_DECLARE_METATYPE(quillet::PortalFilterRule)
Q_DECLARE_METATYPE(quillet::FileFilter)
