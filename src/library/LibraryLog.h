#pragma once

#include <QLoggingCategory>

// Warnings by default; debug with --verbose or QT_LOGGING_RULES="velumen.library.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
