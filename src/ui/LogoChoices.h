#pragma once

#include "LogoOptions.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/// @brief The logo pickers' entries in case order, as { label, value } with `Logo` enum values.
class LogoChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)
    Q_PROPERTY(QVariantList positions READ positions CONSTANT)

public:
    using QObject::QObject;

    /// The text the pickers show for a case.
    [[nodiscard]] static QString label(LogoMode mode);
    [[nodiscard]] static QString label(LogoPosition position);

    [[nodiscard]] static QVariantList modes();
    [[nodiscard]] static QVariantList positions();
};
