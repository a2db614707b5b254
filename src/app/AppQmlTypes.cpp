#include "AppQmlTypes.h"

#include <QJSEngine>

// Without a factory the engine would construct singletons of its own, apart from the ones
// the program configures.
AppServices *AppServicesSingleton::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&AppServices::shared(), QJSEngine::CppOwnership);
    return &AppServices::shared();
}

WindowControls *WindowControlsSingleton::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&WindowControls::shared(), QJSEngine::CppOwnership);
    return &WindowControls::shared();
}
