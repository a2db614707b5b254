#include "AppLog.h"

Q_LOGGING_CATEGORY(appLog, "velumen.app", QtWarningMsg)
