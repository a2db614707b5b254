#pragma once

#include <QLoggingCategory>

// Warnings by default; decisions (info) and debug with --verbose or QT_LOGGING_RULES="velumen.updates=true".
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)
