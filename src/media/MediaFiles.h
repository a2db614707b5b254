#pragma once

#include <QString>

/// @brief A movie to read from one file and the file to replace with the result.
///
/// The file forms of the media routines stream from `source` without holding it in memory;
/// `destination` is replaced atomically, and only when the routine succeeds.
struct MediaFiles
{
    QString source;
    QString destination;
};
