/*
 * Reads and writes note templates and the notes generated from them. A generated note maps section
 * names to TemplateValue, a variant of one string or a list of strings, and the Codec in the
 * header passes each value through fromJsonValue() and toJsonValue().
 */
#include "service/TemplateRecords.h"

#include <QJsonArray>

namespace quillet {

TemplateOut TemplateOut::fromJson(const json::Object &o)
{
    TemplateOut t;
    t.id = o.required<QString>(u"id");
    t.useCase = o.required<QString>(u"use_case");
    t.label = o.required<QString>(u"label");
    t.sections = o.required<QStringList>(u"sections");
    return t;
}

QJsonObject TemplateOut::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"use_case", useCase)
        .set(u"label", label)
        .set(u"sections", sections)
        .take();
}

size_t qHash(const TemplateOut &t, size_t seed) noexcept
{
    return hashMembers(seed, t.id, t.useCase, t.label, t.sections);
}

QString TemplateValue::text() const
{
    // An empty list joins to an empty text, so only kind() or items() can tell it from an empty
    // string.
    if (const auto *items = std::get_if<QStringList>(&m_value))
        return items->join(u'\n');
    return std::get<QString>(m_value);
}

std::optional<QStringList> TemplateValue::items() const
{
    // An empty list is still returned as a list; nullopt means that the value is a text.
    if (const auto *items = std::get_if<QStringList>(&m_value))
        return *items;
    return std::nullopt;
}

TemplateValue TemplateValue::fromJsonValue(const QJsonValue &value)
{
    if (value.isString())
        return string(value.toString());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QStringList items;
        items.reserve(array.size());
        for (const QJsonValue &element : array) {
            // One element of another type discards the whole list: ["a", 1] becomes the empty
            // text, not ["a"].
            if (!element.isString())
                return string({});
            items.append(element.toString());
        }
        // Qualified because the local variable array hides the static function of that name.
        return TemplateValue::array(std::move(items));
    }
    // A generated section of an unexpected shape shows as empty instead of
    // failing the whole note.
    return string({});
}

QJsonValue TemplateValue::toJsonValue() const
{
    // A value that was read as the empty text because of its shape is written back as an empty
    // string, not in its former shape.
    if (const auto *items = std::get_if<QStringList>(&m_value))
        return QJsonArray::fromStringList(*items);
    return std::get<QString>(m_value);
}

TemplateGenerateResponse TemplateGenerateResponse::fromJson(const json::Object &o)
{
    return {o.required<QString>(u"template_id"), o.required<QMap<QString, TemplateValue>>(u"output")};
}

QJsonObject TemplateGenerateResponse::toJson() const
{
    return json::Writer().set(u"template_id", templateId).set(u"output", output).take();
}

QVariantMap TemplateGenerateResponse::qmlOutput() const
{
    QVariantMap out;
    // Wrapped as a TemplateValue, so that QML can read its text and items properties.
    for (auto it = output.cbegin(); it != output.cend(); ++it)
        out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}

} // namespace quillet
