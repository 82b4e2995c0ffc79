#pragma once

#include <QString>
#include <QStringView>

#include <quilletkit/VisibleText.h>

namespace quillet {

/// `text` without the space separators and tabs at either end; line breaks stay.
[[nodiscard]] inline QString trimSpacesAndTabs(const QString &text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

/// Whether a text shows nothing: the kit's judgement, one for the kit's
/// client and the application.
using quilletkit::showsNothing;

/// What stays in an input field once `sent`, the trimmed text it held, has
/// gone out: only what was typed after it while it was on its way. A field
/// whose start no longer holds the sent text (edited meanwhile) stays whole;
/// blanks alone left behind go too.
[[nodiscard]] inline QString textTypedAfter(const QString &field, const QString &sent)
{
    if (trimSpacesAndTabs(field) == sent)
        return {};
    // Compared past the blanks each starts with: the field may hold the
    // sent text with the padding it was trimmed of.
    const auto startOf = [](const QString &text) {
        qsizetype at = 0;
        while (at < text.size() && text.at(at).isSpace())
            ++at;
        return at;
    };
    const qsizetype fieldStart = startOf(field);
    const QStringView core = QStringView(sent).mid(startOf(sent));
    if (core.isEmpty() || !QStringView(field).mid(fieldStart).startsWith(core))
        return field;
    const QString rest = field.mid(fieldStart + core.size());
    return rest.trimmed().isEmpty() ? QString() : rest;
}

} // namespace quillet
