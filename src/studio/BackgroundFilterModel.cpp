#include "BackgroundFilterModel.h"

#include "BackgroundListModel.h"

BackgroundFilterModel::BackgroundFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    connect(this, &QAbstractItemModel::rowsInserted, this, &BackgroundFilterModel::updateCount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &BackgroundFilterModel::updateCount);
    connect(this, &QAbstractItemModel::modelReset, this, &BackgroundFilterModel::updateCount);
    connect(this, &QAbstractItemModel::layoutChanged, this, &BackgroundFilterModel::updateCount);
}

void BackgroundFilterModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    const QString needle = searchKey(search.trimmed());
    if (needle != m_needle) {
        m_needle = needle;
        invalidateRowsFilter();
        updateCount();
    }
    Q_EMIT searchChanged();
}

void BackgroundFilterModel::updateCount()
{
    const int count = rowCount();
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT countChanged();
}

QString BackgroundFilterModel::searchKey(const QString &text)
{
    return BackgroundListModel::searchKey(text);
}

bool BackgroundFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_needle.isEmpty())
        return true;
    // The catalog's own model keeps each title's key; any other model is keyed here.
    if (const auto *items = qobject_cast<const BackgroundListModel *>(sourceModel()))
        return items->searchKeyAt(sourceRow).contains(m_needle);
    const QString title =
        sourceModel()->index(sourceRow, 0, sourceParent).data(BackgroundListModel::TitleRole).toString();
    return searchKey(title).contains(m_needle);
}
