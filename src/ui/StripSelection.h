#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

/// @brief Which tiles of the library strip are marked, as a file manager marks files.
///
/// A click marks one item, Ctrl+click adds or takes away one, Shift+click marks the run from
/// the last clicked item, and the arrow keys walk the strip. It works on the items the strip
/// shows (`model`, in their order); `current` is the studio's selection, the one previewed,
/// and is always among the marks. What Delete and Export act on is `visibleMarks`, so that
/// an item hidden by the search is never touched. The functions return the item to select
/// next, or an empty text to leave the selection alone.
class StripSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The shown items, with an "itemId" role.
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(QStringList marks READ marks NOTIFY marksChanged)
    /// The marks the strip shows, in its order.
    Q_PROPERTY(QStringList visibleMarks READ visibleMarks NOTIFY marksChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);
    [[nodiscard]] const QString &current() const { return m_current; }
    void setCurrent(const QString &current);
    [[nodiscard]] const QStringList &marks() const { return m_marks; }
    [[nodiscard]] QStringList visibleMarks() const;

    /// A click with the keyboard `modifiers` (Qt::KeyboardModifiers) on the item `id`.
    Q_INVOKABLE QString click(const QString &id, int modifiers);
    /// A right-click: an item outside the marks becomes the only one; one inside keeps them all.
    Q_INVOKABLE QString contextClick(const QString &id);
    /// An arrow key: `delta` items along the strip, extending the run when `extend`.
    Q_INVOKABLE QString step(int delta, bool extend);
    /// Home or End: the first or last shown item, extending the run when `extend`.
    Q_INVOKABLE QString edge(bool last, bool extend);
    /// Marks every shown item; the current one stays, or the first becomes current.
    Q_INVOKABLE QString selectAll();
    /// The row at which the strip shows `id`, or -1.
    Q_INVOKABLE int rowOf(const QString &id) const;
    /// What a tile's menu acts on: every shown mark when `id` is one of several, else `id` alone.
    Q_INVOKABLE [[nodiscard]] QStringList targetsOf(const QString &id) const;
    /// The title of the shown item `id`, for a confirmation that names it.
    Q_INVOKABLE QString titleOf(const QString &id) const;

Q_SIGNALS:
    void modelChanged();
    void currentChanged();
    void marksChanged();

private:
    [[nodiscard]] QStringList shownIds() const;
    [[nodiscard]] QStringList runTo(const QString &id) const;
    void setMarks(QStringList marks);
    // Whether the model's rows `first` to `last` under `parent` show a marked item.
    [[nodiscard]] bool holdsMark(const QModelIndex &parent, int first, int last) const;

    QPointer<QAbstractItemModel> m_model;
    QString m_current;
    QString m_anchor;
    QStringList m_marks;
    // The marks again, to look rows up in.
    QSet<QString> m_markSet;
    // The rows being removed hold a mark.
    bool m_removingMark = false;
};
