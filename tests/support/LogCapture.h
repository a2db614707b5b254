#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

/// @brief Every message of the program's categories, at debug level, while it lives.
///
/// Turns on debug output of every "velumen.*" category and keeps each line (with its category),
/// so that a test can read what a user would send in with a report.
class LogCapture
{
public:
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("velumen.*.debug=true"));
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::keep);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] static QStringList lines()
    {
        const QMutexLocker locker(&s_mutex);
        return s_lines;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        const QMutexLocker locker(&s_mutex);
        s_lines.append(QString::fromLatin1(context.category ? context.category : "default") + u' ' + message);
    }

    QtMessageHandler m_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};
