#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

/// @brief Base of every failure the program reports: carries one finished sentence.
///
/// Platform failures (file system, network, media) are thrown as plain `Error`s carrying
/// the platform's own text; the program's own findings are `MakerError`s.
class Error : public std::exception
{
public:
    explicit Error(QString description);

    [[nodiscard]] const QString &description() const noexcept { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

/// The program's own failure: its description is the user's sentence, nothing added.
class MakerError : public Error
{
public:
    using Error::Error;
};

/// Ends an operation whose cancellation token was triggered.
class CancelledError : public Error
{
public:
    CancelledError();
};

/// The text shown for any exception: an `Error`'s sentence, or the platform's `what()`.
[[nodiscard]] QString describeException(const std::exception &error);

/// The currently handled exception's text; call inside a catch block only.
[[nodiscard]] QString describeCurrentException();
