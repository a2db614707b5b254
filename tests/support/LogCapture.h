#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

/// @brief Every message of the program's categories while it lives.
///
/// By default turns on info and debug output of every "velumen.*" category and keeps each line (with its
/// category), so that a test can read what a user would send in with a report. With
/// `Rules::Default` the categories keep the levels a user's run has (no debug, no information).
class LogCapture
{
public:
    enum class Rules { AllDebug, Default };

    explicit LogCapture(Rules rules = Rules::AllDebug)
    {
        QLoggingCategory::setFilterRules(rules == Rules::AllDebug ? QStringLiteral("velumen.*=true") : QString());
        const QMutexLocker locker(&s_mutex);
        s_lines.clear();
        s_warnings.clear();
        m_previous = qInstallMessageHandler(&LogCapture::keep);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    /// "category message", each line that reached the handler.
    [[nodiscard]] static QStringList lines()
    {
        const QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    /// The same, of the warnings and worse only.
    [[nodiscard]] static QStringList warnings()
    {
        const QMutexLocker locker(&s_mutex);
        return s_warnings;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QMutexLocker locker(&s_mutex);
        const QString line = QString::fromLatin1(context.category ? context.category : "default") + u' ' + message;
        s_lines.append(line);
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            s_warnings.append(line);
    }

    QtMessageHandler m_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QStringList s_warnings;
};
