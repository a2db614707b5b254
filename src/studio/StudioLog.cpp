#include "StudioLog.h"

Q_LOGGING_CATEGORY(lcStudio, "velumen.studio", QtWarningMsg)
