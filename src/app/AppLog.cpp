#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "velumen.app", QtWarningMsg)
