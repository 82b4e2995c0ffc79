// Journeys through the library and a recording's page.
#include "Journey.h"

#include <QQuickItem>
#include <QTest>

using namespace quillet::test;
using namespace Qt::StringLiterals;

class LibraryJourneys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openARecording();
};

void LibraryJourneys::openARecording()
{
    Journey j;
    j.launch();
    j.openRecording(u"Weekly product sync"_s);
    QVERIFY(j.waitForText(u"AI Summary"_s, 10000));
    // The transcript stands below the summary cards.
    QVERIFY(j.scrollUntilShown(j.textItem(u"AI Summary"_s),
        [&] { return j.textItem(u"Thanks everyone for joining"_s, true); }));
}

QUILLET_JOURNEY_MAIN(LibraryJourneys)
#include "tst_library.moc"
