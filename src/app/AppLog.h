#pragma once

#include <QLoggingCategory>

/// The shell's messages: warnings by default, debug on request (`velumen.app.debug=true`).
Q_DECLARE_LOGGING_CATEGORY(appLog)
