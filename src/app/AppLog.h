#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Warnings by default; decisions (info) and debug with --verbose or QT_LOGGING_RULES="velumen.app=true".
Q_DECLARE_LOGGING_CATEGORY(lcApp)

/// With "--verbose" among the arguments, turns on info and debug output of every velumen category (rules
/// in QT_LOGGING_RULES still have the last word). Returns whether it did.
bool applyVerboseOption(const QStringList &arguments);
