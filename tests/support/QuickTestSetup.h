#pragma once

#include <QObject>

class QQmlEngine;

namespace quillet {
class Appearance;
class FixedSystemAppearance;
class QuilletPalette;

namespace test {

/// Prepares the QML engine of a Qt Quick Test run: the module's import path and
/// a fixed light desktop appearance behind the palette singleton.
class QuickTestSetup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine);

private:
    FixedSystemAppearance *m_system = nullptr;
    Appearance *m_appearance = nullptr;
    QuilletPalette *m_palette = nullptr;
};

} // namespace test
} // namespace quillet
