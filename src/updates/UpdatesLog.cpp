#include "UpdatesLog.h"

Q_LOGGING_CATEGORY(lcUpdates, "velumen.updates", QtWarningMsg)
