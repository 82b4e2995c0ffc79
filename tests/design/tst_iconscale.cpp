// Icons keep their logical size at every scale of the screen, and are drawn
// from images of the screen's own pixels: run at scales 1 and 2.
#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked in statically, so the plugin has to be named here for `import Quillet` to
// resolve in the component compiled below.
Q_IMPORT_QML_PLUGIN(QuilletPlugin)

class IconScaleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // As the application does: symbols the bundle lacks come from the desktop's theme.
    void initTestCase() { QIcon::setFallbackThemeName(QStringLiteral("Adwaita")); }

    // The sizes are logical pixels. For the "folder chip" row, size 11 puts the label at x = 11 +
    // 4 = 15, and on a screen of ratio 2 asks for an image of 22 by 22.
    void iconsKeepTheirSize_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("size");
        QTest::newRow("bundled") << "mic.fill" << 16;
        QTest::newRow("search") << "magnifyingglass" << 13;
        QTest::newRow("import") << "square.and.arrow.down" << 15;
        QTest::newRow("share") << "square.and.arrow.up" << 15;
        QTest::newRow("mail") << "envelope" << 15;
        QTest::newRow("refresh") << "arrow.clockwise" << 15;
        QTest::newRow("folder chip") << "folder.badge.plus" << 11;
        QTest::newRow("folder") << "folder" << 11;
    }

    void iconsKeepTheirSize()
    {
        QFETCH(QString, symbol);
        QFETCH(int, size);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(view.engine());
        component.setData(R"(
            import QtQuick
            import QtQuick.Layouts
            import Quillet
            Item {
                id: root
                property string symbol
                property real size
                width: 300
                height: 60
                // A chip's way: the icon before its label, the whole as wide as both.
                Item {
                    objectName: "chip"
                    implicitWidth: chipRow.implicitWidth
                    implicitHeight: chipRow.implicitHeight
                    width: implicitWidth
                    height: implicitHeight
                    RowLayout {
                        id: chipRow
                        anchors.fill: parent
                        spacing: 4
                        SymbolIcon { objectName: "icon"; symbol: root.symbol; size: root.size }
                        Text { objectName: "label"; text: "New Folder"; font.pixelSize: 11 }
                    }
                }
            })",
            QUrl(QStringLiteral("qrc:/scale.qml")));
        // Errors in the QML text surface here with their message, before an item is made from it.
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Initial properties are set before the bindings first run, so the icon does not start out
        // with an empty symbol and size 0. The cast gives null when creation fails or the root is
        // no item, which the next check catches.
        auto *root
            = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"symbol", symbol}, {"size", size}}));
        QVERIFY(root);
        view.setContent(component.url(), &component, root);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *icon = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("icon"));
        auto *label = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("label"));
        QVERIFY(icon && label);
        // Loading may end after the window is exposed, so the status is polled instead of read
        // once.
        QTRY_COMPARE(icon->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(icon->implicitWidth(), qreal(size));
        QCOMPARE(icon->implicitHeight(), qreal(size));
        // The implicit size belongs to the icon itself, but the width is given by the RowLayout
        // when it lays out its items, which may come a little later. The height and the label's
        // position below rest on that same layout.
        QTRY_COMPARE(icon->width(), qreal(size));
        QCOMPARE(icon->height(), qreal(size));
        // The label beside it has all the room it asks for.
        QCOMPARE(label->x(), qreal(size) + 4);
        QVERIFY(label->width() >= label->implicitWidth());

        // The picture behind it has the screen's pixels, no more.
        const qreal ratio = view.devicePixelRatio();
        // Image sizes are whole pixels, so the product is rounded: 15 at ratio 2 gives 30, and at
        // 1.5 it would give 22.5, rounded to 23.
        const QSize pixels(qRound(size * ratio), qRound(size * ratio));
        // The engine hands out the base class of image providers. The cast gives null if no
        // provider is registered under "symbol" or if it is of another kind.
        auto *provider = dynamic_cast<QQuickImageProvider *>(view.engine()->imageProvider(QStringLiteral("symbol")));
        QVERIFY(provider);
        // What follows the prefix is the id the engine passes to the provider, so the test asks
        // for the very picture the icon shows.
        const QString id = icon->property("source").toUrl().toString().mid(QStringLiteral("image://symbol/").size());
        QSize given;
        const QImage image = provider->requestImage(id, &given, pixels);
        QCOMPARE(image.size(), pixels);
        QCOMPARE(given, pixels);
        // Drawn, not a blank stand-in.
        int inked = 0;
        // Each pixel that is not fully transparent adds 1. A single one is enough, as the shape
        // itself is not judged.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        }
        QVERIFY2(inked > 0, qPrintable(id));
    }
};

QTEST_MAIN(IconScaleTest)
#include "tst_iconscale.moc"
