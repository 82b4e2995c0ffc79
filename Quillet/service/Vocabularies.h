#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillet {

/// The wire vocabularies as QML sees them: screens hold use cases, languages
/// and statuses as wire strings, and ask here for lists and presentation.
class Vocabularies : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Vocabularies(QObject *parent = nullptr);

    /// Every use case in order, as maps with "wire", "label", "icon", "blurb".
    Q_INVOKABLE [[nodiscard]] QVariantList useCases() const;
    /// Label, symbol name and blurb of a use case ("wire" echoes the
    /// argument); an unknown wire string is presented as "general".
    Q_INVOKABLE [[nodiscard]] QVariantMap useCase(const QString &wire) const;
    /// Every language in order, as maps with "code" and "name".
    Q_INVOKABLE [[nodiscard]] QVariantList languages() const;
    /// The English name of a language code, or "" for an unknown code.
    Q_INVOKABLE [[nodiscard]] QString languageName(const QString &code) const;
    /// True when a recording status ends processing ("ready", "failed").
    Q_INVOKABLE [[nodiscard]] bool isFinalStatus(const QString &status) const;
};

} // namespace quillet
