#include "StudioTypes.h"

#include <QJSEngine>

QPointer<Studio> StudioSingleton::s_instance;

void StudioSingleton::setInstance(Studio *studio)
{
    s_instance = studio;
}

Studio *StudioSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    Q_ASSERT_X(s_instance, "StudioSingleton::create", "the Studio must be set before QML uses it");
    Q_ASSERT(engine->thread() == s_instance->thread());
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
