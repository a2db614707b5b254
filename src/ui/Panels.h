#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// @brief What the file panels show and where they start.
///
/// Open panels start in the folder the user last chose a file from with the same panel
/// (kept in the settings), else in the user's Pictures folder (Videos for movies), else home.
class Panels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Name filters of the import panel: pictures and movies together, then each kind alone.
    Q_PROPERTY(QStringList importFilters READ importFilters CONSTANT)
    /// The index of the movies-only filter in `importFilters`.
    Q_PROPERTY(int importMovieFilter READ importMovieFilter CONSTANT)
    Q_PROPERTY(QStringList logoFilters READ logoFilters CONSTANT)
    Q_PROPERTY(QStringList pngFilters READ pngFilters CONSTANT)
    Q_PROPERTY(QStringList movieFilters READ movieFilters CONSTANT)

public:
    using QObject::QObject;

    /// A name filter matching each of `extensions` in any mix of cases: "*.[pP][nN][gG]".
    [[nodiscard]] static QString anyCase(const QString &label, const QStringList &extensions);
    [[nodiscard]] static QStringList importFilters();
    [[nodiscard]] static int importMovieFilter();
    [[nodiscard]] static QStringList logoFilters();
    [[nodiscard]] static QStringList pngFilters();
    [[nodiscard]] static QStringList movieFilters();

    /// `fileName` in the user's Pictures folder, or Videos for `movies` (home, when there is
    /// none), to propose in a save panel.
    [[nodiscard]] Q_INVOKABLE static QUrl saveLocation(const QString &fileName, bool movies = false);
    /// The folder `saveLocation` proposes, for a panel that chooses a folder.
    [[nodiscard]] Q_INVOKABLE static QUrl saveFolder(bool movies = false);
    /// Where the open panel named `panel` starts; `movies` prefers the Videos folder when
    /// nothing was chosen with it yet.
    [[nodiscard]] Q_INVOKABLE static QUrl openFolder(const QString &panel, bool movies = false);
    /// Notes the folder of `chosen` as the place the panel `panel` opens next time.
    Q_INVOKABLE static void remember(const QString &panel, const QUrl &chosen);
};
