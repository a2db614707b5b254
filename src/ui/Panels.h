#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// @brief Where the file panels start.
class Panels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// `fileName` in the user's Pictures folder (or home, when there is none), to
    /// propose in a save panel.
    [[nodiscard]] Q_INVOKABLE static QUrl saveLocation(const QString &fileName);
};
