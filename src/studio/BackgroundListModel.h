#pragma once

#include "Records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>

/// @brief The catalog's items for the views, newest first.
class BackgroundListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        PromptRole,
        FileRole,
        MovingRole,
        CreatedRole,
        LoopedRole,
        FileUrlRole,
        /// What the paid request that made it cost, or "cost not recorded".
        CostRole,
    };
    Q_ENUM(Role)

    explicit BackgroundListModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// Folder whose files the `FileUrlRole` points into.
    void setRoot(const QString &root);
    /// Replaces the items, telling views about a front insertion or a single removal
    /// precisely so that they keep their scroll position.
    void setItems(const QList<Background> &items);
    /// Each item's cost text by its id; an item without one reads "cost not recorded".
    void setCosts(QHash<QUuid, QString> costs);

    /// The form in which titles and a search are compared: without accents, case-folded.
    [[nodiscard]] static QString searchKey(const QString &text);
    /// The row of the item whose id reads `idText`, or -1.
    [[nodiscard]] int rowOf(const QString &idText) const { return m_rows.value(idText, -1); }
    /// The title of the item at `row` in that form, worked out once per title.
    [[nodiscard]] const QString &searchKeyAt(int row) const { return m_keys.at(row); }

private:
    void indexRows();

    QList<Background> m_items;
    QList<QString> m_keys;
    /// Each item's id as text, worked out once: views ask for it row by row.
    QList<QString> m_idTexts;
    QHash<QString, int> m_rows;
    QString m_root;
    QHash<QUuid, QString> m_costs;
};
