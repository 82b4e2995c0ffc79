// quillet-search-keys TEXT [PAUSE_MS]: asks the application's desktop search
// provider on the session bus what the desktop's search asks as TEXT is typed
// one key at a time: the first key's results from scratch, each later key's
// narrowed from the results before it, PAUSE_MS (default 150) apart. Prints
// each key's count of results; fails when a call fails.
#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quillet-search-keys TEXT [PAUSE_MS]\n");
        return 2;
    }
    const QString text = args.at(1);
    const int pauseMs = args.size() > 2 ? args.at(2).toInt() : 150;
    QDBusInterface provider(QStringLiteral("com.quillet.macos"), QStringLiteral("/com/quillet/macos/SearchProvider"),
        QStringLiteral("org.gnome.Shell.SearchProvider2"), QDBusConnection::sessionBus());
    provider.setTimeout(30000);
    QStringList previous;
    bool first = true;
    for (qsizetype typed = 1; typed <= text.size(); ++typed) {
        const QStringList terms = text.left(typed).split(u' ', Qt::SkipEmptyParts);
        if (text.at(typed - 1) == u' ')
            continue; // a space alone changes no term
        const QDBusReply<QStringList> reply = first
            ? provider.call(QStringLiteral("GetInitialResultSet"), terms)
            : provider.call(QStringLiteral("GetSubsearchResultSet"), previous, terms);
        if (!reply.isValid()) {
            std::fprintf(stderr, "quillet-search-keys: %s\n", qPrintable(reply.error().message()));
            return 1;
        }
        previous = reply.value();
        first = false;
        std::printf("%s: %lld results\n", qPrintable(terms.join(u' ')), qlonglong(previous.size()));
        std::fflush(stdout);
        QThread::msleep(pauseMs);
    }
    return 0;
}
