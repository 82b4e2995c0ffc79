#pragma once

// Note templates and the notes generated from them.

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <variant>

#include "service/RecordSupport.h"

namespace quillet {

/// One note template as listed by the service.
struct TemplateOut
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString useCase MEMBER useCase)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QStringList sections MEMBER sections)
public:
    QString id;
    /// The kind of recording it is made for, as the service names it.
    QString useCase;
    QString label;
    /// Section names, in the service's order.
    QStringList sections;

    static TemplateOut fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const TemplateOut &, const TemplateOut &) = default;
};
[[nodiscard]] size_t qHash(const TemplateOut &templ, size_t seed = 0) noexcept;

/// The content of one generated section: a text or a list of items. Read
/// tolerantly: anything but a string or a list of strings is the empty text.
class TemplateValue
{
    Q_GADGET
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QVariant items READ qmlItems)
public:
    enum class Kind { string, array };

    TemplateValue() = default;
    [[nodiscard]] static TemplateValue string(QString text) { return TemplateValue(std::move(text)); }
    [[nodiscard]] static TemplateValue array(QStringList items) { return TemplateValue(std::move(items)); }

    [[nodiscard]] Kind kind() const { return m_value.index() == 0 ? Kind::string : Kind::array; }
    /// The section as one text: the string, or the items joined by line feeds.
    [[nodiscard]] QString text() const;
    /// The items of a list; none for a text.
    [[nodiscard]] std::optional<QStringList> items() const;

    [[nodiscard]] static TemplateValue fromJsonValue(const QJsonValue &value);
    [[nodiscard]] QJsonValue toJsonValue() const;
    [[nodiscard]] QVariant qmlItems() const { return qmlOptional(items()); }

private:
    explicit TemplateValue(QString text)
        : m_value(std::move(text))
    { }
    explicit TemplateValue(QStringList items)
        : m_value(std::move(items))
    { }
    std::variant<QString, QStringList> m_value;
};

/// The result of filling a template from one recording: one value per
/// section name (the map's order is not the template's).
struct TemplateGenerateResponse
{
    Q_GADGET
    Q_PROPERTY(QString templateId MEMBER templateId)
    Q_PROPERTY(QVariantMap output READ qmlOutput)
public:
    QString templateId;
    QMap<QString, TemplateValue> output;

    static TemplateGenerateResponse fromJson(const json::Object &o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QVariantMap qmlOutput() const;
};

} // namespace quillet

template <> struct quilletkit::json::Codec<quillet::TemplateValue>
{
    static quillet::TemplateValue decode(const QJsonValue &v, const Path &)
    {
        return quillet::TemplateValue::fromJsonValue(v);
    }
    static QJsonValue encode(const quillet::TemplateValue &v, const Path &) { return v.toJsonValue(); }
};
