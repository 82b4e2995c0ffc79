/*
 * Turns the wire enums into plain lists, maps and strings that QML can hold. The list methods walk
 * allCases and convert each case, while the lookups parse a wire string with fromWire and settle
 * an unknown one themselves, with a fallback, an empty string or false.
 */
#include "service/Vocabularies.h"

#include "quilletkit/WireVocabulary.h"

namespace quillet {

using namespace quilletkit;

namespace {
// Takes the wire string separately because it may not match the case: for an unknown "xyz",
// useCase() passes general with "xyz".
QVariantMap describe(UseCaseType useCase, const QString &wire)
{
    const UseCaseMeta m = meta(useCase);
    return {{QStringLiteral("wire"), wire}, {QStringLiteral("label"), m.label}, {QStringLiteral("icon"), m.icon},
        {QStringLiteral("blurb"), m.blurb}};
}
} // namespace

Vocabularies::Vocabularies(QObject *parent)
    : QObject(parent)
{ }

QVariantList Vocabularies::useCases() const
{
    QVariantList out;
    for (const UseCaseType useCase : allCases<UseCaseType>())
        out.append(describe(useCase, toWire(useCase)));
    return out;
}

QVariantMap Vocabularies::useCase(const QString &wire) const
{
    return describe(fromWire<UseCaseType>(wire).value_or(UseCaseType::general), wire);
}

QVariantList Vocabularies::languages() const
{
    QVariantList out;
    for (const Language language : allCases<Language>())
        out.append(
            QVariantMap {{QStringLiteral("code"), toWire(language)}, {QStringLiteral("name"), displayName(language)}});
    return out;
}

QString Vocabularies::languageName(const QString &code) const
{
    const auto language = fromWire<Language>(code);
    return language ? displayName(*language) : QString();
}

bool Vocabularies::isFinalStatus(const QString &status) const
{
    const auto value = fromWire<RecordingStatus>(status);
    // Testing value first keeps an unknown status from being dereferenced; it counts as not final.
    return value && isFinal(*value);
}

} // namespace quillet
