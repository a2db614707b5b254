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
    // Compatibility decomposition splits accented letters (and ligatures such as "ﬁ")
    // into base letters and combining marks; dropping the marks leaves the base letters.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            key.append(c);
        }
    }
    return key.toCaseFolded();
}

bool BackgroundFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_needle.isEmpty())
        return true;
    const QString title =
        sourceModel()->index(sourceRow, 0, sourceParent).data(BackgroundListModel::TitleRole).toString();
    return searchKey(title).contains(m_needle);
}
