#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "velumen.app", QtWarningMsg)

bool applyVerboseOption(const QStringList &arguments)
{
    if (!arguments.contains(QLatin1String("--verbose")))
        return false;
    // Every level: a rule for debug alone would leave the information lines, the decisions, off.
    QLoggingCategory::setFilterRules(QStringLiteral("velumen.*=true"));
    return true;
}
