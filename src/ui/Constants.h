#pragma once

#include <QObject>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// @brief The limits and addresses that the C++ side owns, shown to QML as `Constants`, so
/// that the views never write a second copy of them.
class Constants : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double shadeMaximum READ shadeMaximum CONSTANT)
    Q_PROPERTY(double logoFractionMinimum READ logoFractionMinimum CONSTANT)
    Q_PROPERTY(double logoFractionMaximum READ logoFractionMaximum CONSTANT)
    Q_PROPERTY(QSize stillSize READ stillSize CONSTANT)
    Q_PROPERTY(QSize tileSize READ tileSize CONSTANT)
    Q_PROPERTY(QUrl openAIKeysPage READ openAIKeysPage CONSTANT)
    Q_PROPERTY(QUrl googleKeysPage READ googleKeysPage CONSTANT)
    Q_PROPERTY(QUrl geminiPricingPage READ geminiPricingPage CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static double shadeMaximum();
    [[nodiscard]] static double logoFractionMinimum();
    [[nodiscard]] static double logoFractionMaximum();
    [[nodiscard]] static QSize stillSize();
    [[nodiscard]] static QSize tileSize();
    [[nodiscard]] static QUrl openAIKeysPage();
    [[nodiscard]] static QUrl googleKeysPage();
    [[nodiscard]] static QUrl geminiPricingPage();
};
