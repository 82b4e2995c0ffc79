/*
 * Asks the desktop portal over D-Bus for a file-open dialog and reports the outcome as `chosen`,
 * `cancelled` or `unavailable`. `chooseFileToOpen` subscribes to the request's Response signal and
 * then sends the call; the call's reply only names the request, and the user's choice comes
 * separately to `onResponse`. One dialog is open at a time: `m_open` guards that, `m_serial` tells
 * which request a late callback belongs to, and `close` ends the listening before an outcome is
 * signalled.
 */
#include "platform/FileChooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWindow>

Q_LOGGING_CATEGORY(lcFileChooser, "com.quillet.macos.filechooser")

namespace quillet {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The window the chooser stays above, in the portal's "x11:<hex id>" form;
// empty when there is none or it is not an X11 window.
QString parentWindow()
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// Where the portal puts the request object for `token`: the caller's unique
// bus name without its colon and with dots as underscores.
QString expectedRequestPath(const QDBusConnection &bus, const QString &token)
{
    // With the bus name `:1.42` and the token `quillet3` the path ends in
    // `/request/1_42/quillet3`. It has to follow the portal's own rule exactly, or an answer that
    // comes before the call's reply is missed.
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return portalPath + QStringLiteral("/request/") + sender + u'/' + token;
}
} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilterRule &rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

// Writes a filter in the portal's form: a name and one list of rules, where kind 0 is a glob
// pattern and kind 1 a MIME type. Patterns always go before MIME types in that list.
QDBusArgument &operator<<(QDBusArgument &argument, const FileFilter &filter)
{
    QList<PortalFilterRule> rules;
    for (const QString &pattern : filter.patterns)
        rules.append({0, pattern});
    for (const QString &type : filter.mimeTypes)
        rules.append({1, type});
    argument.beginStructure();
    argument << filter.name << rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FileFilter &filter)
{
    QList<PortalFilterRule> rules;
    argument.beginStructure();
    argument >> filter.name >> rules;
    argument.endStructure();
    // Cleared first because the loop below appends: a filter that is read into twice would
    // otherwise keep its old entries. A kind other than 1 counts as a pattern.
    filter.patterns.clear();
    filter.mimeTypes.clear();
    for (const PortalFilterRule &rule : std::as_const(rules))
        (rule.kind == 1 ? filter.mimeTypes : filter.patterns).append(rule.pattern);
    return argument;
}

// Qt can marshal a custom type inside a QVariant only once it is registered with D-Bus. The list
// types need this as well as their elements, since the call's options carry a `QList<FileFilter>`.
void registerPortalFilterTypes()
{
    qDBusRegisterMetaType<PortalFilterRule>();
    qDBusRegisterMetaType<QList<PortalFilterRule>>();
    qDBusRegisterMetaType<FileFilter>();
    qDBusRegisterMetaType<QList<FileFilter>>();
}

PortalFileChooser::PortalFileChooser(QObject *parent)
    : FileChooser(parent)
{
    registerPortalFilterTypes();
    // A portal that goes away while its dialog is up never answers.
    auto *watcher = new QDBusServiceWatcher(
        portalService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (!m_open || m_listening.isEmpty())
            return;
        close();
        Q_EMIT cancelled();
    });
}

bool PortalFileChooser::chooseFileToOpen(const OpenFileRequest &request)
{
    if (m_open)
        return false;
    m_open = true;
    // The callbacks below keep this number and give up when it no longer matches, so a late reply
    // to request 1 can't close the dialog of request 2.
    const quint64 serial = ++m_serial;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Answered on the next turn, as every other answer is.
        QTimer::singleShot(0, this, [this, serial] {
            if (serial != m_serial || !m_open)
                return;
            close();
            Q_EMIT unavailable();
        });
        return true;
    }

    // Listen before asking: the answer may come before the call returns.
    const QString token = QStringLiteral("quillet%1").arg(serial);
    listenAt(expectedRequestPath(bus, token));

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("multiple"), false);
    if (!request.filters.isEmpty())
        options.insert(QStringLiteral("filters"), QVariant::fromValue(request.filters));
    if (!request.folder.isEmpty()) {
        QByteArray folder = request.folder.toUtf8();
        // The portal takes the folder as a byte array that ends in a zero byte, not as a D-Bus
        // string: `/tmp` goes out as five bytes.
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface, QStringLiteral("OpenFile"));
    call << parentWindow() << request.title << options;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The chooser is already closed when the Response signal overtook this reply; listening
        // again would then leave a subscription behind.
        if (serial != m_serial || !m_open)
            return;
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            qCInfo(lcFileChooser) << "no desktop file chooser:" << reply.error().name();
            close();
            Q_EMIT unavailable();
            return;
        }
        // An older portal picks the request's path itself.
        listenAt(reply.value().path());
    });
    return true;
}

void PortalFileChooser::listenAt(const QString &path)
{
    // The usual case for the second call of a request: the portal replied with the very path that
    // was expected, and it is followed already.
    if (m_listening.contains(path))
        return;
    if (QDBusConnection::sessionBus().connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
            SLOT(onResponse(uint, QVariantMap))))
        m_listening.append(path);
    else
        qCWarning(lcFileChooser) << "cannot follow the file chooser's answer";
}

void PortalFileChooser::close()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QString &path : std::as_const(m_listening))
        bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this,
            SLOT(onResponse(uint, QVariantMap)));
    m_listening.clear();
    m_open = false;
}

void PortalFileChooser::onResponse(uint response, const QVariantMap &results)
{
    if (!m_open)
        return;
    // Closed before a signal goes out, so a slot may open a new chooser at once instead of being
    // turned away by `m_open`.
    close();
    // 0: chosen; 1: cancelled; 2: ended some other way. Only a local file is
    // of use to the caller.
    QUrl file;
    if (response == 0) {
        const QVariant uris = results.value(QStringLiteral("uris"));
        QStringList list;
        // The list is taken whether it arrives still packed or already as strings. Any other type
        // leaves it empty, so `file` stays empty too and the answer ends as `cancelled`.
        if (uris.userType() == qMetaTypeId<QDBusArgument>())
            uris.value<QDBusArgument>() >> list;
        else if (uris.userType() == QMetaType::QStringList)
            list = uris.toStringList();
        if (!list.isEmpty())
            file = QUrl(list.constFirst());
    }
    if (file.isLocalFile())
        Q_EMIT chosen(file);
    else
        Q_EMIT cancelled();
}

} // namespace quillet
