#pragma once

#include <QList>
#include <QString>
#include <QUrl>

/// @brief The files a drag out of the library offers: each item's file under its title.
///
/// A library file is named by a code; what a file manager or a presentation program receives
/// should be named as the user knows it. Each drag gets a fresh folder under `cacheRoot` with
/// one link per item (a hard link, so that a program that resolves links still sees the
/// title; a symbolic link where the cache is on another file system), named as an export would
/// be and numbered when two titles are alike. Earlier drags' folders are removed: removing a
/// link never touches the library's file.
class DragOut
{
public:
    struct Entry
    {
        /// The library file.
        QString path;
        /// The name it is offered under, as `Background::exportFilename` makes it.
        QString name;
    };

    /// `$XDG_CACHE_HOME/Velumen/drag`.
    [[nodiscard]] static QString defaultRoot();
    /// The links for `entries`, in their order; an entry whose file cannot be linked is
    /// offered as the library file itself rather than left out.
    [[nodiscard]] static QList<QUrl> prepare(const QList<Entry> &entries, const QString &cacheRoot = defaultRoot());
};
