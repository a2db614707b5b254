#include "BackgroundFilterModel.h"
#include "BackgroundListModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

Background item(const QString &title, const QString &prompt = QStringLiteral("prompt"))
{
    return {QUuid::createUuid(), title, prompt, QStringLiteral("x.png"), false, 1.0, std::nullopt};
}

QStringList titles(const QAbstractItemModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.index(row, 0).data(BackgroundListModel::TitleRole).toString());
    return result;
}

} // namespace

class BackgroundFilterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QStringList>("expected");

        const QStringList all{QStringLiteral("Crème Brûlée Sunset"), QStringLiteral("OCEAN DAWN"),
                              QStringLiteral("Quiet ﬁelds"), QStringLiteral("İstanbul nights"),
                              QStringLiteral("Forest")};
        QTest::newRow("empty") << QString() << false << all;
        QTest::newRow("spaces and line breaks") << QStringLiteral("  \n\t ") << false << all;
        QTest::newRow("accents ignored") << QStringLiteral("creme brulee") << true
                                         << QStringList{QStringLiteral("Crème Brûlée Sunset")};
        QTest::newRow("accents in the search")
            << QStringLiteral("BRÛLÉE") << true << QStringList{QStringLiteral("Crème Brûlée Sunset")};
        QTest::newRow("case ignored") << QStringLiteral("ocean") << true << QStringList{QStringLiteral("OCEAN DAWN")};
        QTest::newRow("surrounding space trimmed")
            << QStringLiteral("  dawn ") << true << QStringList{QStringLiteral("OCEAN DAWN")};
        QTest::newRow("ligature") << QStringLiteral("fields") << true << QStringList{QStringLiteral("Quiet ﬁelds")};
        QTest::newRow("dotted capital I")
            << QStringLiteral("istanbul") << true << QStringList{QStringLiteral("İstanbul nights")};
        QTest::newRow("catalog order kept")
            << QStringLiteral("n") << true
            << QStringList{QStringLiteral("Crème Brûlée Sunset"), QStringLiteral("OCEAN DAWN"),
                           QStringLiteral("İstanbul nights")};
        QTest::newRow("prompt not searched") << QStringLiteral("misty") << true << QStringList{};
    }

    void search()
    {
        QFETCH(QString, search);
        QFETCH(bool, searching);
        QFETCH(QStringList, expected);

        BackgroundListModel source;
        source.setItems({item(QStringLiteral("Crème Brûlée Sunset")), item(QStringLiteral("OCEAN DAWN")),
                         item(QStringLiteral("Quiet ﬁelds")), item(QStringLiteral("İstanbul nights")),
                         item(QStringLiteral("Forest"), QStringLiteral("misty pines"))});
        BackgroundFilterModel filter;
        filter.setSourceModel(&source);
        filter.setSearch(search);
        QCOMPARE(filter.searching(), searching);
        QCOMPARE(titles(filter), expected);
        QCOMPARE(filter.count(), expected.size());
    }

    void countFollowsSearchAndCatalog()
    {
        BackgroundListModel source;
        const QList<Background> items{item(QStringLiteral("Dawn")), item(QStringLiteral("Dusk"))};
        source.setItems(items);
        BackgroundFilterModel filter;
        filter.setSourceModel(&source);
        QSignalSpy counts(&filter, &BackgroundFilterModel::countChanged);

        filter.setSearch(QStringLiteral("dawn"));
        QCOMPARE(filter.count(), 1);
        QVERIFY(!counts.isEmpty());

        counts.clear();
        source.setItems(QList<Background>{item(QStringLiteral("Second dawn"))} + items);
        QCOMPARE(filter.count(), 2);
        QVERIFY(!counts.isEmpty());

        counts.clear();
        source.setItems({});
        QCOMPARE(filter.count(), 0);
        QVERIFY(!counts.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackgroundFilterTest)
#include "tst_backgroundfilter.moc"
