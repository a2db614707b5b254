#include "Error.h"

Error::Error(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

CancelledError::CancelledError()
    : Error(QStringLiteral("The operation was cancelled."))
{
}

QString describeException(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception &error) {
        return describeException(error);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}
