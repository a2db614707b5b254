#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "velumen.app", QtWarningMsg)

bool applyVerboseOption(const QStringList &arguments)
{
    if (!arguments.contains(QLatin1String("--verbose")))
        return false;
    QLoggingCategory::setFilterRules(QStringLiteral("velumen.*.debug=true"));
    return true;
}
