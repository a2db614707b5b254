#include "ServicesLog.h"

Q_LOGGING_CATEGORY(lcServices, "velumen.services", QtWarningMsg)
