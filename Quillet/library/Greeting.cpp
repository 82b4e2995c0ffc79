#include "library/Greeting.h"

namespace quillet {

QString greeting(const QDateTime &now, const QTimeZone &zone, const std::optional<QString> &userName)
{
    const int hour = now.toTimeZone(zone).time().hour();
    QString text = hour < 12 ? QStringLiteral("Good morning")
        : hour < 18          ? QStringLiteral("Good afternoon")
                             : QStringLiteral("Good evening");
    if (userName) {
        // The first piece before a space, as typed: an empty name or one that
        // starts with a space greets with an empty first name.
        const qsizetype space = userName->indexOf(u' ');
        text += QStringLiteral(", ") + (space < 0 ? *userName : userName->left(space));
    }
    return text;
}

} // namespace quillet
