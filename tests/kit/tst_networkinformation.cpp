// The network information, which tells a lost network from a failing service:
// loaded once per process on a thread of its own, never on the thread that
// asks, however slow the system bus answers; a failure that comes before the
// load ends waits for what it finds.

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/NetworkWatch.h"
#include "TestTime.h"
#include "quilletkit/NetworkInformation.h"
#include "quilletkit/service/APIClient.h"
#include "quilletkit/service/APIError.h"
#include "service/ClientCore.h"

using namespace quilletkit;
using namespace Qt::Literals::StringLiterals;
using Reachability = QNetworkInformation::Reachability;

namespace {

/// A backend that loads only once the test lets it, as a system bus that
/// answers late would, and reports no network.
struct HeldBackend
{
    std::atomic<int> loads = 0;
    std::mutex lock;
    std::condition_variable letGo;
    bool released = false; // under lock
    std::function<void(Reachability)> changed; // under lock

    NetworkInformation::Backend backend()
    {
        return [this](std::function<void(Reachability)> report) -> std::optional<Reachability> {
            ++loads;
            std::unique_lock guard(lock);
            letGo.wait_for(guard, std::chrono::seconds(10), [this] { return released; });
            changed = std::move(report);
            return Reachability::Disconnected;
        };
    }
    void release()
    {
        std::lock_guard guard(lock);
        released = true;
        letGo.notify_all();
    }
};

HeldBackend s_backend;

} // namespace

class NetworkInformationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { detail::replaceNetworkInformationBackend(s_backend.backend()); }

    // Making a client starts the load, on its own thread: making it and
    // asking while the system bus has not answered yet take no part of the
    // load's time, and until it ends nothing is known to be down. Once it
    // ends, what a failure asks (meansOffline) tells no network, before any
    // failure came.
    void askingNeverWaitsForTheLoad()
    {
        QNetworkAccessManager session;
        QElapsedTimer timer;
        timer.start();
        quilletkit::APIClient client(
            QUrl(u"http://127.0.0.1:1/api"_s), []() -> QCoro::Task<std::optional<QString>> { co_return u"token"_s; },
            &session);
        QTRY_COMPARE_WITH_TIMEOUT(s_backend.loads.load(), 1, quillet::test::within(2000));
        const bool down = quilletkit::detail::systemNetworkDown();
        const qint64 took = timer.elapsed();
        // The backend holds its load for seconds.
        QVERIFY2(took < 400, qPrintable(QString::number(took)));
        QVERIFY(!down);

        // A failure that comes while the load runs waits for it: on a machine
        // with no network it reads as offline, not as the service's fault.
        QSignalSpy transfers(&session, &QNetworkAccessManager::finished);
        std::optional<APIError> failure;
        bool ended = false;
        [](quilletkit::APIClient &c, std::optional<APIError> &out, bool &done) -> QCoro::Task<> {
            try {
                co_await c.fetchCurrentUser();
            } catch (const APIError &e) {
                out = e;
            }
            done = true;
        }(client, failure, ended);
        QTRY_COMPARE_WITH_TIMEOUT(transfers.size(), 1, quillet::test::within(2000));

        s_backend.release();
        QTRY_VERIFY_WITH_TIMEOUT(quilletkit::detail::systemNetworkDown(), quillet::test::within(2000));
        QCOMPARE(s_backend.loads.load(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ended, quillet::test::within(2000));
        QVERIFY(failure);
        QVERIFY2(failure->kind() == APIError::Kind::offline, qPrintable(failure->errorDescription()));
    }

    // The application's watch listens to the same information: a network
    // coming up is told once; a step down is not news.
    void watchFollowsTheSameInformation()
    {
        const auto watch = quillet::makeSystemNetworkWatch();
        QSignalSpy online(watch.get(), &quillet::NetworkWatch::cameOnline);
        // Told after what the load found: both go through the loader's thread in turn.
        watch->start();
        const auto report = [](Reachability reachability) {
            QMetaObject::invokeMethod(networkInformation(), [reachability] {
                std::lock_guard guard(s_backend.lock);
                s_backend.changed(reachability);
            });
        };
        report(Reachability::Online);
        QTRY_COMPARE_WITH_TIMEOUT(online.size(), 1, quillet::test::within(2000));
        report(Reachability::Local);
        report(Reachability::Online);
        QTRY_COMPARE_WITH_TIMEOUT(online.size(), 2, quillet::test::within(2000));
        report(Reachability::Local);
        QTRY_COMPARE_WITH_TIMEOUT(
            networkInformation()->reachability(), Reachability::Local, quillet::test::within(2000));
        QTest::qWait(100);
        QCOMPARE(online.size(), 2);
        QCOMPARE(s_backend.loads.load(), 1);
    }
};

QTEST_GUILESS_MAIN(NetworkInformationTest)
#include "tst_networkinformation.moc"
