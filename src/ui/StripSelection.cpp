#include "StripSelection.h"

#include "BackgroundListModel.h"

#include <QSortFilterProxyModel>

#include <algorithm>
#include <cstdlib>
#include <utility>

void StripSelection::setModel(QAbstractItemModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        // What is shown changes with the search and the catalog; so do the visible marks. A
        // search hides and shows rows in as many runs as its matches are scattered, and each
        // announcement has the bindings on `visibleMarks` read every row again: only runs that
        // hold a mark change the visible marks, so only those are announced.
        connect(m_model, &QAbstractItemModel::modelReset, this, &StripSelection::marksChanged);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, &StripSelection::marksChanged);
        connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &parent, int first, int last) {
                    if (holdsMark(parent, first, last))
                        Q_EMIT marksChanged();
                });
        connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &parent, int first, int last) {
                    m_removingMark = holdsMark(parent, first, last);
                });
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (std::exchange(m_removingMark, false))
                Q_EMIT marksChanged();
        });
    }
    Q_EMIT modelChanged();
    Q_EMIT marksChanged();
}

void StripSelection::setCurrent(const QString &current)
{
    if (m_current == current)
        return;
    m_current = current;
    // A selection made elsewhere (an import, a deletion) starts the marks afresh.
    if (!m_marks.contains(current)) {
        m_anchor = current;
        setMarks(current.isEmpty() ? QStringList() : QStringList{current});
    }
    Q_EMIT currentChanged();
}

QStringList StripSelection::shownIds() const
{
    QStringList ids;
    if (!m_model)
        return ids;
    const int role = m_model->roleNames().key("itemId", -1);
    for (int row = 0; row < m_model->rowCount(); ++row)
        ids.append(m_model->data(m_model->index(row, 0), role).toString());
    return ids;
}

bool StripSelection::holdsMark(const QModelIndex &parent, int first, int last) const
{
    if (m_marks.isEmpty())
        return false;
    const int role = m_model->roleNames().key("itemId", -1);
    for (int row = first; row <= last; ++row) {
        if (m_markSet.contains(m_model->data(m_model->index(row, 0, parent), role).toString()))
            return true;
    }
    return false;
}

QStringList StripSelection::visibleMarks() const
{
    // Over the catalog's own model the few marks are looked up, not every shown row read.
    const auto *filter = qobject_cast<const QSortFilterProxyModel *>(m_model.data());
    const auto *items = filter ? qobject_cast<const BackgroundListModel *>(filter->sourceModel()) : nullptr;
    if (items) {
        QList<std::pair<int, QString>> found;
        for (const QString &mark : m_marks) {
            const int source = items->rowOf(mark);
            const QModelIndex shown = source < 0 ? QModelIndex() : filter->mapFromSource(items->index(source));
            if (shown.isValid())
                found.append({shown.row(), mark});
        }
        std::sort(found.begin(), found.end());
        QStringList ids;
        ids.reserve(found.size());
        for (const auto &[row, id] : found)
            ids.append(id);
        return ids;
    }
    QStringList shown = shownIds();
    shown.removeIf([this](const QString &id) { return !m_markSet.contains(id); });
    return shown;
}

QStringList StripSelection::runTo(const QString &id) const
{
    const QStringList shown = shownIds();
    const qsizetype end = shown.indexOf(id);
    qsizetype start = shown.indexOf(m_anchor);
    if (end < 0)
        return {};
    if (start < 0)
        start = end;
    return shown.mid(std::min(start, end), std::abs(end - start) + 1);
}

void StripSelection::setMarks(QStringList marks)
{
    if (m_marks == marks)
        return;
    m_marks = std::move(marks);
    m_markSet = QSet<QString>(m_marks.cbegin(), m_marks.cend());
    Q_EMIT marksChanged();
}

QString StripSelection::click(const QString &id, int modifiers)
{
    const auto held = Qt::KeyboardModifiers(modifiers);
    if (held.testFlag(Qt::ShiftModifier)) {
        QStringList run = runTo(id);
        if (run.isEmpty())
            return {};
        if (held.testFlag(Qt::ControlModifier)) {
            for (const QString &marked : std::as_const(m_marks)) {
                if (!run.contains(marked))
                    run.append(marked);
            }
        }
        setMarks(run);
        return id;
    }
    if (held.testFlag(Qt::ControlModifier)) {
        QStringList marks = m_marks;
        if (!marks.contains(id)) {
            marks.append(id);
            m_anchor = id;
            setMarks(marks);
            return id;
        }
        // The last mark stays: something is always selected.
        if (marks.size() == 1)
            return {};
        marks.removeAll(id);
        setMarks(marks);
        return id == m_current ? marks.last() : QString();
    }
    m_anchor = id;
    setMarks({id});
    return id;
}

QString StripSelection::contextClick(const QString &id)
{
    if (m_marks.contains(id))
        return {};
    return click(id, Qt::NoModifier);
}

int StripSelection::rowOf(const QString &id) const
{
    return int(shownIds().indexOf(id));
}

QStringList StripSelection::targetsOf(const QString &id) const
{
    const QStringList shown = visibleMarks();
    return shown.size() > 1 && shown.contains(id) ? shown : QStringList{id};
}

QString StripSelection::titleOf(const QString &id) const
{
    const int row = rowOf(id);
    if (row < 0)
        return {};
    return m_model->data(m_model->index(row, 0), m_model->roleNames().key("title", -1)).toString();
}

QString StripSelection::step(int delta, bool extend)
{
    const QStringList shown = shownIds();
    if (shown.isEmpty())
        return {};
    const qsizetype at = shown.indexOf(m_current);
    const qsizetype next = at < 0 ? 0 : std::clamp<qsizetype>(at + delta, 0, shown.size() - 1);
    if (next == at)
        return {};
    return click(shown.at(next), extend ? int(Qt::ShiftModifier) : int(Qt::NoModifier));
}

QString StripSelection::edge(bool last, bool extend)
{
    const QStringList shown = shownIds();
    if (shown.isEmpty())
        return {};
    const QString &target = last ? shown.last() : shown.first();
    if (target == m_current && !extend && m_marks.size() == 1)
        return {};
    return click(target, extend ? int(Qt::ShiftModifier) : int(Qt::NoModifier));
}

QString StripSelection::selectAll()
{
    const QStringList shown = shownIds();
    if (shown.isEmpty())
        return {};
    const bool currentShown = shown.contains(m_current);
    if (!currentShown)
        m_anchor = shown.first();
    setMarks(shown);
    return currentShown ? QString() : shown.first();
}
