#include <QDir>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQmlIncubationController>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <numeric>

#include "service/APIClient.h"
#include "design/Appearance.h"
#include "FakeService.h"
#include "StatusBody.h"
#include "ItemTree.h"
#include "Wheel.h"
#include "library/LibraryModel.h"
#include "library/LibraryImport.h"
#include "library/LibraryScreen.h"
#include "library/OnboardingState.h"
#include "app/MainWindowModel.h"
#include "core/Preferences.h"
#include "design/SingletonInstance.h"
#include "TestTime.h"

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using quillet::test::FakeService;
using quillet::test::Reply;
using quillet::test::Request;
using quillet::test::turnWheel;

namespace {

QJsonObject recording(const QString &id, const QString &title, const QString &useCase, const QString &status,
    double seconds, const QDateTime &created)
{
    const QString iso = created.toUTC().toString(Qt::ISODate);
    return {{"id", id}, {"title", title}, {"use_case_type", useCase}, {"source_type", "upload"},
        {"duration_seconds", seconds}, {"status", status}, {"transcript_status", status}, {"summary_status", status},
        {"created_at", iso}, {"updated_at", iso}};
}

/// Makes the objects a view asks for asynchronously only when told to,
/// so a test can stop them at any point of their making.
class HeldIncubation : public QQmlIncubationController
{
public:
    void step() { incubateFor(0); }
};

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
    void hostileNamesStayText();
    void oversizedAnswers_data();
    void oversizedAnswers();
    void selectionFollowsMainWindow();
    void folderDeleteAsksWithTwoButtons();
    void folderDeleteTitleCutsALongName();
    void scrollingToTheEndLoadsTheRest();
    void nextPageComesBeforeTheEnd();
    void reloadsKeepTheReadersPlace();
    void laterPageFailingInAFolderOffersTryAgain();
    void rowsReplacedWhileHalfMade();
    void screenThrownAwayHalfMade();
    void rowsShareOneMenu();
    void folderBarScrollsToNewFolder();
    void thousandsOfFoldersMakeOnlyWhatShows();
    void importDialogOpensAtHomeOrDownloads();
    void headerButtonsSayWhatTheyDo();
    void searchTakesPastedTextWhole();
    void importingSaysSoAndNothingMore();
    void dropOverlayIsEdgedWithDashes();
    void greetingFollowsTheClockWhenDrawn();
    void gotItClosesTheBannerInTheAppsPreferences();
    void pollAsksForTheRowsOnScreen();

private:
    QQuickItem *card(const QString &recordingId) const
    {
        const auto items = descendants(find("recordingList"));
        for (QQuickItem *item : items) {
            if (item->property("recordingId").toString() == recordingId && item->isVisible())
                return item;
        }
        return nullptr;
    }
    static QList<QQuickItem *> descendants(const QQuickItem *item)
    {
        QList<QQuickItem *> all;
        for (QQuickItem *child : item->childItems())
            all << child << descendants(child);
        return all;
    }
    void click(QQuickItem *item) const
    {
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    /// With QUILLET_SCREENSHOT_DIR set, saves the window in both schemes as
    /// "library-<name>-<scheme>.png"; the scheme in force is put back.
    void shootBothSchemes(const QString &name) const
    {
        const QByteArray dir = qgetenv("QUILLET_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QVariant before = m_preferences->value(Appearance::settingsKey);
        for (const char *scheme : {"light", "dark"}) {
            m_preferences->setValue(Appearance::settingsKey, QString::fromLatin1(scheme));
            QTest::qWait(200);
            m_view->grabWindow().save(
                QString::fromLocal8Bit(dir) + u"/library-"_qs + name + u'-' + QString::fromLatin1(scheme) + u".png"_qs);
        }
        if (before.isValid())
            m_preferences->setValue(Appearance::settingsKey, before);
        else
            m_preferences->remove(Appearance::settingsKey);
    }

    QQuickItem *find(const char *name) const { return test::itemNamed(m_view->rootObject(), QLatin1String(name)); }

    /// Serves a library of `count` recordings ("<prefix><n>", newest first,
    /// `apart` seconds from each other), lists those whose title holds
    /// `search`, and shows the list from its top.
    QQuickItem *listFromItsTop(int count, const QString &prefix, qint64 apart, const QString &search)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_library = {};
        for (int i = 0; i < count; ++i)
            m_library.append(recording(prefix + QString::number(i), QStringLiteral("Recording %1").arg(i), "meeting",
                "ready", 60, now.addSecs(-apart * i)));
        auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
        model->setSearchText(search);
        model->reload();
        if (!QTest::qWaitFor([model] { return !model->isLoading(); }))
            return nullptr;
        auto *list = qobject_cast<QQuickItem *>(find("recordingList"));
        if (list)
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        return list;
    }

    /// Serves the suite's two folders again and waits for the screen to list them.
    bool servesTheSuitesFolders()
    {
        m_fake.answer("GET", QStringLiteral("/folders"),
            Reply::json(200,
                QJsonArray {QJsonObject {{"id", "f1"}, {"name", "Work"}, {"recording_count", 3}},
                    QJsonObject {{"id", "f2"}, {"name", "Health"}, {"recording_count", 1}}}));
        auto *screen = m_view->rootObject()->property("model").value<LibraryScreen *>();
        screen->list()->reload();
        return QTest::qWaitFor([&] { return screen->folderList()->folders().size() == 2; });
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<Appearance> m_appearance;
    FakeService m_fake;
    QNetworkAccessManager m_nam;
    std::unique_ptr<APIClient> m_client;
    std::unique_ptr<QQuickView> m_view;
    QJsonArray m_library;
    // Pages after the first answer 503 while set.
    bool m_laterPagesFail = false;
};

void TestLibraryView::initTestCase()
{
    m_preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("settings.ini")));
    m_appearance = std::make_unique<Appearance>(m_preferences.get(), nullptr);
    SingletonInstance<Appearance>::install(m_appearance.get());
    OnboardingState::useAppPreferences(m_preferences.get());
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
        if (offset > 0 && m_laterPagesFail)
            return Reply::error(503, QStringLiteral("The service is busy."));
        QJsonArray items;
        for (qsizetype i = offset; i < std::min(offset + limit, matching.size()); ++i)
            items.append(matching.at(i));
        return Reply::json(200, QJsonObject {{"items", items}, {"total", matching.size()}});
    });
    // Renaming and deleting change the library the service lists.
    const auto at = [this](const QString &id) {
        for (qsizetype i = 0; i < m_library.size(); ++i) {
            if (m_library.at(i).toObject().value("id").toString() == id)
                return i;
        }
        return qsizetype(-1);
    };
    m_fake.route("PATCH", QStringLiteral("/recordings/:id"), [this, at](const Request &r) {
        const qsizetype i = at(r.param(QStringLiteral("id")));
        if (i < 0)
            return Reply::error(404, QStringLiteral("Recording not found"));
        QJsonObject recording = m_library.at(i).toObject();
        recording.insert("title", r.json().toObject().value("title"));
        m_library[i] = recording;
        return Reply::json(200, recording);
    });
    m_fake.route("DELETE", QStringLiteral("/recordings/:id"), [this, at](const Request &r) {
        const qsizetype i = at(r.param(QStringLiteral("id")));
        if (i < 0)
            return Reply::error(404, QStringLiteral("Recording not found"));
        m_library.removeAt(i);
        return Reply::empty(204);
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
    m_view->setInitialProperties({{"api", QVariant::fromValue(m_client.get())},
        {"recordingPane", QUrl(QStringLiteral("qrc:/Quillet/detail/RecordingPane.qml"))}});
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
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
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

void TestLibraryView::hostileNamesStayText()
{
    // Names as an attacker would store them through another client: markup,
    // an image on a server we can watch (the fake service), entities, sheer length.
    const QString image = u"<img src=\"%1/x.png\">"_qs.arg(m_fake.rootUrl().toString());
    const QStringList names {image, u"<img src=\"x.png\">"_qs,
        u"<b>bold</b> <i>it</i> <a href=\"https://e.test\">link</a>"_qs, u"&lt;b&gt; &amp;amp; &#x3C;script&#x3E;"_qs,
        QString(10'000, u'W'), QString(2 * 1024 * 1024, u'x')};
    const QJsonArray full = m_library;
    // The usual library and folders come back even when a check fails, so the
    // later tests do not see the hostile names.
    const auto restore = [this, full] {
        m_library = full;
        m_fake.answer("GET", QStringLiteral("/folders"),
            Reply::json(200,
                QJsonArray {QJsonObject {{"id", "f1"}, {"name", "Work"}, {"recording_count", 3}},
                    QJsonObject {{"id", "f2"}, {"name", "Health"}, {"recording_count", 1}}}));
    };
    const auto restoreOnExit = qScopeGuard(restore);
    m_library = {};
    QJsonArray folders;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < names.size(); ++i) {
        m_library.append(recording(u"h%1"_qs.arg(i), names.at(i), u"meeting"_qs, u"ready"_qs, 60, now.addSecs(-i)));
        folders.append(QJsonObject {{"id", u"f%1"_qs.arg(i)}, {"name", names.at(i)}, {"recording_count", 1}});
    }
    m_fake.answer("GET", QStringLiteral("/folders"), Reply::json(200, folders));
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    auto *folderList = m_view->rootObject()->property("model").value<LibraryScreen *>()->folderList();
    model->setSearchText({});

    QElapsedTimer opened;
    opened.start();
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QTRY_COMPARE(folderList->folders().size(), names.size());
    QTRY_VERIFY(find("recordingList")->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->grabWindow(); // one whole frame, laid out and drawn
    // A 2 MB title without spaces took minutes to lay out.
    QVERIFY2(opened.elapsed() < quillet::test::within(5000),
        qPrintable(u"the library took %1 ms to show"_qs.arg(opened.elapsed())));
    // Once shown, laying the rows out again (the window is resized) costs a
    // frame's time, give or take, not the length of the titles.
    QElapsedTimer relaid;
    relaid.start();
    m_view->resize(m_view->width() - 37, m_view->height());
    m_view->grabWindow();
    QVERIFY2(relaid.elapsed() < quillet::test::within(250),
        qPrintable(u"laying out again took %1 ms"_qs.arg(relaid.elapsed())));

    // Every title shows as typed (cut to a line's length), never as markup.
    // Delegates are visual children only.
    QList<QQuickItem *> titles;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName() == u"title")
            titles << item;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(find("recordingList"));
    QStringList shown;
    for (QQuickItem *text : std::as_const(titles)) {
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        shown << text->property("text").toString();
    }
    QVERIFY2(shown.contains(image), qPrintable(shown.join(u'\n').left(2000)));
    QVERIFY(shown.contains(names.at(3)));
    QVERIFY(shown.contains(QString(500, u'x') + u'\u2026'));
    for (const QString &text : std::as_const(shown))
        QVERIFY(text.size() <= 501);
    // The model keeps the whole title for the service.
    QCOMPARE(model->recordings().at(5).title.size(), 2 * 1024 * 1024);

    // The row menu with its folder submenu: the folder named <img src="x.png">
    // crashed the application at every launch when a stock menu item read it.
    auto *menu = m_view->rootObject()->findChild<QObject *>(u"rowMenu"_qs);
    QVERIFY(menu);
    QVERIFY(QMetaObject::invokeMethod(menu, "openFor", Q_ARG(QVariant, u"r1"_qs), Q_ARG(QVariant, names.at(0))));
    QTRY_VERIFY(menu->property("opened").toBool());
    // Every entry with a symbol draws it (none is indented for an empty
    // place), and only "Delete" is in the danger colour.
    QQmlExpression danger(qmlContext(m_view->rootObject()), nullptr, QStringLiteral("QuilletPalette.danger"));
    QStringList dangerous;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem *item = nullptr;
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i)));
        if (!item || !item->inherits("QQuickMenuItem"))
            continue;
        const QString entry = item->property("text").toString();
        for (QQuickItem *part : descendants(item->property("contentItem").value<QQuickItem *>())) {
            if (part->isVisible() && part->property("symbol").isValid())
                QVERIFY2(part->property("status").toInt() == 1 && part->property("paintedWidth").toReal() > 0,
                    qPrintable(entry));
            if (part->property("fullText").toString() == entry
                && part->property("color").value<QColor>().rgba() == danger.evaluate().value<QColor>().rgba())
                dangerous << entry;
        }
    }
    QCOMPARE(dangerous, QStringList {u"Delete"_qs});
    QObject *moveMenu = nullptr;
    for (QObject *child : menu->findChildren<QObject *>()) {
        if (child->inherits("QQuickMenu") && child->property("title").toString() == u"Move to Folder")
            moveMenu = child;
    }
    QVERIFY(moveMenu);
    QVERIFY(QMetaObject::invokeMethod(moveMenu, "open"));
    QTRY_VERIFY(moveMenu->property("opened").toBool());
    QStringList labels;
    for (int i = 0; i < moveMenu->property("count").toInt(); ++i) {
        QQuickItem *item = nullptr;
        QVERIFY(QMetaObject::invokeMethod(moveMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i)));
        if (item && item->inherits("QQuickMenuItem")) {
            QVERIFY(item->property("text").toString().isEmpty() || item->property("text").toString() == u"No folder");
            labels << item->property("label").toString();
        }
    }
    for (const QString &name : names)
        QVERIFY(labels.contains(name));
    m_view->grabWindow();
    shootBothSchemes(u"row-menu"_qs);
    QVERIFY(QMetaObject::invokeMethod(moveMenu, "close"));
    QVERIFY(QMetaObject::invokeMethod(menu, "close"));

    // Nothing named in the markup was fetched: another round trip lets any request land first.
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    for (const Request &r : m_fake.requests())
        QVERIFY2(!r.target.contains("x.png"), r.target.constData());

    restore();
    model->reload();
    QTRY_VERIFY(!model->isLoading());
}

void TestLibraryView::oversizedAnswers_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("titleLength"); // 0: short titles
    QTest::addColumn<int>("rows"); // -1: the rows shown before stay
    QTest::addColumn<bool>("refused");
    // 100,000 items weigh less than the answer limit: the page is shown whole,
    // however much more than it asked for the service sent.
    QTest::newRow("100,000 items") << 100'000 << 0 << 100'000 << false;
    QTest::newRow("more than the page asked for") << 130 << 0 << 130 << false;
    // 1,000 titles of 40,000 characters: about 40 MB, past the answer limit.
    QTest::newRow("larger than an answer may be") << 1'000 << 40'000 << -1 << true;
}

void TestLibraryView::oversizedAnswers()
{
    QFETCH(int, items);
    QFETCH(int, titleLength);
    QFETCH(int, rows);
    QFETCH(bool, refused);
    QJsonArray list;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < items; ++i)
        list.append(recording(u"big%1"_qs.arg(i), titleLength > 0 ? QString(titleLength, u'x') : u"Item %1"_qs.arg(i),
            u"meeting"_qs, u"ready"_qs, 60, now.addSecs(-i)));
    // Built once, so the fake answers without work of its own on this thread.
    const QByteArray body
        = QJsonDocument(QJsonObject {{"items", list}, {"total", items}}).toJson(QJsonDocument::Compact);
    QCOMPARE(body.size() > APIClient::maxAnswerBytes, refused);
    list = {};
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    // Reloads for the statuses still moving would replace the refused answer
    // with the usual library while a loaded machine decodes it.
    const bool shown = model->isShown();
    model->setShown(false);
    const auto reshow = qScopeGuard([model, shown] { model->setShown(shown); });
    // The usual library first, whatever ran before.
    model->setSearchText({});
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    const int before = model->count();
    QVERIFY(before > 0);
    m_fake.answerOnce("GET", QStringLiteral("/recordings"), Reply::raw(200, body, "application/json"));
    model->reload();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), 20000);
    QCOMPARE(model->count(), rows < 0 ? before : rows);
    QCOMPARE(!model->loadError().isEmpty(), refused);
    QCOMPARE(find("loadErrorState")->isVisible(), refused);
    QCOMPARE(find("emptyState")->isVisible(), false);
    QVERIFY(find("recordingList")->isVisible());
    if (refused) {
        QCOMPARE(find("loadErrorText")->property("text").toString(), APIError::tooLarge().message());
        QVERIFY(find("loadRetry")->isVisible());
    }

    // The next answer is the usual library again.
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QVERIFY(model->loadError().isEmpty());
}

// Other screens open a recording through the main window while the library is
// shown; a click in the list must not cut the library off from that selection.
void TestLibraryView::selectionFollowsMainWindow()
{
    m_preferences->setValue(Appearance::settingsKey, QStringLiteral("light"));
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    model->setSearchText({});
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    MainWindowModel window;
    m_view->rootObject()->setProperty("mainWindow", QVariant::fromValue(&window));
    QTRY_VERIFY(card(QStringLiteral("r1")));

    click(card(QStringLiteral("r1")));
    QTRY_COMPARE(window.selectedRecordingId(), QStringLiteral("r1"));
    QVERIFY(find("recordingPage"));

    // A notification or a search result opens another recording.
    window.setSelectedRecordingId(QStringLiteral("r3"));
    QCOMPARE(model->selectedRecordingId(), QStringLiteral("r3"));

    // The selected card clicked again keeps its page, the same one.
    QTRY_VERIFY(find("recordingPage"));
    QPointer<QQuickItem> page = find("recordingPage");
    click(card(QStringLiteral("r3")));
    QTest::qWait(200);
    QCOMPARE(window.selectedRecordingId(), QStringLiteral("r3"));
    QCOMPARE(model->selectedRecordingId(), QStringLiteral("r3"));
    QVERIFY(page);
    QCOMPARE(find("recordingPage"), page.data());

    // Escape in the list changes nothing: there is no deselection but
    // through another recording or the page's own links.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QTest::qWait(200);
    QCOMPARE(window.selectedRecordingId(), QStringLiteral("r3"));
    QCOMPARE(model->selectedRecordingId(), QStringLiteral("r3"));
    QCOMPARE(find("recordingPage"), page.data());
    window.setSelectedRecordingId(QStringLiteral("r5"));
    QCOMPARE(model->selectedRecordingId(), QStringLiteral("r5"));

    window.setSelectedRecordingId({});
    m_view->rootObject()->setProperty("mainWindow", QVariant());
}

// The folder's confirmation offers "Cancel" and "Delete", nothing else, and
// "Delete" sends the deletion.
void TestLibraryView::folderDeleteAsksWithTwoButtons()
{
    m_fake.answer("DELETE", QStringLiteral("/folders/f1"), Reply::empty(204));
    auto *dialog = m_view->rootObject()->findChild<QObject *>(QStringLiteral("folderDeleteDialog"));
    QVERIFY(dialog);
    const QVariantMap folder {
        {QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("name"), QStringLiteral("Work")}};
    QVERIFY(QMetaObject::invokeMethod(dialog, "openFor", Q_ARG(QVariant, folder)));
    QTRY_VERIFY(dialog->property("opened").toBool());
    shootBothSchemes(u"folder-delete"_qs);
    QStringList texts;
    QQuickItem *deleteButton = nullptr;
    // Everything the dialog's box holds: title, message, fields, header and footer.
    const QQuickItem *box = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
    for (QQuickItem *item : descendants(box)) {
        if (!item->inherits("QQuickAbstractButton") || !item->isVisible())
            continue;
        texts << item->property("text").toString();
        if (texts.last() == QLatin1String("Delete"))
            deleteButton = item;
    }
    QCOMPARE(texts, (QStringList {QStringLiteral("Cancel"), QStringLiteral("Delete")}));
    QQmlExpression danger(qmlContext(m_view->rootObject()), nullptr, QStringLiteral("QuilletPalette.danger"));
    QCOMPARE(deleteButton->property("tint").value<QColor>(), danger.evaluate().value<QColor>());
    click(deleteButton);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QTRY_VERIFY(std::any_of(m_fake.requests().cbegin(), m_fake.requests().cend(),
        [](const Request &r) { return r.method == "DELETE" && r.apiPath() == "/folders/f1"; }));
}

// A folder's name from the service is cut before the confirmation's title
// lays it out: a megabyte of it would hold the interface for seconds.
void TestLibraryView::folderDeleteTitleCutsALongName()
{
    const auto deletes = [this] {
        return std::count_if(m_fake.requests().cbegin(), m_fake.requests().cend(),
            [](const Request &r) { return r.method == "DELETE"; });
    };
    const auto deletesBefore = deletes();
    auto *dialog = m_view->rootObject()->findChild<QObject *>(QStringLiteral("folderDeleteDialog"));
    QVERIFY(dialog);
    const QVariantMap folder {
        {QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("name"), QString(1 << 20, u'n')}};
    QVERIFY(QMetaObject::invokeMethod(dialog, "openFor", Q_ARG(QVariant, folder)));
    QTRY_VERIFY(dialog->property("opened").toBool());
    auto *title = dialog->findChild<QQuickItem *>(u"dialogTitle"_qs);
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), u"Delete \""_qs + QString(500, u'n') + u"\u2026\"?"_qs);
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(deletes(), deletesBefore);
}

void TestLibraryView::scrollingToTheEndLoadsTheRest()
{
    const QJsonArray full = m_library;
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    auto *list = listFromItsTop(250, QStringLiteral("p"), 3600, {});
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

// A reader scrolling down a library of ten pages gets each next page while
// still half a page from the end, so a steady scroll never stops at it; each
// page is inserted below the rows shown, and nothing above it changes: the
// dashboard's recent recordings are not made again.
void TestLibraryView::nextPageComesBeforeTheEnd()
{
    const QJsonArray full = m_library;
    const auto restore = qScopeGuard([this, full] { m_library = full; });
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    auto *list = listFromItsTop(1000, QStringLiteral("n"), 1800, QStringLiteral("Recording"));
    QVERIFY(list);
    QTRY_VERIFY(!model->isLoading());
    QSignalSpy resets(model->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy recent(model, &LibraryModel::recentRecordingsChanged);
    while (model->count() < 1000) {
        const int loaded = model->count();
        const qsizetype pages = inserted.size();
        // Forty rows above the end at the bottom of the list.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, loaded - 40), Q_ARG(int, 2 /* End */));
        QTRY_COMPARE(model->count(), loaded + 100);
        QTRY_VERIFY(!model->isLoading());
        QCOMPARE(inserted.size(), pages + 1);
        QCOMPARE(inserted.constLast().at(1).toInt(), loaded);
        QCOMPARE(inserted.constLast().at(2).toInt(), loaded + 99);
    }
    QVERIFY(!model->canLoadMore());
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(recent.size(), 0);
    QTRY_COMPARE(list->property("count").toInt(), 1000);
}

// A reader far down a library of three pages renames a recording and deletes
// another: the list changes those rows in place and stays where the reader
// is, with every page loaded.
void TestLibraryView::reloadsKeepTheReadersPlace()
{
    const QJsonArray full = m_library;
    const auto restore = qScopeGuard([this, full] { m_library = full; });
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    auto *actions = m_view->rootObject()->property("model").value<LibraryScreen *>()->actions();
    // A library of another account: a list of its own, from its top.
    auto *list = listFromItsTop(250, QStringLiteral("w"), 3600, QStringLiteral("Recording"));
    QVERIFY(list);
    // The wheel down to the third page.
    const QPoint over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
    const auto turn = [&](int notches) {
        turnWheel(m_view.get(), over, notches);
        QTest::qWait(20);
    };
    // The row the list shows for a recording; null when it makes none.
    const auto rowItem = [&](const QString &id) -> QQuickItem * {
        for (int row = 0; row < model->rows()->rowCount(); ++row) {
            if (model->rows()->recordingAt(row).id != id)
                continue;
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
            return item;
        }
        return nullptr;
    };
    // The rows wholly in view, top to bottom.
    const auto shown = [&] {
        QMap<qreal, QString> rows;
        for (QQuickItem *c : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            const QString id = c->property("recordingId").toString();
            const qreal top = c->mapToItem(list, QPointF(0, 0)).y();
            if (!c->isVisible() || !id.startsWith(u'w') || top < 0 || top + c->height() > list->height())
                continue;
            // Rows put aside for reuse keep their place: only those the list shows there count.
            const QPointF inContent = c->mapToItem(list->property("contentItem").value<QQuickItem *>(), QPointF(1, 1));
            int index = -1;
            QMetaObject::invokeMethod(
                list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, inContent.x()), Q_ARG(qreal, inContent.y()));
            if (index >= 0 && model->rows()->recordingAt(index).id == id)
                rows.insert(top, id);
        }
        return rows.values();
    };
    for (int i = 0; i < 300 && (model->count() < 250 || !shown().contains(u"w210"_qs)); ++i) {
        turn(-8);
        QTRY_VERIFY(!model->isLoading());
    }
    QCOMPARE(model->count(), 250);
    // The reader stops there.
    QMetaObject::invokeMethod(list, "cancelFlick");
    QTRY_VERIFY(!list->property("moving").toBool());
    // The rows the reader sees: one to rename, one below it to delete.
    const QStringList seen = shown();
    QVERIFY2(seen.size() >= 3, qPrintable(seen.join(u' ')));
    const qreal contentY = list->property("contentY").toReal();
    const QString renamed = seen.at(1);
    const qreal renamedY = rowItem(renamed)->mapToScene(QPointF(0, 0)).y();
    const qsizetype lists = std::count_if(m_fake.requests().cbegin(), m_fake.requests().cend(),
        [](const Request &r) { return r.method == "GET" && r.apiPath() == "/recordings"; });

    actions->rename(renamed, QStringLiteral("Recording renamed far down"));
    QTRY_COMPARE(model->titleOf(renamed), QStringLiteral("Recording renamed far down"));
    QTRY_VERIFY(!model->isLoading());
    // The reload asked for the first page alone; the renamed row shows the service's answer.
    QCOMPARE(std::count_if(m_fake.requests().cbegin(), m_fake.requests().cend(),
                 [](const Request &r) { return r.method == "GET" && r.apiPath() == "/recordings"; }),
        lists + 1);
    QCOMPARE(model->count(), 250);
    // Where the reader is, to the pixel (the list may round a fraction).
    const auto still = [&](qreal now, qreal before) { return qAbs(now - before) < 1; };
    QVERIFY(still(list->property("contentY").toReal(), contentY));
    QVERIFY(rowItem(renamed));
    QCOMPARE(rowItem(renamed)->property("title").toString(), QStringLiteral("Recording renamed far down"));
    QVERIFY(still(rowItem(renamed)->mapToScene(QPointF(0, 0)).y(), renamedY));

    actions->remove(seen.last());
    QTRY_COMPARE(model->count(), 249);
    QCOMPARE(list->property("count").toInt(), 249);
    QVERIFY(still(list->property("contentY").toReal(), contentY));
    QVERIFY(still(rowItem(renamed)->mapToScene(QPointF(0, 0)).y(), renamedY));
    QVERIFY(!rowItem(seen.last()));
}

// A folder whose recordings lie past a page that fails shows why, with "Try
// again", never the empty folder's "No recordings yet"; "Try again" brings them.
void TestLibraryView::laterPageFailingInAFolderOffersTryAgain()
{
    const QJsonArray full = m_library;
    const auto restore = qScopeGuard([this, full] {
        m_library = full;
        m_laterPagesFail = false;
        m_fake.answer("GET", QStringLiteral("/folders"),
            Reply::json(200,
                QJsonArray {QJsonObject {{"id", "f1"}, {"name", "Work"}, {"recording_count", 3}},
                    QJsonObject {{"id", "f2"}, {"name", "Health"}, {"recording_count", 1}}}));
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_library = {};
    for (int i = 0; i < 250; ++i) {
        QJsonObject r = recording(QStringLiteral("p%1").arg(i), QStringLiteral("Recording %1").arg(i), "meeting",
            "ready", 60, now.addSecs(-3600LL * i));
        if (i >= 230)
            r.insert("folder_id", "archive");
        m_library.append(r);
    }
    m_fake.answer("GET", QStringLiteral("/folders"),
        Reply::json(200, QJsonArray {QJsonObject {{"id", "archive"}, {"name", "Archive"}, {"recording_count", 20}}}));
    auto *screen = m_view->rootObject()->property("model").value<LibraryScreen *>();
    auto *model = screen->list();
    model->setSearchText({});
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QTRY_COMPARE(screen->folderList()->folders().size(), 1);

    m_laterPagesFail = true;
    screen->folderList()->selectFolder(QStringLiteral("archive"));
    QTRY_VERIFY(find("loadErrorState")->isVisible());
    QVERIFY(!model->isLoading());
    QCOMPARE(find("loadErrorText")->property("text").toString(), QStringLiteral("The service is busy."));
    QVERIFY(!find("emptyState")->isVisible());
    QQuickItem *retry = find("loadRetry");
    QVERIFY(retry && retry->isVisible());
    shootBothSchemes(u"folder-page-failed"_qs);

    m_laterPagesFail = false;
    click(retry);
    QTRY_VERIFY(card(QStringLiteral("p230")));
    QTRY_VERIFY(!find("loadErrorState")->isVisible());
    QVERIFY(!find("emptyState")->isVisible());
    screen->folderList()->selectFolder({});
    QTRY_VERIFY(!model->isLoading());
}

void TestLibraryView::screenThrownAwayHalfMade()
{
    // The main window is made a slice at a time; a user who picks another
    // section before the library is whole throws the half-made screen away.
    // Forty points of its making are cut, spread over the whole of it.
    HeldIncubation incubation;
    QQmlEngine engine;
    engine.setIncubationController(&incubation);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillet/library/LibraryView.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    const auto make = [&](int cut) {
        QQmlIncubator incubator(QQmlIncubator::Asynchronous);
        incubator.setInitialProperties({{"api", QVariant::fromValue(m_client.get())},
            {"recordingPane", QUrl(QStringLiteral("qrc:/Quillet/detail/RecordingPane.qml"))}});
        component.create(incubator);
        int steps = 0;
        while (incubator.isLoading() && steps != cut) {
            incubation.step();
            ++steps;
        }
        const bool whole = incubator.isReady();
        delete incubator.object();
        incubator.clear();
        return std::pair {steps, whole};
    };
    const auto [steps, whole] = make(-1);
    QVERIFY(whole);
    QVERIFY(steps > 1);
    for (int cut = 1; cut < steps; cut += std::max(1, steps / 40))
        QVERIFY(!make(cut).second);
}

void TestLibraryView::rowsReplacedWhileHalfMade()
{
    // The rows below the screen are made a few objects per frame. A reload
    // that replaces the list (new statuses, a new page, a search) can land at
    // any point of that making, and the half-made rows are then thrown away.
    const QJsonArray full = m_library;
    const auto restore = qScopeGuard([this, full] { m_library = full; });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto library = [&](const QString &prefix) {
        QJsonArray rows;
        for (int i = 0; i < 40; ++i)
            rows.append(recording(prefix + QString::number(i), QStringLiteral("Recording %1").arg(i), "meeting",
                "ready", 60, now.addSecs(-3600LL * i)));
        return rows;
    };
    HeldIncubation incubation;
    QQuickView view;
    view.engine()->setIncubationController(&incubation);
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1240, 800);
    view.setInitialProperties({{"api", QVariant::fromValue(m_client.get())},
        {"recordingPane", QUrl(QStringLiteral("qrc:/Quillet/detail/RecordingPane.qml"))}});
    view.setSource(QUrl(QStringLiteral("qrc:/Quillet/library/LibraryView.qml")));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *model = view.rootObject()->property("model").value<LibraryScreen *>()->list();
    QVERIFY(model);
    for (int made = 0; made < 120; made += 3) {
        m_library = library(made % 2 ? QStringLiteral("a") : QStringLiteral("b"));
        for (int i = 0; i < made; ++i)
            incubation.step();
        model->reload();
        QTRY_VERIFY(!model->isLoading());
        QCOMPARE(model->count(), 40);
    }
}

// A menu in every row cost each row a popup with its submenu, and a list
// rebuilt while rows were still being made destroyed half-made menus, which
// crashed. One menu serves the row it was opened on.
void TestLibraryView::rowsShareOneMenu()
{
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    QVERIFY(model);
    model->setSearchText({});
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QTRY_VERIFY(card(QStringLiteral("r3")));
    QVERIFY(card(QStringLiteral("r1")));
    for (const char *id : {"r1", "r2", "r3"})
        QVERIFY2(!card(QLatin1String(id))->findChild<QObject *>(u"rowMenu"_qs), id);
    const auto menus = m_view->rootObject()->findChildren<QObject *>(u"rowMenu"_qs);
    QCOMPARE(menus.size(), 1);
    QObject *menu = menus.constFirst();
    for (const QString id : {u"r3"_qs, u"r1"_qs}) {
        QQuickItem *row = card(id);
        QTest::mouseClick(
            m_view.get(), Qt::RightButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("recordingId").toString(), id);
        QVERIFY(QMetaObject::invokeMethod(menu, "close"));
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
}

// More folders than the bar has room for at the smallest window: "New Folder"
// stays in view beside the strip, a cue at the strip's edge tells that more
// chips lie past it, and the mouse wheel scrolls the strip to the last one.
void TestLibraryView::folderBarScrollsToNewFolder()
{
    QJsonArray folders;
    for (int i = 0; i < 14; ++i)
        folders.append(QJsonObject {{"id", QStringLiteral("g%1").arg(i)},
            {"name", QStringLiteral("Project folder %1").arg(i)}, {"recording_count", 0}});
    m_fake.answer("GET", QStringLiteral("/folders"), Reply::json(200, folders));
    const QSize before = m_view->size();
    m_view->resize(760, 640);
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    model->reload();
    auto *folderList = m_view->rootObject()->property("model").value<LibraryScreen *>()->folderList();
    QTRY_COMPARE(folderList->folders().size(), qsizetype(14));
    QQuickItem *bar = find("folderBar");
    QQuickItem *strip = find("folderStrip");
    QVERIFY(bar && strip);
    // No arrows beside the strip: "New Folder" is its last item, past the edge.
    QVERIFY(!find("folderScrollCue") && !find("folderScrollCueBack"));
    const auto inside = [](QQuickItem *item, QQuickItem *in) {
        const QRectF r = item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height()));
        return r.left() >= 0 && r.right() <= in->width();
    };
    const auto chip = [&](const QString &text) -> QQuickItem * {
        for (QQuickItem *item : descendants(strip)) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    };
    QTRY_VERIFY(strip->property("contentWidth").toReal() > 2 * strip->width());
    QTRY_VERIFY(chip(u"All"_qs));
    QVERIFY(!chip(u"New Folder"_qs) || !inside(chip(u"New Folder"_qs), strip));
    shootBothSchemes(u"smallest-window-start"_qs);

    // The wheel, turned either way, reaches the last folder and "New Folder".
    const QPoint at = bar->mapToScene(QPointF(strip->width() / 2, bar->height() / 2)).toPoint();
    for (int turn = 0; turn < 40 && !(chip(u"New Folder"_qs) && inside(chip(u"New Folder"_qs), strip)); ++turn) {
        QWheelEvent wheel(at, m_view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.get(), &wheel);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(chip(u"New Folder"_qs) && inside(chip(u"New Folder"_qs), strip));
    QVERIFY(chip(u"Project folder 13"_qs) && inside(chip(u"Project folder 13"_qs), strip));
    QCOMPARE(chip(u"New Folder"_qs)->mapRectToItem(strip, {}).top(),
        chip(u"Project folder 13"_qs)->mapRectToItem(strip, {}).top());
    shootBothSchemes(u"smallest-window"_qs);
    click(chip(u"New Folder"_qs));
    QTRY_VERIFY(folderList->showNewFolderDialog());
    folderList->setShowNewFolderDialog(false);

    // From the keyboard the strip is one stop; the arrows walk every chip
    // into view, and Return chooses.
    strip->setProperty("contentX", strip->property("originX").toReal() - 12);
    strip->forceActiveFocus();
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(m_view.get(), Qt::Key_Right);
    QTRY_VERIFY(chip(u"Project folder 5"_qs) && inside(chip(u"Project folder 5"_qs), strip));
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    QTRY_COMPARE(folderList->activeFolder(), u"g5"_qs);
    folderList->selectFolder({});
    QTRY_VERIFY(!model->isLoading());

    QVERIFY(servesTheSuitesFolders());
    m_view->resize(before);
}

// Thousands of folders: the strip makes only the chips it shows, and no
// menu holds an item per folder until it is opened.
void TestLibraryView::thousandsOfFoldersMakeOnlyWhatShows()
{
    QJsonArray folders;
    for (int i = 0; i < 5000; ++i)
        folders.append(QJsonObject {{"id", QStringLiteral("m%1").arg(i)}, {"name", QStringLiteral("Folder %1").arg(i)},
            {"recording_count", 0}});
    m_fake.answer("GET", QStringLiteral("/folders"), Reply::json(200, folders));
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    auto *folderList = m_view->rootObject()->property("model").value<LibraryScreen *>()->folderList();
    model->reload();
    QTRY_COMPARE_WITH_TIMEOUT(folderList->folders().size(), qsizetype(5000), 20000);
    QTRY_VERIFY(!model->isLoading());
    QTest::qWait(100);
    int chips = 0;
    for (QQuickItem *item : descendants(find("folderStrip"))) {
        if (item->objectName() == u"folderChip"_qs)
            ++chips;
    }
    QVERIFY2(chips > 0 && chips < 100, qPrintable(QString::number(chips)));
    // The row menu's "Move to Folder" holds "No folder" alone until it is
    // opened itself: a right-click that only renames makes no folder item.
    QObject *rowMenu = m_view->rootObject()->findChild<QObject *>(u"rowMenu"_qs);
    QVERIFY(rowMenu);
    QQmlExpression moveItems(qmlContext(rowMenu), rowMenu, u"menuAt(1) ? menuAt(1).count : -1"_qs);
    QTRY_COMPARE(moveItems.evaluate().toInt(), 1);
    QVERIFY(QMetaObject::invokeMethod(rowMenu, "openFor", Q_ARG(QVariant, u"r1"_qs), Q_ARG(QVariant, u"One"_qs)));
    QTRY_VERIFY(rowMenu->property("opened").toBool());
    QCOMPARE(moveItems.evaluate().toInt(), 1);
    QQmlExpression openMove(qmlContext(rowMenu), rowMenu, u"menuAt(1).open()"_qs);
    openMove.evaluate();
    QTRY_COMPARE(moveItems.evaluate().toInt(), 5001);
    QQmlExpression closeMove(qmlContext(rowMenu), rowMenu, u"menuAt(1).close()"_qs);
    closeMove.evaluate();
    QVERIFY(QMetaObject::invokeMethod(rowMenu, "close"));
    QTRY_COMPARE(moveItems.evaluate().toInt(), 1);

    QVERIFY(servesTheSuitesFolders());
}

// The import dialog starts in a folder of the user's, never in whatever
// folder the app was started from, and offers the files it can import. This
// session has no desktop file chooser: the app's own dialog comes up.
void TestLibraryView::importDialogOpensAtHomeOrDownloads()
{
    QObject *dialog = m_view->rootObject()->findChild<QObject *>(QStringLiteral("importDialog"));
    QVERIFY(dialog);
    QVERIFY(QMetaObject::invokeMethod(m_view->rootObject(), "openImportDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
    auto *folderName = dialog->findChild<QQuickItem *>(u"chooserFolder"_qs);
    const QString folder = QUrl(dialog->property("folder").toString()).toLocalFile();
    const QStringList allowed {QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)};
    QVERIFY2(allowed.contains(QDir::cleanPath(folder)), qPrintable(folder));
    QVERIFY(folderName);
    QTRY_COMPARE(folderName->property("text").toString(), QFileInfo(folder).fileName());

    auto *filter = dialog->findChild<QQuickItem *>(u"chooserFilter"_qs);
    QVERIFY(filter);
    QCOMPARE(filter->property("text").toString(), u"Audio files"_qs);
    QCOMPARE(dialog->property("title").toString(), u"Import audio file"_qs);
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    auto *importer = m_view->rootObject()->property("model").value<LibraryScreen *>()->importer();
    QTRY_VERIFY(!importer->property("showFileImporter").toBool());
}

// The use-case filter's entries carry no mark, the chosen one included;
// the import button says what it does on hover and to a screen reader.
// Text pasted into the search field is searched for whole: the field stops at
// no length of its own (the control's 32,767 characters cut it mid-word).
void TestLibraryView::searchTakesPastedTextWhole()
{
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    const auto clear = qScopeGuard([model] { model->setSearchText({}); });
    QQuickItem *field = find("searchField");
    QVERIFY(field);
    const QString pasted = QStringLiteral("Budget review and launch plan. ").repeated(3300);
    QVERIFY(pasted.size() > 100000);
    QGuiApplication::clipboard()->setText(pasted);
    field->forceActiveFocus();
    QVERIFY(QMetaObject::invokeMethod(field, "paste"));
    QCOMPARE(field->property("length").toInt(), pasted.size());
    QCOMPARE(model->searchText(), pasted);
    model->reload();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), 20000);
}

void TestLibraryView::headerButtonsSayWhatTheyDo()
{
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    model->setUseCaseFilter(u"interview"_qs);
    const auto unfilter = qScopeGuard([model] { model->setUseCaseFilter({}); });
    QTRY_VERIFY(!model->isLoading());
    // The menu is made when first opened, not with the library.
    QVERIFY(!m_view->rootObject()->findChild<QObject *>(u"filterMenu"_qs));
    click(find("filterButton"));
    QObject *menu = m_view->rootObject()->findChild<QObject *>(u"filterMenu"_qs);
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    const int count = menu->property("count").toInt();
    QCOMPARE(count, 13); // "All use cases", the separator, eleven use cases
    QStringList marked;
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i)));
        QQuickItem *mark = item ? test::itemInTree(item, QLatin1String("menuItemCheck")) : nullptr;
        if (item && (item->property("checked").toBool() || (mark && mark->isVisible())))
            marked << item->property("text").toString();
    }
    QVERIFY2(marked.isEmpty(), qPrintable(marked.join(u", "_qs)));
    QVERIFY(QMetaObject::invokeMethod(menu, "close"));
    QTRY_VERIFY(!menu->property("visible").toBool());

    QQuickItem *button = find("importButton");
    QVERIFY(button);
    QQmlExpression hint(qmlContext(button), button, u"ToolTip.text"_qs);
    QCOMPARE(hint.evaluate().toString(), u"Import an existing audio file"_qs);
    QQmlExpression name(qmlContext(button), button, u"Accessible.name"_qs);
    QCOMPARE(name.evaluate().toString(), u"Import audio file"_qs);
}

// While a file is imported the indicator says "Importing…", and that only,
// however far its upload has gone.
void TestLibraryView::importingSaysSoAndNothingMore()
{
    const QString path = m_dir.filePath(u"Interview 3.wav"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(512 * 1024, '\1')) > 0);
    file.close();
    const QJsonObject made = recording("r9", "Interview 3", "general", "uploaded", 0, QDateTime::currentDateTimeUtc());
    m_fake.answer("POST", QStringLiteral("/recordings"), Reply::json(201, made));
    bool uploaded = false;
    m_fake.route("POST", QStringLiteral("/recordings/r9/upload"), [&](const Request &) {
        uploaded = true;
        return Reply::json(200, made).after(std::chrono::milliseconds(800));
    });
    const auto forget = qScopeGuard(
        [this] { m_fake.answer("POST", QStringLiteral("/recordings/r9/upload"), Reply::error(404, u"Not Found"_qs)); });
    m_fake.answer("POST", QStringLiteral("/recordings/r9/process"), Reply::json(200, made));
    auto *importer = m_view->rootObject()->property("model").value<LibraryScreen *>()->importer();
    QQuickItem *indicator = find("importingIndicator");
    QQuickItem *text = find("importingText");
    QVERIFY(indicator && text);
    QSignalSpy changes(text, SIGNAL(textChanged(QString)));

    importer->importUrl(QUrl::fromLocalFile(path));
    QTRY_VERIFY(indicator->isVisible());
    QCOMPARE(text->property("text").toString(), u"Importing…"_qs);
    // The whole file is out; the service takes its time to answer.
    QTRY_VERIFY_WITH_TIMEOUT(uploaded, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!importer->isImporting(), 10000);
    QVERIFY(!indicator->isVisible());
    QVERIFY(importer->importError().isEmpty());
    QStringList shown;
    for (const QList<QVariant> &change : std::as_const(changes))
        shown << change.constFirst().toString();
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u", "_qs)));
}

// A file dragged over the screen shows the drop overlay, edged on its
// inside by a dashed accent line: dashes of 6, gaps of 4.
void TestLibraryView::dropOverlayIsEdgedWithDashes()
{
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(m_dir.filePath(u"clip.wav"_qs))});
    const QPoint at(m_view->width() / 2, m_view->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view.get(), &enter);
    const auto leave = qScopeGuard([this] {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(m_view.get(), &left);
    });
    QQuickItem *overlay = find("dropOverlay");
    QVERIFY(overlay);
    QTRY_VERIFY(overlay->isVisible());
    QQmlExpression accentOf(qmlContext(m_view->rootObject()), nullptr, u"QuilletPalette.accent"_qs);
    const QColor accent = accentOf.evaluate().value<QColor>();
    const QPointF corner = overlay->mapToScene(QPointF(0, 0));
    // Along the top edge, one pixel in, clear of the rounded corners.
    const int y = int(corner.y()) + 1;
    const int from = int(corner.x()) + 20;
    const int to = int(corner.x() + overlay->width()) - 20;
    QList<int> dashes;
    QList<int> gaps;
    const auto measure = [&] {
        dashes.clear();
        gaps.clear();
        const QImage shot = m_view->grabWindow();
        const auto onLine = [&](int x) {
            const QColor c = shot.pixelColor(x, y);
            return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                + std::abs(c.blue() - accent.blue())
                < 90;
        };
        bool inDash = onLine(from);
        int run = 0;
        for (int x = from; x < to; ++x) {
            if (onLine(x) == inDash) {
                ++run;
                continue;
            }
            // Runs cut by the ends of the stretch looked at do not count.
            if (run < x - from)
                (inDash ? dashes : gaps).append(run);
            inDash = !inDash;
            run = 1;
        }
        return dashes.size() > 10;
    };
    QTRY_VERIFY2(measure(), qPrintable(u"dashes %1"_qs.arg(dashes.size())));
    const auto mean = [](const QList<int> &runs) {
        return double(std::accumulate(runs.cbegin(), runs.cend(), 0)) / double(runs.size());
    };
    QVERIFY2(std::abs(mean(dashes) - 6) <= 1, qPrintable(QString::number(mean(dashes))));
    QVERIFY2(std::abs(mean(gaps) - 4) <= 1, qPrintable(QString::number(mean(gaps))));
    QVERIFY(std::abs(dashes.size() - (to - from) / 10) <= 2);
}

// The greeting is worked out whenever the dashboard is drawn: shown again
// after the hour turned, it greets by the new hour.
void TestLibraryView::greetingFollowsTheClockWhenDrawn()
{
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    model->selectRecording({});
    QDateTime now(QDate(2024, 5, 1), QTime(11, 59), QTimeZone::utc());
    model->setClock([&now] { return now; }, QTimeZone::utc());
    const auto realClock = qScopeGuard(
        [model] { model->setClock([] { return QDateTime::currentDateTime(); }, QTimeZone::systemTimeZone()); });
    const auto drawAgain = [this] {
        m_view->hide();
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get());
    };
    QVERIFY(drawAgain());
    QTRY_VERIFY(find("greeting"));
    QTRY_COMPARE(find("greeting")->property("text").toString(), u"Good morning"_qs);
    now = now.addSecs(31 * 60);
    QVERIFY(drawAgain());
    QTRY_COMPARE(find("greeting")->property("text").toString(), u"Good afternoon"_qs);
}

// "Got it" takes the welcome card away with an animation and for good, in
// the app's one preferences object; a change made there elsewhere shows at once.
void TestLibraryView::gotItClosesTheBannerInTheAppsPreferences()
{
    const QString key = QLatin1String(OnboardingState::key);
    m_preferences->remove(key);
    const auto putBack = qScopeGuard([this, key] { m_preferences->remove(key); });
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    model->setSearchText({});
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    QTRY_VERIFY(find("recordingList")->isVisible());
    QQuickItem *banner = find("onboardingBanner");
    QVERIFY(banner);
    QTRY_VERIFY(banner->isVisible() && banner->height() > 100);
    const qreal full = banner->height();
    QList<qreal> heights;
    connect(banner, &QQuickItem::heightChanged, this, [&] { heights << banner->height(); });

    click(find("gotIt"));
    QTRY_VERIFY(!banner->isVisible());
    QCOMPARE(banner->height(), 0.0);
    QVERIFY2(std::any_of(heights.cbegin(), heights.cend(), [&](qreal h) { return h > 0 && h < full; }),
        "the banner went without an animation");
    QVERIFY(m_preferences->boolean(key));

    m_preferences->remove(key);
    QTRY_VERIFY(banner->isVisible());
    QTRY_COMPARE(banner->height(), full);
    heights.clear();
    m_preferences->setValue(key, true);
    QVERIFY(!banner->isVisible());
    QCOMPARE(heights, QList<qreal> {0.0});
    disconnect(banner, &QQuickItem::heightChanged, this, nullptr);
}

// The list tells the model which rows it shows: a library of recordings all
// still being worked on has the statuses of those rows asked for, and of no
// other, as the reader moves down.
void TestLibraryView::pollAsksForTheRowsOnScreen()
{
    const QJsonArray full = m_library;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_library = {};
    for (int i = 0; i < 100; ++i)
        m_library.append(recording(QStringLiteral("s%1").arg(i), QStringLiteral("Processing %1").arg(i), "meeting",
            "transcribing", 60, now.addSecs(-3600LL * i)));
    m_fake.answer("GET", QStringLiteral("/recordings/:id/status"),
        Reply::json(200, test::statusJson("transcribing", {{"transcript_status", "running"}})));
    auto *model = m_view->rootObject()->property("model").value<LibraryScreen *>()->list();
    QVERIFY(model);
    const auto restore = qScopeGuard([this, full, model] {
        model->statusPoller().setIntervals(std::chrono::milliseconds(3000), std::chrono::milliseconds(60000));
        m_library = full;
    });
    model->statusPoller().setIntervals(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    model->setSearchText(QStringLiteral("Processing"));
    model->reload();
    QTRY_VERIFY(!model->isLoading());
    auto *list = qobject_cast<QQuickItem *>(find("recordingList"));
    QVERIFY(list);
    const auto askedRows = [this] {
        QList<int> rows;
        for (const Request &r : m_fake.requests()) {
            if (r.method == "GET" && r.segments.size() == 4 && r.segments.at(3) == u"status")
                rows << r.segments.at(2).mid(1).toInt();
        }
        return rows;
    };
    for (int shown : {0, 60}) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, shown), Q_ARG(int, 0)); // ListView.Beginning
        QTRY_VERIFY(askedRows().contains(shown));
        // A whole round after the list told the model what it shows.
        m_fake.clearRequests();
        QTRY_VERIFY(askedRows().size() >= 5);
        QTRY_VERIFY(askedRows().contains(shown));
        // Near the row placed at the top (the view settles its place as it
        // measures the rows around), never the rows far from it.
        for (int row : askedRows())
            QVERIFY2(row >= shown - 10 && row < shown + 20, qPrintable(QString::number(row)));
    }
}

QTEST_MAIN(TestLibraryView)
#include "tst_libraryview.moc"
