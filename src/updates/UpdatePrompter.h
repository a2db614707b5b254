#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

/// @brief What the update check needs of the desktop: modal alerts, opening an address or a
/// file with its default application, and showing a file in the file manager.
///
/// The window implements it with QML dialogs; tests replace it.
class UpdatePrompter
{
public:
    enum class Style { Informational, Warning };

    struct Alert
    {
        Style style = Style::Informational;
        QString message;
        QString informativeText;
        /// Left to right as read; the first is the default. Empty for one "OK" button.
        QStringList buttons;
    };

    virtual ~UpdatePrompter() = default;

    /// Shows the alert and ends with the index of the chosen button in `alert.buttons`
    /// (0 for the lone "OK"); dismissing the alert chooses the last button.
    [[nodiscard]] virtual QCoro::Task<int> ask(Alert alert) = 0;
    /// A web page in the browser, or a local file with its default application.
    virtual void open(const QUrl &url) = 0;
    virtual void reveal(const QString &path) = 0;
};
