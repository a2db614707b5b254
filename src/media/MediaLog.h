#pragma once

#include <QLoggingCategory>

// Warnings by default; decisions (info) and debug with --verbose or QT_LOGGING_RULES="velumen.media=true".
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

/// Sends FFmpeg's own log to `velumen.media` at debug level from now on, for the whole process.
void routeFFmpegLog();
