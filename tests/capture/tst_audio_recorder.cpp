#include <QTest>
class AudioRecorderTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(AudioRecorderTest)
#include "tst_audio_recorder.moc"
