#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/// @brief The composer pickers' entries as { label, value }, from the services that take the
/// values, so that the views offer exactly what is accepted.
class ComposerChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList styles READ styles CONSTANT)
    Q_PROPERTY(QVariantList durations READ durations CONSTANT)
    Q_PROPERTY(QVariantList resolutions READ resolutions CONSTANT)
    Q_PROPERTY(QVariantList qualities READ qualities CONSTANT)
    Q_PROPERTY(QString defaultQuality READ defaultQuality CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QVariantList styles();
    [[nodiscard]] static QVariantList durations();
    [[nodiscard]] static QVariantList resolutions();
    [[nodiscard]] static QVariantList qualities();
    [[nodiscard]] static QString defaultQuality();
};
