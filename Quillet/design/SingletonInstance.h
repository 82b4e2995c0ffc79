#pragma once

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace quillet {

/// The application-owned object that a QML singleton type hands out. The
/// application installs it before loading QML; without one (a QML test, a
/// preview), `create` makes a default object that the engine owns.
template <typename T> class SingletonInstance
{
public:
    static void install(T *object) { slot() = object; }
    [[nodiscard]] static T *installed() { return slot().data(); }

    template <typename Make> static T *create(QQmlEngine *engine, Make makeDefault)
    {
        if (T *object = slot().data()) {
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
            return object;
        }
        T *object = makeDefault();
        QJSEngine::setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
        Q_UNUSED(engine);
        return object;
    }

private:
    static QPointer<T> &slot()
    {
        static QPointer<T> instance;
        return instance;
    }
};

} // namespace quillet
