#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quillet {

/// Which applications can show a meeting and how a window title names one.
struct MeetingSignature
{
    /// Application identities the signature applies to, lower-cased (window
    /// classes and desktop-entry ids differ in case between packagings).
    QSet<QString> identities;
    /// The application as the prompt names it ("Zoom", "your browser").
    QString appName;
    /// The meeting shown by a window of this title; none when it shows none.
    std::function<std::optional<QString>(const QString &title)> meetingName;

    /// The table, in lookup order: Zoom, Microsoft Teams, Webex, Slack, browsers.
    [[nodiscard]] static const QList<MeetingSignature> &all();
    /// The first signature that applies to `identity`; null when none does.
    [[nodiscard]] static const MeetingSignature *forIdentity(const QString &identity);
    /// Every identity of every signature.
    [[nodiscard]] static QSet<QString> conferencingIdentities();
};

namespace meetingTitles {
/// The title rules of the table, one per kind of application.
[[nodiscard]] std::optional<QString> zoom(const QString &title);
[[nodiscard]] std::optional<QString> teams(const QString &title);
[[nodiscard]] std::optional<QString> webex(const QString &title);
[[nodiscard]] std::optional<QString> slack(const QString &title);
[[nodiscard]] std::optional<QString> meet(const QString &title);
} // namespace meetingTitles

} // namespace quillet
