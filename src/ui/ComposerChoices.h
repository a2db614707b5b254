#pragma once

#include <QObject>
#include <QSize>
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
    /// The resolutions and still sizes of the models a press asks for first, whose prices the
    /// estimate shows; a press whose account has only other models is refused before it pays.
    Q_PROPERTY(QVariantList resolutions READ resolutions CONSTANT)
    Q_PROPERTY(QVariantList stillSizes READ stillSizes CONSTANT)
    Q_PROPERTY(QVariantList qualities READ qualities CONSTANT)
    Q_PROPERTY(QString defaultQuality READ defaultQuality CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QVariantList styles();
    [[nodiscard]] static QVariantList durations();
    [[nodiscard]] static QVariantList resolutions();
    [[nodiscard]] static QVariantList stillSizes();
    /// The entries offered with `model`: 4K only where it makes 4K.
    [[nodiscard]] static QVariantList resolutions(const QString &model);
    [[nodiscard]] static QVariantList stillSizes(const QString &model);
    /// The size of the library item a still size makes.
    Q_INVOKABLE QSize stillPixels(const QString &stillSize) const;
    [[nodiscard]] static QVariantList qualities();
    [[nodiscard]] static QString defaultQuality();

    /// What the generate button would cost with these choices, as PriceTable::Estimate::text
    /// says it. Every choice is an argument so that a binding follows each of them.
    Q_INVOKABLE QString priceEstimate(bool moving, const QString &quality, const QString &seconds,
                                      const QString &resolution, bool logoScene,
                                      const QString &stillSize = QString()) const;
};
