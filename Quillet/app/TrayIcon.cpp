/*
 * Puts the recorder into the desktop's status area, through a status-notifier item if a watcher is
 * present and works, else through Qt's tray icon. After a successful show() at most one of m_item
 * and m_icon is set, and the refresh methods branch on which. State flows in from the shell's
 * signals, and the menu's actions call straight back into the shell. A click goes to
 * togglePopup(), which makes the popup window when it is first needed and places it by the icon.
 */
#include "app/TrayIcon.h"

#include "design/QuilletPalette.h"
#include "app/Shell.h"
#include "platform/StatusNotifierItem.h"
#include "platform/XEmbedTrayWatcher.h"
#include "design/Symbols.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

Q_LOGGING_CATEGORY(lcTray, "com.quillet.macos.tray")

namespace quillet {

namespace {
// Status areas are usually dark: draw the bundled symbol in white.
QIcon trayIcon(const QString &symbol)
{
    const QString themeName = symbol == QLatin1String("mic.fill") ? QStringLiteral("media-record-symbolic")
                                                                  : QStringLiteral("audio-input-microphone-symbolic");
    const QIcon bundled(QStringLiteral(":/Quillet/resources/icons/") + symbol + QStringLiteral(".svg"));
    // A symbol that cannot be rendered gives a null pixmap; the desktop theme's nearest icon then
    // stands in, without the tint.
    QPixmap pixmap = bundled.pixmap(64, 64);
    if (pixmap.isNull())
        return QIcon::fromTheme(themeName);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's alpha and replaces its colour, so the fill takes the symbol's
    // shape: light red for "mic.fill", white for the rest.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), symbol == QLatin1String("mic.fill") ? QColor(0xf8, 0x71, 0x71) : Qt::white);
    painter.end();
    return QIcon(pixmap);
}
} // namespace

TrayIcon::TrayIcon(Shell *shell, QQmlEngine *engine, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_engine(engine)
{ }

TrayIcon::~TrayIcon()
{
    // The item stops watching the menu before the menu goes: a menu being
    // destroyed still reports its actions leaving.
    if (m_item)
        m_item->setMenu(nullptr);
    // The popup and the menu have no parent, so they are deleted by hand. The popup also has to go
    // before m_popupEngine, which made it and is destroyed after this body.
    delete m_popup;
    delete m_menu;
}

std::unique_ptr<QQmlEngine> TrayIcon::makePopupEngine(const QStringList &importPaths)
{
    auto engine = std::make_unique<QQmlEngine>();
    QuilletPalette::followDesktopIn(engine.get());
    engine->setImportPathList(importPaths);
    return engine;
}

bool TrayIcon::show()
{
    // Already shown: a second pass would build another menu and connect the shell's signals twice.
    if (m_icon || m_item)
        return true;
    if (StatusNotifierItem::watcherPresent()) {
        auto *item = new StatusNotifierItem(QStringLiteral("quillet"), QStringLiteral("Quillet"), this);
        makeMenu();
        item->setMenu(m_menu);
        connect(item, &StatusNotifierItem::activated, this, [this](QPoint at) { togglePopup(at); });
        if (item->show()) {
            // Set only once the item is really up. On failure the item goes before the menu it
            // watches, and the code below tries Qt's tray icon with a fresh menu.
            m_item = item;
        } else {
            delete item;
            delete m_menu;
            m_menu = nullptr;
        }
    }
    if (!m_item) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            qCInfo(lcTray) << "the desktop has no status area; the tray icon is not shown";
            // A panel started after the app (at login, say) brings a watcher
            // with it, or takes the X11 system tray.
            if (!std::exchange(m_waitingForWatcher, true)) {
                // Both watchers call this, perhaps one after the other. The check on the two icons
                // keeps the second call from announcing the icon again, since show() also returns
                // true when it is already up.
                const auto cameUp = [this] {
                    if (!m_icon && !m_item && show()) {
                        qCInfo(lcTray) << "a status area came up; the tray icon is shown";
                        Q_EMIT shownLater();
                    }
                };
                StatusNotifierItem::watchForWatcher(this, cameUp);
                auto *tray = new platform::XEmbedTrayWatcher(this);
                connect(tray, &platform::XEmbedTrayWatcher::trayAppeared, this, cameUp);
            }
            return false;
        }
        m_icon = new QSystemTrayIcon(this);
        makeMenu();
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                togglePopup();
        });
    }
    connect(m_shell, &Shell::recorderChanged, this, &TrayIcon::refresh);
    connect(m_shell, &Shell::trayTextChanged, this, &TrayIcon::refreshToolTip);
    refresh();
    if (m_icon)
        m_icon->show();
    return true;
}

void TrayIcon::makeMenu()
{
    m_menu = new QMenu;
    // Left without text here; refresh() fills in the title and the enabled state before show()
    // returns.
    m_startStop = m_menu->addAction(QString(), m_shell, &Shell::startStopRecording);
    m_cancel = m_menu->addAction(QStringLiteral("Cancel Recording"), m_shell, &Shell::cancelRecording);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Open Quillet"), m_shell, &Shell::showMainWindow);
    if (m_shell->canCheckForUpdates())
        m_menu->addAction(QStringLiteral("Check for Updates…"), m_shell, &Shell::checkForUpdatesLater);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Quillet"), m_shell, &Shell::quit);
}

void TrayIcon::refresh()
{
    if ((!m_icon && !m_item) || !m_shell)
        return;
    const QString symbol = m_shell->traySymbol();
    // The icon is drawn again only when the symbol changes. m_shownSymbol starts empty, so the
    // first refresh sets it.
    if (symbol != m_shownSymbol) {
        if (m_item)
            m_item->setIcon(trayIcon(symbol));
        else
            m_icon->setIcon(trayIcon(symbol));
        m_shownSymbol = symbol;
    }
    refreshToolTip();
    // An ampersand in the desktop's name for the keys is not a mnemonic.
    m_startStop->setText(m_shell->startStopTitle().replace(u'&', QStringLiteral("&&")));
    m_startStop->setEnabled(m_shell->startStopEnabled());
    m_cancel->setVisible(m_shell->cancelAvailable());
}

void TrayIcon::refreshToolTip()
{
    if ((!m_icon && !m_item) || !m_shell)
        return;
    const QString text = m_shell->trayText();
    const QString toolTip = text.isEmpty() ? QStringLiteral("Quillet") : QStringLiteral("Quillet — recording ") + text;
    // Qt's tray icon gets the tool tip only; the label below belongs to the status-notifier item.
    if (m_icon) {
        m_icon->setToolTip(toolTip);
        return;
    }
    m_item->setToolTip(toolTip);
    // The guide keeps the label's width while the digits change.
    QString guide = text;
    // A text of "12:34" gives the guide "00:00", which stays the same from one second to the next.
    for (QChar &c : guide) {
        if (c.isDigit())
            c = u'0';
    }
    m_item->setLabel(text, guide);
}

void TrayIcon::ensurePopup()
{
    if (m_popup || !m_engine)
        return;
    // Kept for later tries: if the popup cannot be made, m_popup stays null and the next click
    // starts again with this engine.
    if (!m_popupEngine)
        m_popupEngine = makePopupEngine(m_engine->importPathList());
    QQmlComponent component(m_popupEngine.get(), QUrl(QStringLiteral("qrc:/Quillet/app/TrayPopup.qml")));
    QObject *object = component.create();
    m_popup = qobject_cast<QQuickWindow *>(object);
    if (!m_popup) {
        qCWarning(lcTray) << "the tray popup could not be made:" << component.errorString();
        delete object;
    }
}

void TrayIcon::togglePopup(QPoint at)
{
    ensurePopup();
    if (!m_popup)
        return;
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    // Hang the popup from the icon, kept on the icon's screen.
    QRect iconRect(QCursor::pos(), QSize(1, 1));
    // A point of (0, 0) counts as unknown. The icon's own geometry is used then, and failing that
    // the cursor's position.
    if (!at.isNull())
        iconRect = QRect(at, QSize(1, 1));
    else if (m_icon && m_icon->geometry().isValid())
        iconRect = m_icon->geometry();
    QScreen *screen = QGuiApplication::screenAt(iconRect.center());
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QPoint pos(iconRect.center().x() - m_popup->width() / 2, iconRect.bottom() + 4);
    // Below the icon by default, above it when that would not fit. With an area 1080 high, a popup
    // 400 high and a click at y 1070, y would be 1074; 1474 is past the bottom at 1079, so y
    // becomes 666.
    if (pos.y() + m_popup->height() > area.bottom())
        pos.setY(iconRect.top() - m_popup->height() - 4);
    // The inner max keeps the clamp's upper bound from falling under its lower one, which
    // std::clamp does not allow, when the popup is larger than the area. It then lines up with the
    // left or top edge.
    pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - m_popup->width())));
    pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() - m_popup->height())));
    m_popup->setPosition(pos);
    m_popup->show();
    m_popup->requestActivate();
}

} // namespace quillet
