#pragma once

#include <QSortFilterProxyModel>

/// @brief The library items whose titles contain the search text, in catalog order.
///
/// The search ignores case and accents and white space around it; a blank search shows
/// every item. Only titles are searched.
class BackgroundFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit BackgroundFilterModel(QObject *parent = nullptr);

    [[nodiscard]] const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    /// True when the search holds more than white space.
    [[nodiscard]] bool searching() const { return !m_needle.isEmpty(); }
    [[nodiscard]] int count() const { return m_count; }

    /// The form in which titles and the search are compared: without accents, case-folded.
    [[nodiscard]] static QString searchKey(const QString &text);

Q_SIGNALS:
    void searchChanged();
    void countChanged();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void updateCount();

    QString m_search;
    QString m_needle;
    int m_count = 0;
};
