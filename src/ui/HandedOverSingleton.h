#pragma once

#include <QJSEngine>
#include <QThread>

/// What a QML singleton's `create` returns for an object that its owner (the application, or
/// a test) made and handed over before QML first asked: QML uses it but never owns or deletes it.
template<typename T>
[[nodiscard]] T *handedOverSingleton(T *instance, QJSEngine *engine)
{
    Q_ASSERT_X(instance, "QML singleton", "the object must be handed over before QML uses it");
    Q_ASSERT(engine->thread() == instance->thread());
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}
