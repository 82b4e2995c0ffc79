/*
 * Resolves symbol names to icons and serves them to QML as tinted pictures. A name is looked up
 * first among the SVG drawings in the Qt resources and then in a fixed table of theme icon names,
 * so a bundled drawing wins over a theme icon. QML asks for an image URL that holds the symbol and
 * the colour; the engine passes that URL's id to the provider, which takes it apart, repeats the
 * lookup and paints the result. The provider has to be registered with the engine before such a
 * URL can load, which happens when the engine creates the singleton.
 */
#include "design/Symbols.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>

Q_LOGGING_CATEGORY(lcSymbols, "com.quillet.macos.symbols")

namespace quillet {

namespace {

// The name goes in unchanged, dots included: "folder.fill" gives
// ":/Quillet/resources/icons/folder.fill.svg". The leading ":" is the form QFile reads; a URL
// needs "qrc" in front of it.
QString bundledPath(const QString &symbol)
{
    return QStringLiteral(":/Quillet/resources/icons/") + symbol + QStringLiteral(".svg");
}

// Symbols without a bundled drawing, taken from the desktop's icon theme.
const QHash<QString, QString> &themeIcons()
{
    // Built on the first call and constant from then on, so image loading threads can read it
    // without a lock. Several symbols may share one icon, as "folder" and "folder.fill" do.
    static const QHash<QString, QString> map {
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-symbolic")},
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("tray.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("sparkles"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("external-link-symbolic")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("speaker.wave.1"), QStringLiteral("audio-volume-low-symbolic")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("tag"), QStringLiteral("bookmark-new-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("questionmark.bubble"), QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("checklist"), QStringLiteral("checkbox-checked-symbolic")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("appointment-new-symbolic")},
        {QStringLiteral("key"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left-symbolic")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down-symbolic")},
        {QStringLiteral("gobackward.15"), QStringLiteral("media-seek-backward-symbolic")},
        {QStringLiteral("goforward.15"), QStringLiteral("media-seek-forward-symbolic")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-medium-symbolic")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("bell"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("text.badge.plus"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("application-x-addon-symbolic")},
        {QStringLiteral("arrow.down.doc"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("external-link-symbolic")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("system-log-out-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("chart.bar"), QStringLiteral("x-office-spreadsheet-symbolic")},
    };
    return map;
}

// Draws "image://symbol/<symbol>/<colour as #aarrggbb without the #>": the
// bundled drawing or the theme icon at the size asked, tinted as an icon
// item tints it. A symbol the theme lacks draws as nothing of that size.
class SymbolImageProvider : public QQuickImageProvider
{
public:
    // The Image type makes the engine call requestImage rather than requestPixmap or
    // requestTexture.
    SymbolImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    { }

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // A size with either side zero or less counts as not given: 24 by 0 gives 16 by 16.
        const QSize wanted = requestedSize.isEmpty() ? QSize(16, 16) : requestedSize;
        // The last slash parts symbol from colour: "folder/ffff0000" gives "folder" and
        // "#ffff0000". Without a slash, or with nothing before it, the symbol is empty and the
        // picture ends up transparent.
        const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
        const QString symbol = slash > 0 ? id.left(slash) : QString();
        const QColor color = QColor::fromString(u'#' + id.mid(slash + 1));
        QImage image;
        if (const QUrl bundled = Symbols::source(symbol); !bundled.isEmpty()) {
            // The source is a "qrc:/..." URL, which the reader can't open; its path with ":" in
            // front is the resource file name again.
            QImageReader reader(QLatin1Char(':') + bundled.path());
            // Set before reading, so that the SVG is rendered at this size instead of being scaled
            // as a bitmap afterwards.
            reader.setScaledSize(wanted);
            image = reader.read();
        } else if (const QString theme = Symbols::themeName(symbol); !theme.isEmpty()) {
            // The size asked is in the screen's pixels already: the icon's own
            // scaling by the screen would draw it twice too large.
            image = QIcon::fromTheme(theme).pixmap(wanted, 1.0).toImage();
            image.setDevicePixelRatio(1.0);
        }
        if (image.isNull()) {
            image = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised pixels, so it must be filled before it is shown.
            image.fill(Qt::transparent);
        } else if (color.isValid() && color.alpha() > 0) {
            // The tint below needs an alpha channel to work on, which the loaded format may not
            // have.
            image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            // SourceIn keeps the drawing's alpha and replaces its colour: a half-covered edge
            // pixel tinted opaque red becomes half-transparent red. A fully transparent colour
            // would erase the drawing, so the condition above leaves the icon in its own colours
            // then.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
        // Reports the size really drawn, since a theme icon can come out smaller than asked.
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

Symbols *Symbols::create(QQmlEngine *engine, QJSEngine *)
{
    // The engine takes ownership of the provider. One already registered under this name is kept.
    if (engine && !engine->imageProvider(QStringLiteral("symbol")))
        engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    return new Symbols;
}

QUrl Symbols::image(const QString &symbol, const QColor &color) const
{
    // Checked here so that an unknown name never becomes a URL. An empty name means no icon and is
    // not logged.
    if (!known(symbol)) {
        if (!symbol.isEmpty())
            qCWarning(lcSymbols) << "no icon for symbol" << symbol;
        return {};
    }
    return QUrl(QStringLiteral("image://symbol/") + symbol + u'/' + color.name(QColor::HexArgb).mid(1));
}

QUrl Symbols::source(const QString &symbol)
{
    // A slash would make the name reach into another resource folder.
    if (symbol.isEmpty() || symbol.contains(QLatin1Char('/')))
        return {};
    const QString path = bundledPath(symbol);
    if (QFile::exists(path))
        return QUrl(QStringLiteral("qrc") + path);
    // An empty result is normal for a symbol with a theme icon, which themeName() then supplies;
    // only a name found in neither place is logged.
    if (!themeIcons().contains(symbol))
        qCWarning(lcSymbols) << "no icon for symbol" << symbol;
    return {};
}

QString Symbols::themeName(const QString &symbol)
{
    if (symbol.isEmpty() || QFile::exists(bundledPath(symbol)))
        return {};
    // A name missing from the table gives an empty string.
    return themeIcons().value(symbol);
}

bool Symbols::known(const QString &symbol)
{
    // The same lookup as source() and themeName() together, but without logging.
    return !symbol.isEmpty() && !symbol.contains(QLatin1Char('/'))
        && (QFile::exists(bundledPath(symbol)) || themeIcons().contains(symbol));
}

} // namespace quillet
