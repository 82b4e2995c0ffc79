#pragma once

#include "design/WordCase.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillet {

/// Blank by the add-field rule: only tabs and Unicode space separators
/// (line breaks are not blank).
[[nodiscard]] bool isBlankText(QStringView text);
/// The palette role of a sentiment word: exact "positive", "negative" and
/// "mixed" get success, danger and warning; anything else textMuted.
[[nodiscard]] QString sentimentColorRole(const QString &overall);
/// A playback rate button's text: "1×", "0.75×", "1.5×", "2×".
[[nodiscard]] QString rateLabel(double rate);
/// How many of `count` waveform bars are drawn as played at `progress`.
[[nodiscard]] int playedBars(double progress, int count);
/// Height of a waveform bar of peak `value` in a scrubber `height` tall.
[[nodiscard]] double barHeight(double value, double height);

/// The rules of the summary, action-item and player views, for QML.
class ContentFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The playback rates offered, in order.
    Q_PROPERTY(QVariantList rates READ rates CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QVariantList rates();
    Q_INVOKABLE static bool isBlank(const QString &text) { return isBlankText(text); }
    Q_INVOKABLE static QString capitalized(const QString &text) { return capitalizedWords(text); }
    Q_INVOKABLE static QString sentimentRole(const QString &overall) { return sentimentColorRole(overall); }
    Q_INVOKABLE static QString rate(double rate) { return rateLabel(rate); }
    Q_INVOKABLE static int played(double progress, int count) { return playedBars(progress, count); }
    Q_INVOKABLE static double bar(double value, double height) { return barHeight(value, height); }
    /// The accessibility label of an action item's done toggle.
    Q_INVOKABLE static QString toggleLabel(const QString &text, bool done);
};

} // namespace quillet
