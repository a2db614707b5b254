#pragma once

#include <QObject>
#include <QStringList>

/// @brief Shows files in the desktop's file manager, selected, without ever waiting for it.
///
/// Asks org.freedesktop.FileManager1 on the session bus; a desktop without one (or one that
/// does not answer in time) gets the containing folder opened with its default application.
class FileManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Returns at once; `finished` follows. Nothing happens for an empty list.
    void showItems(const QStringList &paths);

Q_SIGNALS:
    /// The request ended: `shown` when the file manager took it, false when the folder of the
    /// first file was opened instead.
    void finished(bool shown);
    /// Neither the file manager nor the folder's default application answered; `sentence`
    /// says where the files are.
    void unanswered(const QString &sentence);
};

/// Shows one file as `FileManager::showItems` does, for callers that keep no file manager.
void showInFileManager(const QString &path);
