#include "LibraryLog.h"

Q_LOGGING_CATEGORY(lcLibrary, "velumen.library", QtWarningMsg)
