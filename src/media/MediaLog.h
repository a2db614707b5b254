#pragma once

#include <QLoggingCategory>

// Warnings by default; debug with --verbose or QT_LOGGING_RULES="velumen.media.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

/// Sends FFmpeg's own log to `velumen.media` at debug level from now on, for the whole process.
void routeFFmpegLog();
