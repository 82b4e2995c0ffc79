// The long-list benchmark: screens that list what the service sends, each
// given a heavy user's data and timed against a bare virtualized ListView of
// as many plain text rows, fetched from the same fake service, in the same
// run. The screens are hosted as the application hosts them (their QML
// module and models over an application state signed in to the service).
//
//   folders    the library, 5,000 folders: until its first folder chip shows
//   threads    Ask, 6,000 conversations: until its first conversation shows
//   templates  the templates screen, 1,000 templates: until its first card shows
//   library    a library of 20,000 recordings: until its last row shows, the
//              list scrolled to its end every frame as the pages come in
//
// The first three time the list: the screen (or the bare view) stands open
// with the list empty, then loads it, and the time runs from asking for it to
// the first frame that shows its first row; what the screen does at opening
// whatever its lists hold is left out. The library is timed from opening.
// The windows share one QML engine, as the application's do.
// Each shape is run QUILLET_LONGLISTS_RUNS times (default 5), the bare view and
// the screen taking turns, each in a window of its own; a ratio is the median
// of the ratios of each bare run and the screen's run after it. A run that
// takes longer than QUILLET_LONGLISTS_TIMEOUT seconds (default 120) ends the
// benchmark. Last line:
//   longlists: folders_ratio=F threads_ratio=T templates_ratio=P library_end_ratio=L

#include "FakeService.h"
#include "core/TokenStore.h"
#include "design/Appearance.h"
#include "design/SingletonInstance.h"
#include "library/OnboardingState.h"
#include "core/Preferences.h"
#include "service/APIClient.h"
#include "session/AppState.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

using namespace quillet;
using quillet::test::FakeService;
using quillet::test::Reply;
using quillet::test::Request;

namespace {

constexpr int folderCount = 5000;
constexpr int threadCount = 6000;
constexpr int templateCount = 1000;
constexpr int recordingCount = 20000;
const QString stamp = QStringLiteral("2026-01-02T10:00:00Z");

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QByteArray body(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QJsonObject recordingJson(int i)
{
    return {{"id", QStringLiteral("r%1").arg(i)}, {"title", QStringLiteral("Recording %1").arg(i)},
        {"use_case_type", "meeting"}, {"source_type", "upload"}, {"duration_seconds", 60 + i % 3600},
        {"status", "ready"}, {"transcript_status", "done"}, {"summary_status", "done"},
        {"created_at",
            QDateTime(QDate(2026, 1, 2), QTime(10, 0), QTimeZone::utc()).addSecs(-600LL * i).toString(Qt::ISODate)},
        {"updated_at", stamp}};
}

// The data of every shape, answered by one fake service: whole lists built
// once, and the library's pages cut from one list of recordings.
struct Service
{
    FakeService fake;
    QJsonArray recordings;
    QHash<QString, QByteArray> longLists; // by path

    /// Serves the list at `path` long, or empty.
    void serve(const QString &path, bool full)
    {
        fake.answer("GET", path, Reply::raw(200, full ? longLists.value(path) : QByteArray("[]"), "application/json"));
    }

    bool start()
    {
        if (!fake.start())
            return false;
        QJsonArray folders;
        for (int i = 0; i < folderCount; ++i)
            folders.append(QJsonObject {{"id", QStringLiteral("f%1").arg(i)},
                {"name", QStringLiteral("Folder %1").arg(i)}, {"recording_count", i % 7}});
        QJsonArray threads;
        for (int i = 0; i < threadCount; ++i)
            threads.append(QJsonObject {{"id", QStringLiteral("t%1").arg(i)},
                {"title", QStringLiteral("Conversation %1").arg(i)}, {"created_at", stamp}, {"updated_at", stamp}});
        QJsonArray templates;
        for (int i = 0; i < templateCount; ++i)
            templates.append(QJsonObject {{"id", QStringLiteral("tp%1").arg(i)}, {"use_case", "meeting"},
                {"label", QStringLiteral("Template %1").arg(i)},
                {"sections", QJsonArray {"Summary", "Decisions", "Action items"}}});
        for (int i = 0; i < recordingCount; ++i)
            recordings.append(recordingJson(i));

        fake.answer("GET", QStringLiteral("/auth/me"),
            Reply::json(200,
                QJsonObject {{"id", "u1"}, {"email", "ada@example.com"}, {"email_verified", true},
                    {"auth_provider", "password"}, {"is_admin", false}, {"totp_enabled", false},
                    {"name", "Ada Lovelace"}}));
        fake.answer("GET", QStringLiteral("/orgs"), Reply::json(200, QJsonArray {}));
        longLists.insert(QStringLiteral("/folders"), body(folders));
        longLists.insert(QStringLiteral("/memory/threads"), body(threads));
        longLists.insert(QStringLiteral("/templates"), body(templates));
        for (auto it = longLists.cbegin(); it != longLists.cend(); ++it)
            serve(it.key(), true);
        fake.answer("GET", QStringLiteral("/calendar/upcoming"), Reply::json(200, QJsonArray {}));
        // The library in pages, as asked; with a folder chosen, none.
        fake.route("GET", QStringLiteral("/recordings"), [this](const Request &r) {
            const qsizetype offset = r.queryValue(QStringLiteral("offset")).value_or(QString()).toInt();
            const qsizetype limit = r.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("50")).toInt();
            const bool all = !r.queryValue(QStringLiteral("folder_id")) && !r.queryValue(QStringLiteral("q"));
            QJsonArray items;
            const qsizetype total = all ? recordings.size() : 0;
            for (qsizetype i = offset; i < std::min(offset + limit, total); ++i)
                items.append(recordings.at(i));
            return Reply::raw(200, body(QJsonObject {{"items", items}, {"total", total}}), "application/json");
        });
        return true;
    }
};

// ---- finding what is on screen ------------------------------------------------

bool onScreen(const QQuickView &view, const QQuickItem *item)
{
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return rect.intersects(QRectF(0, 0, view.width(), view.height()));
}

bool showsText(const QQuickView &view, QQuickItem *root, const QString &text)
{
    if (!root || !root->isVisible())
        return false;
    if (root->property("text").toString() == text && onScreen(view, root))
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *c) { return showsText(view, c, text); });
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = named(child, name))
            return found;
    }
    return nullptr;
}

/// Waits, the window running, until `done` holds and a frame after that is on
/// screen; false when `step` or the wait ran past the time-out.
bool waitForFrame(QQuickView &view, const std::function<bool()> &done, const std::function<void()> &step = {})
{
    static const int timeoutMs = envInt("QUILLET_LONGLISTS_TIMEOUT", 120) * 1000;
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        if (step)
            step();
        QTest::qWait(1);
    }
    bool swapped = false;
    const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { swapped = true; });
    view.update();
    while (!swapped && waited.elapsed() < timeoutMs)
        QTest::qWait(1);
    QObject::disconnect(connection);
    return swapped;
}

// ---- the bare view --------------------------------------------------------------

/// Plain text rows, added as they come.
class TextRows : public QAbstractListModel
{
public:
    void append(const QStringList &texts)
    {
        if (texts.isEmpty())
            return;
        beginInsertRows({}, int(m_texts.size()), int(m_texts.size() + texts.size() - 1));
        m_texts.append(texts);
        endInsertRows();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_texts.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole && index.isValid() ? QVariant(m_texts.at(index.row())) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::DisplayRole, "label"}}; }

private:
    QStringList m_texts;
};

const QByteArray bareQml = R"(
import QtQuick
ListView {
    objectName: "bareList"
    clip: true
    delegate: Text {
        required property string label
        width: ListView.view.width
        height: 32
        text: label
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
)";

// ---- one run ----------------------------------------------------------------------

struct Shape
{
    const char *name;
    QString path; // what the bare view fetches
    QString field; // the text of each item
    QString qml; // the screen, below qrc:/Quillet/
    QString firstText; // what the screen shows once its rows are on screen
    bool library = false; // paged to its end
    // Loads the screen's list again (given its root item).
    std::function<void(QQuickItem *)> reload = {};
};

/// Calls an invokable of the object held in a property of `root` (a path of
/// property names), as QML would.
void invoke(QQuickItem *root, const QList<const char *> &path, const char *method)
{
    QObject *object = root;
    for (const char *name : path)
        object = object ? object->property(name).value<QObject *>() : nullptr;
    if (!object || !QMetaObject::invokeMethod(object, method))
        std::fprintf(stderr, "could not call %s\n", method);
}

/// Lets the window run for a while: what a screen loads beside the list
/// under test comes in and is laid out.
void settle(QQuickView &view)
{
    QTest::qWait(300);
    (void)waitForFrame(view, [] { return true; });
}

class Bench
{
public:
    Bench()
    {
        m_preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_appearance = std::make_unique<Appearance>(m_preferences.get(), nullptr);
        SingletonInstance<Appearance>::install(m_appearance.get());
        OnboardingState::useAppPreferences(m_preferences.get());
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_bareFile = m_dir.filePath(QStringLiteral("Bare.qml"));
        QFile file(m_bareFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(bareQml);
    }

    bool start()
    {
        if (!m_service.start())
            return false;
        m_tokens.setStoredToken(QStringLiteral("stored"));
        m_state = std::make_unique<AppState>(m_service.fake.baseUrl(), &m_tokens, &m_nam);
        QCoro::waitFor(m_state->restoreSession());
        SingletonInstance<AppState>::install(m_state.get());
        m_client = std::make_unique<APIClient>(m_service.fake.baseUrl(), QStringLiteral("token"), &m_nam);
        return m_state->isSignedIn();
    }

    /// Milliseconds until the screen shows the first rows of its list, from
    /// asking for it once the screen stands open with the list empty; for the
    /// library, from opening it until its last row shows. Negative when it
    /// did not in time.
    double runApp(const Shape &shape)
    {
        QQuickView view(&m_engine, nullptr);
        prepare(view);
        if (shape.qml.startsWith(u"library/"))
            view.setInitialProperties({{"api", QVariant::fromValue(m_client.get())},
                {"recordingPane", QUrl(QStringLiteral("qrc:/Quillet/detail/RecordingPane.qml"))}});
        if (!shape.library)
            m_service.serve(shape.path, false);
        QElapsedTimer clock;
        clock.start();
        view.setSource(QUrl(QStringLiteral("qrc:/Quillet/") + shape.qml));
        if (view.status() != QQuickView::Ready)
            return -1;
        view.show();
        bool ok = false;
        if (shape.library) {
            const QString last = QStringLiteral("Recording %1").arg(recordingCount - 1);
            QPointer<QQuickItem> list;
            ok = waitForFrame(
                view, [&] { return list && showsText(view, list, last); },
                [&] {
                    if (!list)
                        list = named(view.rootObject(), QStringLiteral("recordingList"));
                    if (list)
                        QMetaObject::invokeMethod(list, "positionViewAtEnd");
                });
        } else {
            settle(view);
            m_service.serve(shape.path, true);
            clock.restart();
            shape.reload(view.rootObject());
            ok = waitForFrame(view, [&] { return showsText(view, view.rootObject(), shape.firstText); });
        }
        return ok ? double(clock.nsecsElapsed()) / 1e6 : -1;
    }

    /// The same for a bare ListView of the same items as plain text rows,
    /// fetched from the same service once it stands open and empty (the
    /// library's in pages of as many as the screen asks for, the next one when
    /// the list nears its end, from opening it).
    double runBare(const Shape &shape)
    {
        QQuickView view(&m_engine, nullptr);
        prepare(view);
        TextRows rows;
        QElapsedTimer clock;
        clock.start();
        view.setInitialProperties({{"model", QVariant::fromValue<QObject *>(&rows)}});
        view.setSource(QUrl::fromLocalFile(m_bareFile));
        if (view.status() != QQuickView::Ready)
            return -1;
        view.show();
        QQuickItem *list = view.rootObject();
        bool ok = false;
        if (!shape.library) {
            settle(view);
            clock.restart();
        }
        if (shape.library) {
            qsizetype total = -1;
            bool asking = false;
            const auto next = [&] {
                if (asking || (total >= 0 && rows.rowCount() >= total))
                    return;
                const qreal end = list->property("contentHeight").toReal() - list->height();
                if (total >= 0 && list->property("contentY").toReal() < end - 2 * list->height())
                    return;
                asking = true;
                QUrl url = m_service.fake.baseUrl().resolved(QUrl(QStringLiteral("api/recordings")));
                url.setQuery(QStringLiteral("limit=%1&offset=%2").arg(pageSize).arg(rows.rowCount()));
                QNetworkReply *reply = m_nam.get(QNetworkRequest(url));
                QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                    reply->deleteLater();
                    const QJsonObject page = QJsonDocument::fromJson(reply->readAll()).object();
                    total = page.value(QStringLiteral("total")).toInt();
                    QStringList texts;
                    for (const QJsonValue &item : page.value(QStringLiteral("items")).toArray())
                        texts.append(item.toObject().value(shape.field).toString());
                    rows.append(texts);
                    asking = false;
                });
            };
            const QString last = QStringLiteral("Recording %1").arg(recordingCount - 1);
            ok = waitForFrame(
                view, [&] { return showsText(view, list, last); },
                [&] {
                    QMetaObject::invokeMethod(list, "positionViewAtEnd");
                    next();
                });
        } else {
            QNetworkReply *reply = m_nam.get(
                QNetworkRequest(m_service.fake.baseUrl().resolved(QUrl(QStringLiteral("api") + shape.path))));
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                reply->deleteLater();
                QStringList texts;
                for (const QJsonValue &item : QJsonDocument::fromJson(reply->readAll()).array())
                    texts.append(item.toObject().value(shape.field).toString());
                rows.append(texts);
            });
            ok = waitForFrame(view, [&] { return showsText(view, list, shape.firstText); });
        }
        return ok ? double(clock.nsecsElapsed()) / 1e6 : -1;
    }

    /// The page size the library screen asks for, learned from its requests.
    void learnPageSize()
    {
        for (const Request &r : m_service.fake.requests()) {
            if (r.rawPath.endsWith("/recordings"))
                pageSize
                    = std::max<qsizetype>(pageSize, r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt());
        }
    }
    qsizetype pageSize = 0;

private:
    static void prepare(QQuickView &view)
    {
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1240, 800);
    }

    QTemporaryDir m_dir;
    QString m_bareFile;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<Appearance> m_appearance;
    Service m_service;
    QNetworkAccessManager m_nam;
    InMemoryTokenStore m_tokens;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<APIClient> m_client;
    // One engine for every window, as the application has: what it loads the
    // first time (the types of a row) it keeps for the runs after.
    QQmlEngine m_engine;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? -1 : n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Bench bench;
    if (!bench.start()) {
        std::fprintf(stderr, "the fake service did not start or sign in\n");
        return 1;
    }
    const QList<Shape> shapes {
        {"folders", QStringLiteral("/folders"), QStringLiteral("name"), QStringLiteral("library/LibraryView.qml"),
            QStringLiteral("Folder 0"), false,
            [](QQuickItem *root) {
                invoke(root, {"model", "list"}, "reload");
            }},
        {"threads", QStringLiteral("/memory/threads"), QStringLiteral("title"), QStringLiteral("ask/AskMemoryView.qml"),
            QStringLiteral("Conversation 0"), false, [](QQuickItem *root) { invoke(root, {"model"}, "startLater"); }},
        {"templates", QStringLiteral("/templates"), QStringLiteral("label"), QStringLiteral("team/TemplatesView.qml"),
            QStringLiteral("Template 0"), false, [](QQuickItem *root) { invoke(root, {"model"}, "loadLater"); }},
        {"library_end", QStringLiteral("/recordings"), QStringLiteral("title"),
            QStringLiteral("library/LibraryView.qml"), {}, true},
    };
    const int runs = envInt("QUILLET_LONGLISTS_RUNS", 5);
    QStringList line;
    // QUILLET_LONGLISTS_ONLY=name runs that shape alone.
    const QString only = qEnvironmentVariable("QUILLET_LONGLISTS_ONLY");
    for (const Shape &shape : shapes) {
        if (!only.isEmpty() && only != QLatin1String(shape.name))
            continue;
        if (shape.library) {
            // The bare list pages as the screen does: learn its page size
            // first, from a library screen opened for it.
            bench.learnPageSize();
            if (bench.pageSize <= 0) {
                bench.runApp(shapes.first());
                bench.learnPageSize();
            }
            if (bench.pageSize <= 0)
                bench.pageSize = 50;
        }
        QList<double> ratios;
        QList<double> bareMs;
        QList<double> appMs;
        for (int run = 0; run < runs; ++run) {
            const double bare = bench.runBare(shape);
            const double screen = bench.runApp(shape);
            if (bare <= 0 || screen <= 0) {
                std::fprintf(stderr, "%s: run %d did not finish in time (bare %.1f ms, screen %.1f ms)\n", shape.name,
                    run + 1, bare, screen);
                return 1;
            }
            bareMs.append(bare);
            appMs.append(screen);
            ratios.append(screen / bare);
        }
        QStringList each;
        for (double r : std::as_const(ratios))
            each.append(QString::number(r, 'f', 2));
        std::printf("%s (%d runs): screen_ms=%.1f bare_ms=%.1f ratio=%.2f (each run: %s)\n", shape.name, runs,
            median(appMs), median(bareMs), median(ratios), qPrintable(each.join(u',')));
        std::fflush(stdout);
        line.append(QStringLiteral("%1_ratio=%2").arg(QLatin1String(shape.name)).arg(median(ratios), 0, 'f', 2));
    }
    std::printf("longlists: %s\n", qPrintable(line.join(u' ')));
    SingletonInstance<AppState>::install(nullptr);
    SingletonInstance<Appearance>::install(nullptr);
    return 0;
}
