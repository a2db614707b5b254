#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// @brief The logo pickers' entries, in case order, labelled by their raw texts.
class LogoChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList modes READ modes CONSTANT)
    Q_PROPERTY(QStringList positions READ positions CONSTANT)
    Q_PROPERTY(QString off READ off CONSTANT)
    Q_PROPERTY(QString overlay READ overlay CONSTANT)
    Q_PROPERTY(QString scene READ scene CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QStringList modes();
    [[nodiscard]] static QStringList positions();
    [[nodiscard]] static QString off();
    [[nodiscard]] static QString overlay();
    [[nodiscard]] static QString scene();
};
