#include <QTest>
class CaptureUnitsTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(CaptureUnitsTest)
#include "tst_capture_units.moc"
