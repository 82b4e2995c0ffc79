#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "APIClient.h"
#include "Appearance.h"
#include "FakeService.h"
#include "LibraryModel.h"
#include "Preferences.h"
#include "SingletonInstance.h"

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using quillet::test::FakeService;
using quillet::test::Reply;
using quillet::test::Request;

namespace {

QJsonObject recording(const QString &id, const QString &title, const QString &useCase, const QString &status,
    double seconds, const QDateTime &created)
{
    const QString iso = created.toUTC().toString(Qt::ISODate);
    return {{"id", id}, {"title", title}, {"use_case_type", useCase}, {"source_type", "upload"},
        {"duration_seconds", seconds}, {"status", status}, {"transcript_status", status}, {"summary_status", status},
        {"created_at", iso}, {"updated_at", iso}};
}

} // namespace

/// Drives the whole library screen against the fake service: what the list
/// column shows for a library, an empty library and a search, in both colour
/// schemes. With QUILLET_SCREENSHOT_DIR set it also saves each state as a PNG.
class TestLibraryView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void states_data();
    void states();
    void scrollingToTheEndLoadsTheRest();

private:
    QQuickItem *find(const char *name) const
    {
        return m_view->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<Appearance> m_appearance;
    FakeService m_fake;
    QNetworkAccessManager m_nam;
    std::unique_ptr<APIClient> m_client;
    std::unique_ptr<QQuickView> m_view;
    QJsonArray m_library;
};

void TestLibraryView::initTestCase()
{
    m_preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("settings.ini")));
    m_appearance = std::make_unique<Appearance>(m_preferences.get(), nullptr);
    SingletonInstance<Appearance>::install(m_appearance.get());
    QVERIFY(m_fake.start());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_library = {recording("r1", "Weekly product sync", "meeting", "ready", 1834, now.addSecs(-2 * 3600)),
        recording("r2", "Idea: offline mode for field teams", "voice_idea", "transcribing", 95, now.addSecs(-5 * 3600)),
        recording("r3", "Dr. Patel follow-up", "doctor", "ready", 722, now.addDays(-1)),
        recording("r4", "Customer interview — Northwind", "interview", "summarizing", 2710, now.addDays(-3)),
        recording("r5", "Biology 201: cell signalling", "class", "ready", 3905, now.addDays(-12)),
        recording("r6", "Family call", "family", "failed", 0, now.addDays(-70))};
    m_fake.route("GET", QStringLiteral("/recordings"), [this](const Request &r) {
        const QString q = r.queryValue(QStringLiteral("q")).value_or(QString());
        QJsonArray matching;
        for (const QJsonValue &v : std::as_const(m_library)) {
            if (v.toObject().value("title").toString().contains(q, Qt::CaseInsensitive))
                matching.append(v);
        }
        const qsizetype offset = r.queryValue(QStringLiteral("offset")).value_or(QString()).toInt();
        const qsizetype limit = r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt();
        QJsonArray items;
        for (qsizetype i = offset; i < std::min(offset + limit, matching.size()); ++i)
            items.append(matching.at(i));
        return Reply::json(200, QJsonObject {{"items", items}, {"total", matching.size()}});
    });
    m_fake.answer("GET", QStringLiteral("/folders"),
        Reply::json(200,
            QJsonArray {QJsonObject {{"id", "f1"}, {"name", "Work"}, {"recording_count", 3}},
                QJsonObject {{"id", "f2"}, {"name", "Health"}, {"recording_count", 1}}}));
    m_client = std::make_unique<APIClient>(m_fake.baseUrl(), QStringLiteral("token"), &m_nam);

    m_view = std::make_unique<QQuickView>();
    m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(1240, 800);
    m_view->setInitialProperties({{"api", QVariant::fromValue(m_client.get())}});
    m_view->setSource(QUrl(QStringLiteral("qrc:/Quillet/library/LibraryView.qml")));
    QCOMPARE(m_view->status(), QQuickView::Ready);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestLibraryView::states_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("listShown");
    for (const char *scheme : {"light", "dark"}) {
        QTest::addRow("%s library", scheme) << scheme << QString() << false << true;
        QTest::addRow("%s search", scheme) << scheme << QStringLiteral("sync") << false << true;
        QTest::addRow("%s no matches", scheme) << scheme << QStringLiteral("zebra") << false << false;
        QTest::addRow("%s empty", scheme) << scheme << QString() << true << false;
    }
}

void TestLibraryView::states()
{
    QFETCH(QString, scheme);
    QFETCH(QString, search);
    QFETCH(bool, empty);
    QFETCH(bool, listShown);

    m_preferences->setValue(Appearance::settingsKey, scheme);
    const QJsonArray full = m_library;
    if (empty)
        m_library = {};
    auto *model = m_view->rootObject()->property("model").value<LibraryModel *>();
    QVERIFY(model);
    model->setSearchText(search);
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QCOMPARE(find("recordingList")->isVisible(), listShown);
    QCOMPARE(find("emptyState")->isVisible(), !listShown);

    if (const QByteArray dir = qgetenv("QUILLET_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(300);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QVERIFY(m_view->grabWindow().save(
            QString::fromLocal8Bit(dir) + QStringLiteral("/library-") + name + QStringLiteral(".png")));
    }
    m_library = full;
}

void TestLibraryView::scrollingToTheEndLoadsTheRest()
{
    const QJsonArray full = m_library;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_library = {};
    for (int i = 0; i < 250; ++i)
        m_library.append(recording(QStringLiteral("p%1").arg(i), QStringLiteral("Recording %1").arg(i), "meeting",
            "ready", 60, now.addSecs(-3600LL * i)));
    auto *model = m_view->rootObject()->property("model").value<LibraryModel *>();
    QVERIFY(model);
    model->setSearchText({});
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QCOMPARE(model->count(), 100);
    auto *list = qobject_cast<QQuickItem *>(find("recordingList"));
    QVERIFY(list);
    // Nothing more is asked while the end is far below.
    QTest::qWait(100);
    QCOMPARE(model->count(), 100);
    for (int expected : {200, 250}) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE(model->count(), expected);
        QTRY_VERIFY(!model->isLoading());
    }
    QTRY_COMPARE(list->property("count").toInt(), 250);
    QVERIFY(!model->canLoadMore());
    m_library = full;
}

QTEST_MAIN(TestLibraryView)
#include "tst_libraryview.moc"
