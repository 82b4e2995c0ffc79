#pragma once

#include <QString>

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

} // namespace quillet
