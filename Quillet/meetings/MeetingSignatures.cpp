/*
 * Recognises a meeting from an application's identity and the title of its window. One table joins
 * a set of lower-case identities to a display name and a title function; forIdentity() finds the
 * entry, and its function turns a title into a meeting name, or into nothing when the title does
 * not look like a meeting. The table is built on first use and then shared by all lookups.
 */
#include "meetings/MeetingSignatures.h"

#include "platform/ApplicationIdentity.h"
#include "core/TextTrim.h"

#include <array>

namespace quillet {

namespace {

bool containsFolded(const QString &text, const QString &part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// The known conferencing applications of the identity table whose shown name
// starts with `name`, under both their Linux and their saved macOS identities.
QSet<QString> knownIdentities(const QString &name)
{
    QSet<QString> ids;
    for (const auto *table : {&platform::linuxMeetingApps(), &platform::macMeetingApps()}) {
        for (const platform::KnownMeetingApp &app : *table) {
            // Case matters in this comparison. A name that no known application starts with gives
            // an empty set, and its table entry then matches nothing.
            if (app.name.startsWith(name))
                ids.insert(app.identity.toLower());
        }
    }
    return ids;
}

// Lower case is required, since forIdentity() lowers what it looks up and the set compares
// exactly.
QSet<QString> lowered(std::initializer_list<const char *> ids)
{
    QSet<QString> out;
    for (const char *id : ids)
        out.insert(QString::fromLatin1(id).toLower());
    return out;
}

} // namespace

namespace meetingTitles {

std::optional<QString> zoom(const QString &title)
{
    const QString t = trimSpacesAndTabs(title);
    // Only the end of the title counts, in this exact case, and the topic in front is dropped:
    // "Planning - Zoom Meeting" gives "Zoom meeting".
    if (t.endsWith(QStringLiteral("Zoom Meeting")) || t.endsWith(QStringLiteral("Zoom Webinar")))
        return QStringLiteral("Zoom meeting");
    return std::nullopt;
}

std::optional<QString> teams(const QString &title)
{
    static const QSet<QString> panes {QStringLiteral("activity"), QStringLiteral("chat"), QStringLiteral("teams"),
        QStringLiteral("calendar"), QStringLiteral("meetings"), QStringLiteral("calls"), QStringLiteral("files"),
        QStringLiteral("apps"), QStringLiteral("help"), QStringLiteral("settings"), QStringLiteral("search"),
        QStringLiteral("communities"), QStringLiteral("store"), QStringLiteral("whiteboard"), QStringLiteral("planner"),
        QStringLiteral("tasks"), QStringLiteral("onenote"), QStringLiteral("shifts"), QStringLiteral("approvals"),
        QStringLiteral("viva")};
    if (!containsFolded(title, QStringLiteral("Microsoft Teams")))
        return std::nullopt;
    // The pane check has to come before the keywords: "Meetings | Microsoft Teams" contains
    // "meeting" but is just a pane. "Meeting with Design | Microsoft Teams" passes both and gives
    // "Meeting with Design".
    const QString firstPiece = trimSpacesAndTabs(title.section(QLatin1Char('|'), 0, 0)).toLower();
    if (panes.contains(firstPiece))
        return std::nullopt;
    static const std::array keywords {
        QStringLiteral("meeting"), QStringLiteral("call with"), QStringLiteral("calling"), QStringLiteral("huddle")};
    if (std::none_of(keywords.begin(), keywords.end(), [&](const QString &k) { return containsFolded(title, k); }))
        return std::nullopt;
    QString name = title;
    // The longer form goes first; removing the bare name first would leave a stray bar in the
    // result.
    name.remove(QStringLiteral("| Microsoft Teams"));
    name.remove(QStringLiteral("Microsoft Teams"));
    name = trimSpacesAndTabs(name);
    return name.isEmpty() ? QStringLiteral("Teams meeting") : name;
}

std::optional<QString> webex(const QString &title)
{
    if (containsFolded(title, QStringLiteral("webex")) && containsFolded(title, QStringLiteral("meeting")))
        return QStringLiteral("Webex meeting");
    return std::nullopt;
}

std::optional<QString> slack(const QString &title)
{
    if (containsFolded(title, QStringLiteral("huddle")))
        return QStringLiteral("Slack huddle");
    return std::nullopt;
}

std::optional<QString> meet(const QString &title)
{
    // The title is not trimmed and the dash is required, so "Meet the team" is no meeting.
    if (title.startsWith(QStringLiteral("Meet \u2013 ")) || title.startsWith(QStringLiteral("Meet - ")))
        return QStringLiteral("Google Meet");
    if (containsFolded(title, QStringLiteral("Google Meet")))
        return QStringLiteral("Google Meet");
    return std::nullopt;
}

} // namespace meetingTitles

const QList<MeetingSignature> &MeetingSignature::all()
{
    // For a browser only Google Meet titles are tested, so another service's meeting in a browser
    // tab is not recognised by this table.
    static const QList<MeetingSignature> table {
        {knownIdentities(QStringLiteral("Zoom")), QStringLiteral("Zoom"), meetingTitles::zoom},
        {knownIdentities(QStringLiteral("Microsoft Teams")), QStringLiteral("Microsoft Teams"), meetingTitles::teams},
        {knownIdentities(QStringLiteral("Webex")), QStringLiteral("Webex"), meetingTitles::webex},
        {knownIdentities(QStringLiteral("Slack")), QStringLiteral("Slack"), meetingTitles::slack},
        // Browsers as Linux names them (desktop entry, window class, Flatpak id)
        // and as the saved macOS identities do.
        {lowered({"com.google.Chrome", "com.apple.Safari", "org.mozilla.firefox", "company.thebrowser.Browser",
             "com.microsoft.edgemac", "com.brave.Browser", "google-chrome", "google-chrome-beta", "chromium",
             "chromium-browser", "org.chromium.Chromium", "firefox", "firefox-esr", "microsoft-edge",
             "com.microsoft.Edge", "brave-browser", "vivaldi-stable", "org.gnome.Epiphany"}),
            QStringLiteral("your browser"), meetingTitles::meet},
    };
    return table;
}

// Returns the first entry that holds the identity, in any letter case, or null for an unknown
// application. The pointer leads into the static table, so it stays valid and must not be deleted.
const MeetingSignature *MeetingSignature::forIdentity(const QString &identity)
{
    const QString id = identity.toLower();
    for (const MeetingSignature &signature : all()) {
        if (signature.identities.contains(id))
            return &signature;
    }
    return nullptr;
}

// Joins the identities of the whole table, which includes the browsers.
QSet<QString> MeetingSignature::conferencingIdentities()
{
    QSet<QString> ids;
    for (const MeetingSignature &signature : all())
        ids.unite(signature.identities);
    return ids;
}

} // namespace quillet
