#include "StudioTypes.h"

#include "HandedOverSingleton.h"

QPointer<Studio> StudioSingleton::s_instance;

void StudioSingleton::setInstance(Studio *studio)
{
    s_instance = studio;
}

Studio *StudioSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return handedOverSingleton(s_instance.get(), engine);
}
