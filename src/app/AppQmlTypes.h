#pragma once

#include "AppServices.h"
#include "WindowControls.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

/// @brief `AppServices.shared()` as the QML singleton `AppServices`; QML never owns it.
struct AppServicesSingleton
{
    Q_GADGET
    QML_FOREIGN(AppServices)
    QML_NAMED_ELEMENT(AppServices)
    QML_SINGLETON

public:
    [[nodiscard]] static AppServices *create(QQmlEngine *, QJSEngine *);
};

/// @brief `WindowControls.shared()` as the QML singleton `WindowControls`; QML never owns it.
struct WindowControlsSingleton
{
    Q_GADGET
    QML_FOREIGN(WindowControls)
    QML_NAMED_ELEMENT(WindowControls)
    QML_SINGLETON

public:
    [[nodiscard]] static WindowControls *create(QQmlEngine *, QJSEngine *);
};
