#pragma once

#include <QLoggingCategory>

// Warnings by default; decisions (info) and debug with --verbose or QT_LOGGING_RULES="velumen.studio=true".
Q_DECLARE_LOGGING_CATEGORY(lcStudio)
