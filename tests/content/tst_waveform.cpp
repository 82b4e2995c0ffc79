// The waveform drawn at two sizes, compared pixel by pixel with pictures of
// the bars as they were drawn one item per bar (tests/data/waveform). The
// peaks cover the drawing rules' cases: values past 1, below 0 and not a
// number, and, in the narrow size, more peaks than pixels.
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>
#include <limits>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

namespace {

QVariantList samplePeaks()
{
    QVariantList peaks;
    for (int i = 0; i < 150; ++i) {
        double v = 0.1 + 0.85 * std::abs(std::sin(i * 0.19));
        if (i % 37 == 5)
            v = 1.4;
        else if (i % 41 == 7)
            v = -0.3;
        else if (i % 43 == 9)
            v = std::numeric_limits<double>::quiet_NaN();
        peaks << v;
    }
    return peaks;
}

// Whether anything but the white background is drawn.
bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff)
                return true;
        }
    }
    return false;
}

// Pixels whose colour differs by more than `tolerance` in a channel.
int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestWaveform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawsTheSameBars_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("progress");
        QTest::newRow("player width") << QSize(600, 40) << 0.37;
        QTest::newRow("narrower than the peaks") << QSize(100, 24) << 0.8;
    }
    void drawsTheSameBars()
    {
        QFETCH(QSize, size);
        QFETCH(double, progress);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setColor(Qt::white);
        view.resize(size);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{"peaks", samplePeaks()}, {"progress", progress},
            {"accent", QColor(QStringLiteral("#2f6bff"))}, {"muted", QColor(QStringLiteral("#b8bcc6"))}});
        // Writing the pictures may draw another scrubber (a copy of the earlier one).
        const QString drawer = qEnvironmentVariable("QUILLET_WRITE_WAVEFORM_REFERENCE");
        view.setSource(drawer.endsWith(QLatin1String(".qml"))
                ? QUrl::fromLocalFile(drawer)
                : QUrl(QStringLiteral("qrc:/Quillet/content/WaveformScrubber.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The bars are painted on a worker and shown once painted.
        QImage drawn;
        QTRY_VERIFY((drawn = view.grabWindow().convertToFormat(QImage::Format_RGB32)).size() == size && hasInk(drawn));
        QCOMPARE(drawn.size(), size);

        const QString reference
            = QStringLiteral(QUILLET_TEST_DATA_DIR "/waveform/%1x%2.png").arg(size.width()).arg(size.height());
        if (qEnvironmentVariableIsSet("QUILLET_WRITE_WAVEFORM_REFERENCE")) {
            QVERIFY(drawn.save(reference));
            return;
        }
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(expected.size(), size);
        // Anti-aliased edges may round differently; the bars, their places,
        // heights and colours may not.
        const int edges = differingPixels(drawn, expected, 40);
        const int wrong = differingPixels(drawn, expected, 120);
        const int area = size.width() * size.height();
        QVERIFY2(edges * 100 <= area * 3 && wrong * 1000 <= area * 3,
            qPrintable(QStringLiteral("%1 pixels differ, %2 of them badly").arg(edges).arg(wrong)));
    }
};

QTEST_MAIN(TestWaveform)
#include "tst_waveform.moc"
