#include "BackgroundListModel.h"

#include "SpendingTexts.h"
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
        return m_idTexts.at(index.row());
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
    case CostRole:
        return m_costs.value(item.id, SpendingTexts::costNotRecorded());
    default:
        return {};
    }
}

QHash<int, QByteArray> BackgroundListModel::roleNames() const
{
    return {
        {IdRole, "itemId"},     {TitleRole, "title"},     {PromptRole, "prompt"},
        {FileRole, "file"},     {MovingRole, "moving"},   {CreatedRole, "created"},
        {LoopedRole, "looped"}, {FileUrlRole, "fileUrl"}, {CostRole, "cost"},
    };
}

void BackgroundListModel::setCosts(QHash<QUuid, QString> costs)
{
    if (costs == m_costs)
        return;
    m_costs = std::move(costs);
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {CostRole});
}

void BackgroundListModel::setRoot(const QString &root)
{
    if (m_root == root)
        return;
    beginResetModel();
    m_root = root;
    endResetModel();
}

QString BackgroundListModel::searchKey(const QString &text)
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

void BackgroundListModel::setItems(const QList<Background> &items)
{
    if (items == m_items)
        return;
    const qsizetype oldCount = m_items.size();
    if (items.size() == oldCount + 1 && std::equal(m_items.cbegin(), m_items.cend(), items.cbegin() + 1)) {
        beginInsertRows({}, 0, 0);
        m_items = items;
        m_keys.prepend(searchKey(items.first().title));
        m_idTexts.prepend(uuidText(items.first().id));
        indexRows();
        endInsertRows();
        return;
    }
    if (items.size() == oldCount - 1) {
        const auto mismatch = std::mismatch(items.cbegin(), items.cend(), m_items.cbegin());
        const auto row = static_cast<int>(mismatch.first - items.cbegin());
        if (std::equal(mismatch.first, items.cend(), m_items.cbegin() + row + 1)) {
            beginRemoveRows({}, row, row);
            m_items = items;
            m_keys.removeAt(row);
            m_idTexts.removeAt(row);
            indexRows();
            endRemoveRows();
            return;
        }
    }
    beginResetModel();
    // Titles already keyed keep their keys: a search keystroke then costs no normalising.
    QHash<QString, QString> known;
    for (qsizetype row = 0; row < m_items.size(); ++row)
        known.insert(m_items.at(row).title, m_keys.at(row));
    m_items = items;
    m_keys.clear();
    m_keys.reserve(items.size());
    m_idTexts.clear();
    m_idTexts.reserve(items.size());
    for (const Background &item : items) {
        const auto found = known.constFind(item.title);
        m_keys.append(found != known.cend() ? *found : searchKey(item.title));
        m_idTexts.append(uuidText(item.id));
    }
    indexRows();
    endResetModel();
}

void BackgroundListModel::indexRows()
{
    m_rows.clear();
    m_rows.reserve(m_idTexts.size());
    for (qsizetype row = 0; row < m_idTexts.size(); ++row)
        m_rows.insert(m_idTexts.at(row), int(row));
}
