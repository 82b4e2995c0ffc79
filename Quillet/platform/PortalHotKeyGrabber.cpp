/*
 * Gets a global shortcut from the desktop portal in two steps: `grab` asks for a session, and once
 * `onResponse` has its handle, `bind` asks for the shortcut in that session. Both go through
 * `request`, which listens for the answer before it sends the call. `m_state` tells `onResponse`
 * which answer it holds, `finish` records the outcome and emits `stateChanged`, and once bound,
 * `onActivated` turns the portal's signal into `pressed`.
 */
#include "platform/PortalHotKeyGrabber.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPortalHotKey, "com.quillet.macos.hotKey.portal")

namespace {

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside every named namespace and before
// the type is first put into a QVariant.
Q_DECLARE_METATYPE(PortalShortcut)

namespace quillet {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Limits only the wait for the call's own reply, which carries the request's path. The Response
// signal has no time limit here, so a user may take longer than ten seconds to decide.
constexpr int callTimeoutMs = 10000;
// Longer than any key description; a longer one is cut before it reaches a menu.
constexpr qsizetype triggerMaxLength = 40;

// The portal is another process: its text is plain, on one line, and short.
QString displayableTrigger(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // Counts the characters kept, not those read. A line break between two letters is dropped,
        // not turned into a space, and trimming comes last, so the result may be shorter than the
        // limit.
        if (out.size() >= triggerMaxLength)
            break;
        if (c.isPrint() || c == u' ')
            out.append(c);
    }
    return out.trimmed();
}

// A string or an object path (portals differ in which they send), else empty.
QString pathText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return {};
}

} // namespace

PortalHotKeyGrabber::PortalHotKeyGrabber(QDBusConnection bus, QObject *parent)
    : HotKeyGrabber(parent)
    , m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalHotKeyGrabber::~PortalHotKeyGrabber()
{
    stopListening();
    // The handle stays set after a refused binding too, so the session made for it is also closed
    // here.
    if (!m_sessionHandle.isEmpty()) {
        m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
            SLOT(onActivated(QDBusMessage)));
        // Nothing waits for the answer: the session ends with us either way.
        m_bus.send(
            QDBusMessage::createMethodCall(portalService, m_sessionHandle, sessionInterface, QStringLiteral("Close")));
    }
}

QString PortalHotKeyGrabber::unsupportedReason() const
{
    if (m_state == State::Refused) {
        return QStringLiteral("The desktop didn't allow a shortcut for starting a recording. "
                              "Use the Record menu or the tray icon instead.");
    }
    return HotKeyGrabber::unsupportedReason();
}

bool PortalHotKeyGrabber::grab()
{
    // Only a call in Idle starts anything. After NoPortal or Refused, later calls return false
    // without asking the desktop again.
    if (m_state != State::Idle)
        return isGrabbed();
    if (!m_bus.isConnected()) {
        m_state = State::NoPortal;
        return false;
    }
    m_state = State::Creating;
    request(QStringLiteral("CreateSession"), {}, {});
    return false;
}

void PortalHotKeyGrabber::request(const QString &method, QVariantList arguments, QVariantMap options)
{
    // In process 4242 the first request gets `quillet4242_1` and the next `quillet4242_2`, so the
    // two steps are answered on different paths.
    const QString token = QStringLiteral("quillet%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_tokens);
    options.insert(QStringLiteral("handle_token"), token);
    if (method == u"CreateSession")
        options.insert(QStringLiteral("session_handle_token"), token);
    // The answer may come before the call returns: listen where the portal
    // will send it, on a path made of our bus name and the token.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString expected = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    listenForResponse(expected);

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    // Both portal methods take the options map as their last argument, so callers pass only what
    // comes before it.
    arguments.append(options);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, expected](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // An error that comes in after the outcome is settled must not replace Bound or
            // Refused.
            if (m_state != State::Creating && m_state != State::Binding)
                return;
            qCInfo(lcPortalHotKey) << "no global shortcuts portal:" << method << reply.error().name();
            finish(State::NoPortal);
            return;
        }
        // An older portal may answer on a path of its own choosing; unless
        // the answer already came on the expected one.
        if (m_requestPath == expected && reply.value().path() != expected)
            listenForResponse(reply.value().path());
    });
}

void PortalHotKeyGrabber::listenForResponse(const QString &path)
{
    // One request is followed at a time. The old path has to be dropped before `m_requestPath` is
    // overwritten, since that member is the only record of what to disconnect.
    stopListening();
    m_requestPath = path;
    m_bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
        SLOT(onResponse(QDBusMessage)));
}

void PortalHotKeyGrabber::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
        SLOT(onResponse(QDBusMessage)));
    m_requestPath.clear();
}

void PortalHotKeyGrabber::onResponse(const QDBusMessage &message)
{
    if (message.path() != m_requestPath)
        return;
    // Done before the answer is handled: `bind` below starts listening on a new path, and stopping
    // after it would drop that one instead.
    stopListening();
    const QVariantList arguments = message.arguments();
    // A Response carries a number and a map. The size is tested first, so neither argument is
    // looked at unless both are there.
    if (arguments.size() != 2 || arguments[0].metaType() != QMetaType::fromType<uint>()
        || arguments[1].metaType() != QMetaType::fromType<QDBusArgument>()) {
        qCWarning(lcPortalHotKey) << "the portal's answer has an unexpected form" << message.signature();
        finish(State::NoPortal);
        return;
    }
    const uint response = arguments[0].toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments[1].value<QDBusArgument>());
    if (response != 0) {
        // 1: the user said no; 2: the desktop ended the request.
        qCInfo(lcPortalHotKey) << "the desktop refused the shortcut, answer" << response;
        finish(State::Refused);
        return;
    }

    if (m_state == State::Creating) {
        m_sessionHandle = pathText(results.value(QStringLiteral("session_handle")));
        if (m_sessionHandle.isEmpty()) {
            qCWarning(lcPortalHotKey) << "the portal made a session without a handle";
            finish(State::NoPortal);
            return;
        }
        // Connected before the binding is asked for, so a key press right after it isn't missed;
        // `onActivated` ignores what comes before the state is Bound.
        m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
            SLOT(onActivated(QDBusMessage)));
        bind();
        return;
    }
    if (m_state != State::Binding)
        return;

    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // The signature is compared before the cast, because a list laid out differently can't be read
    // as `PortalShortcut` entries.
    if (shortcuts.metaType() != QMetaType::fromType<QDBusArgument>()
        || shortcuts.value<QDBusArgument>().currentSignature() != u"a(sa{sv})") {
        finish(State::Refused);
        return;
    }
    const auto bound = qdbus_cast<QList<PortalShortcut>>(shortcuts.value<QDBusArgument>());
    for (const PortalShortcut &shortcut : bound) {
        if (shortcut.id != QLatin1String(shortcutId))
            continue;
        const QVariant trigger = shortcut.properties.value(QStringLiteral("trigger_description"));
        // Holds the desktop's own wording for the key. When it sends none, or not as a string, the
        // text is empty but the shortcut still counts as bound.
        m_trigger
            = trigger.metaType() == QMetaType::fromType<QString>() ? displayableTrigger(trigger.toString()) : QString();
        finish(State::Bound);
        return;
    }
    // The user left our shortcut out of the ones the desktop keeps.
    finish(State::Refused);
}

void PortalHotKeyGrabber::bind()
{
    // Set before the request, so that `onResponse` reads the next answer as a shortcut list and
    // not as a new session.
    m_state = State::Binding;
    const QList<PortalShortcut> shortcuts {{QString::fromLatin1(shortcutId),
        {{QStringLiteral("description"), QStringLiteral("Start or stop a recording")},
            {QStringLiteral("preferred_trigger"), QStringLiteral("LOGO+SHIFT+r")}}}};
    request(QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QVariant::fromValue(shortcuts), QString()}, {});
}

void PortalHotKeyGrabber::finish(State state)
{
    stopListening();
    // Stored before the signal, so a slot that asks `isGrabbed` or `unsupportedReason` already
    // sees the new outcome.
    m_state = state;
    Q_EMIT stateChanged();
}

void PortalHotKeyGrabber::onActivated(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (m_state != State::Bound || arguments.size() < 2)
        return;
    // The signal comes from the portal's shared object, not from one of our own, so both the
    // session and the shortcut id have to match before it counts as a press.
    if (pathText(arguments[0]) != m_sessionHandle || arguments[1].metaType() != QMetaType::fromType<QString>()
        || arguments[1].toString() != QLatin1String(shortcutId))
        return;
    Q_EMIT pressed();
}

} // namespace quillet
