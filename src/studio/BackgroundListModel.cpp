#include "BackgroundListModel.h"

#include "Uuid.h"

#include <QUrl>

BackgroundListModel::BackgroundListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int BackgroundListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant BackgroundListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Background &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return uuidText(item.id);
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case PromptRole:
        return item.prompt;
    case FileRole:
        return item.file;
    case MovingRole:
        return item.moving;
    case CreatedRole:
        return item.createdDateTime();
    case LoopedRole:
        return item.looped.value_or(false);
    case FileUrlRole:
        return m_root.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_root + u'/' + item.file);
    default:
        return {};
    }
}

QHash<int, QByteArray> BackgroundListModel::roleNames() const
{
    return {
        {IdRole, "itemId"},     {TitleRole, "title"},     {PromptRole, "prompt"}, {FileRole, "file"},
        {MovingRole, "moving"}, {CreatedRole, "created"}, {LoopedRole, "looped"}, {FileUrlRole, "fileUrl"},
    };
}

void BackgroundListModel::setRoot(const QString &root)
{
    if (m_root == root)
        return;
    beginResetModel();
    m_root = root;
    endResetModel();
}

void BackgroundListModel::setItems(const QList<Background> &items)
{
    if (items == m_items)
        return;
    const qsizetype oldCount = m_items.size();
    if (items.size() == oldCount + 1 && std::equal(m_items.cbegin(), m_items.cend(), items.cbegin() + 1)) {
        beginInsertRows({}, 0, 0);
        m_items = items;
        endInsertRows();
        return;
    }
    if (items.size() == oldCount - 1) {
        const auto mismatch = std::mismatch(items.cbegin(), items.cend(), m_items.cbegin());
        const auto row = static_cast<int>(mismatch.first - items.cbegin());
        if (std::equal(mismatch.first, items.cend(), m_items.cbegin() + row + 1)) {
            beginRemoveRows({}, row, row);
            m_items = items;
            endRemoveRows();
            return;
        }
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}
