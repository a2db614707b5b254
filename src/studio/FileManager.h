#pragma once

#include <QString>

/// Asks the desktop's file manager to show `path` with the file selected
/// (org.freedesktop.FileManager1); without one, opens the containing folder. Returns at once.
void showInFileManager(const QString &path);
