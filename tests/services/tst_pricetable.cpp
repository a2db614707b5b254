#include "OpenAIClient.h"
#include "PriceTable.h"
#include "VeoClient.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using PriceTable::Press;
using PriceTable::Row;
using PriceTable::Unit;

namespace {

// Prices chosen so that the sums can be worked out by hand. gpt-image-1 and gemini-omni-1.1-flash
// are cheaper, but neither is the program's first preference, so neither is used.
QList<Row> fixture()
{
    const auto row = [](Unit unit, const char *model, const char *choice, const char *size,
                        std::optional<qint64> microdollars) {
        return Row{unit,
                   QString::fromLatin1(model),
                   QString::fromLatin1(choice),
                   QString::fromLatin1(size),
                   microdollars,
                   QStringLiteral("https://example.test/"),
                   QStringLiteral("2027-01-04")};
    };
    return {
        row(Unit::Image, "gpt-image-2", "low", "1536x864", std::nullopt),
        row(Unit::Image, "gpt-image-2", "medium", "1536x864", 50'000),
        row(Unit::Image, "gpt-image-2", "high", "1536x864", 190'000),
        row(Unit::Image, "gpt-image-2", "medium", "3840x2160", 210'000),
        row(Unit::Image, "gpt-image-2", "high", "3840x2160", std::nullopt),
        row(Unit::Image, "gpt-image-1", "medium", "1536x1024", 1'000),
        row(Unit::VideoSecond, "gemini-omni-1.2-flash", "720p", "", 100'000),
        row(Unit::VideoSecond, "gemini-omni-1.2-flash", "1080p", "", 150'000),
        row(Unit::VideoSecond, "gemini-omni-1.2-flash", "4k", "", 300'000),
        row(Unit::AnimatedPicture, "gemini-omni-1.2-flash", "", "", 3'060),
        row(Unit::VideoSecond, "gemini-omni-1.1-flash", "720p", "", 1'000),
        row(Unit::AnimatedPicture, "gemini-omni-1.1-flash", "", "", 0),
    };
}

QString key(const Row &row)
{
    return QStringLiteral("%1/%2/%3/%4").arg(int(row.unit)).arg(row.model, row.choice, row.size);
}

} // namespace

class PriceTableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void estimates_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<bool>("logoScene");
        QTest::addColumn<QString>("text");

        QTest::newRow("still") << false << "medium"
                               << "8"
                               << "720p" << false << "≈ $0.05 · gpt-image-2 · medium";
        QTest::newRow("dearer still") << false << "high"
                                      << "8"
                                      << "720p" << false << "≈ $0.19 · gpt-image-2 · high";
        QTest::newRow("still without a price") << false << "low"
                                               << "8"
                                               << "720p" << false << "price unknown · gpt-image-2 · low";
        // The logo goes with the image request as input, which is not priced.
        QTest::newRow("logo scene still") << false << "medium"
                                          << "8"
                                          << "720p" << true << "≈ $0.05 · gpt-image-2 · medium";
        QTest::newRow("quality the API does not take") << false << "ultra"
                                                       << "8"
                                                       << "720p" << false << "price unknown · gpt-image-2 · ultra";
        // 8 × $0.10; the hidden quality picker is ignored.
        QTest::newRow("motion") << true << "high"
                                << "8"
                                << "720p" << false << "≈ $0.80 · 8 s 720p video";
        QTest::newRow("short upscaled motion") << true << "medium"
                                               << "4"
                                               << "1080p" << false << "≈ $0.60 · 4 s 1080p video";
        // $0.05 + 8 × $0.10 + $0.00306 = $0.85306.
        QTest::newRow("logo scene motion") << true << "medium"
                                           << "8"
                                           << "720p" << true << "≈ $0.85 · medium still + 8 s 720p video";
        QTest::newRow("logo scene motion, still without a price")
            << true << "low"
            << "8"
            << "720p" << true << "price unknown · low still + 8 s 720p video";
        // A stored length the job does not take.
        QTest::newRow("motion of 5 s") << true << "medium"
                                       << "5"
                                       << "720p" << false << "price unknown · 5 s 720p video";
        QTest::newRow("resolution without a row") << true << "medium"
                                                  << "8"
                                                  << "2160p" << false << "price unknown · 8 s 2160p video";
    }

    void estimates()
    {
        QFETCH(bool, moving);
        QFETCH(QString, quality);
        QFETCH(QString, seconds);
        QFETCH(QString, resolution);
        QFETCH(bool, logoScene);
        QFETCH(QString, text);
        QCOMPARE(PriceTable::estimate(Press{moving, quality, seconds, resolution, logoScene}, fixture()).text(), text);
    }

    // The still size and the 4K resolution are priced by their own rows, for the model asked first.
    void estimatesFollowTheSize_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<bool>("logoScene");
        QTest::addColumn<QString>("stillSize");
        QTest::addColumn<QString>("text");
        QTest::newRow("standard still") << false << "medium"
                                        << "720p" << false << "standard"
                                        << "≈ $0.05 · gpt-image-2 · medium";
        QTest::newRow("4K still") << false << "medium"
                                  << "720p" << false << "4k"
                                  << "≈ $0.21 · gpt-image-2 · medium · 3840 × 2160";
        QTest::newRow("4K still without a price") << false << "high"
                                                  << "720p" << false << "4k"
                                                  << "price unknown · gpt-image-2 · high · 3840 × 2160";
        QTest::newRow("size the client does not know") << false << "medium"
                                                       << "720p" << false << "8k"
                                                       << "price unknown · gpt-image-2 · medium";
        // 8 × $0.30.
        QTest::newRow("4K motion") << true << "medium"
                                   << "4k" << false << "4k"
                                   << "≈ $2.40 · 8 s 4K video";
        // The still a logo scene animates is standard whatever the still size: $0.05 + $2.40 + $0.00306.
        QTest::newRow("4K logo scene motion") << true << "medium"
                                              << "4k" << true << "4k"
                                              << "≈ $2.45 · medium still + 8 s 4K video";
    }

    void estimatesFollowTheSize()
    {
        QFETCH(bool, moving);
        QFETCH(QString, quality);
        QFETCH(QString, resolution);
        QFETCH(bool, logoScene);
        QFETCH(QString, stillSize);
        QFETCH(QString, text);
        QCOMPARE(PriceTable::estimate(Press{moving, quality, QStringLiteral("8"), resolution, logoScene, stillSize},
                                      fixture())
                     .text(),
                 text);
    }

    // A first preference that does not make 4K is refused at the press: no figure, even from a
    // row that names it.
    void fourKOfAModelWithoutItIsUnknown()
    {
        QList<Row> table = fixture();
        table.removeIf([](const Row &row) {
            return row.model == QLatin1String("gpt-image-2") || row.model == QLatin1String("gemini-omni-1.2-flash");
        });
        const auto row = [](Unit unit, const char *model, const char *choice, const char *size) {
            return Row{unit,
                       QString::fromLatin1(model),
                       QString::fromLatin1(choice),
                       QString::fromLatin1(size),
                       1'000,
                       QStringLiteral("https://example.test/"),
                       QStringLiteral("2027-01-04")};
        };
        table.append(row(Unit::Image, "gpt-image-1", "medium", "3840x2160"));
        table.append(row(Unit::VideoSecond, "gemini-omni-1.1-flash", "4k", ""));
        const auto still = PriceTable::estimate(
            Press{false, QStringLiteral("medium"), {}, {}, false, QStringLiteral("4k")}, table);
        QCOMPARE(still.text(), QStringLiteral("price unknown · gpt-image-1 · medium · 3840 × 2160"));
        const auto video = PriceTable::estimate(
            Press{true, QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("4k"), false}, table);
        QCOMPARE(video.text(), QStringLiteral("price unknown · 8 s 4K video"));
        // The same models' standard choices keep their prices.
        QCOMPARE(PriceTable::estimate(
                     Press{true, QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("720p"), false}, table)
                     .text(),
                 QStringLiteral("≈ $0.01 · 8 s 720p video"));
    }

    void priceForAnotherSizeIsNotUsed()
    {
        // The program asks gpt-image-2 for its widescreen size; a price for 1536x1024 is another.
        const QList<Row> table{{Unit::Image, QStringLiteral("gpt-image-2"), QStringLiteral("medium"),
                                QStringLiteral("1536x1024"), 40'000, QStringLiteral("https://example.test/"),
                                QStringLiteral("2027-01-04")}};
        QCOMPARE(PriceTable::estimate(Press{false, QStringLiteral("medium"), {}, {}, false}, table).text(),
                 QStringLiteral("price unknown · gpt-image-2 · medium"));
    }

    void missingPartMakesTheSumUnknown()
    {
        // Known still and video, unknown animated picture: no partial figure.
        QList<Row> table = fixture();
        table.removeIf([](const Row &row) { return row.unit == Unit::AnimatedPicture; });
        const auto estimate = PriceTable::estimate(
            Press{true, QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("720p"), true}, table);
        QVERIFY(!estimate.microdollars);
        QCOMPARE(estimate.description, QStringLiteral("medium still + 8 s 720p video"));
    }

    void dollarsRoundHalfUp_data()
    {
        QTest::addColumn<qint64>("microdollars");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "$0.00";
        QTest::newRow("just under half a cent") << qint64(4'999) << "$0.00";
        QTest::newRow("half a cent") << qint64(5'000) << "$0.01";
        QTest::newRow("dollars") << qint64(12'345'678) << "$12.35";
    }

    void dollarsRoundHalfUp()
    {
        QFETCH(qint64, microdollars);
        QFETCH(QString, text);
        QCOMPARE(PriceTable::dollars(microdollars), text);
    }

    // The table follows the clients: a model they no longer send, a size they no longer ask
    // for or a choice without a row would make the window price something else, or nothing.
    // Costs after the answer, worked out by hand from the table's gpt-image-1-mini prices
    // ($2.00 text in, $2.50 pictures in, $8.00 pictures out a million tokens; $0.015 a medium
    // picture) and the fixture's video prices.
    void costs_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("animates");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<qint64>("microdollars");
        QTest::addColumn<bool>("estimate");

        const QString mini = QStringLiteral("gpt-image-1-mini");
        // 50 × 2 + 1568 × 8.
        QTest::newRow("still from usage") << false << mini << false
                                          << "input_tokens=50 output_tokens=1568 "
                                             "input_tokens_details.text_tokens=50"
                                          << qint64(12'644) << false;
        // 20 × 2 + 323 × 2.5 + 1568 × 8 = 13,391.5, rounded half up once.
        QTest::newRow("still with a reference picture")
            << false << mini << false
            << "input_tokens=343 output_tokens=1568 input_tokens_details.text_tokens=20 "
               "input_tokens_details.image_tokens=323"
            << qint64(13'392) << false;
        QTest::newRow("still without usage") << false << mini << false << "" << qint64(15'000) << true;
        // No price for text out: the per-picture price, as an estimate.
        QTest::newRow("text out has no price")
            << false << mini << false << "input_tokens=50 output_tokens=1600 output_tokens_details.text_tokens=32"
            << qint64(15'000) << true;
        QTest::newRow("usage without output") << false << mini << false << "input_tokens=50" << qint64(15'000) << true;
        QTest::newRow("still without a price")
            << false << "gpt-image-2.5-sunburst" << false << "input_tokens=50 output_tokens=1568" << qint64(-1) << true;
        // 8 × $0.10: billed by the second, so usage makes it exact.
        QTest::newRow("video with usage")
            << true << "gemini-omni-1.2-flash" << false << "total_output_tokens=8000" << qint64(800'000) << false;
        QTest::newRow("video without usage")
            << true << "gemini-omni-1.2-flash" << false << "" << qint64(800'000) << true;
        // The animated picture at the fixture's $0.00306, for want of a token price.
        QTest::newRow("animated picture") << true << "gemini-omni-1.2-flash" << true
                                          << "input_tokens_by_modality.image=258" << qint64(803'060) << true;
        QTest::newRow("video without a price") << true << "gemini-omni-1.1-flash" << false << "" << qint64(-1) << true;
    }

    void costs()
    {
        QFETCH(bool, video);
        QFETCH(QString, model);
        QFETCH(bool, animates);
        QFETCH(QString, usage);
        QFETCH(qint64, microdollars);
        QFETCH(bool, estimate);

        SpendingEntry entry;
        entry.model = model;
        if (video) {
            entry.seconds = QStringLiteral("8");
            entry.resolution = QStringLiteral("720p");
            entry.animatesPicture = animates;
        } else {
            entry.quality = QStringLiteral("medium");
            entry.size = QStringLiteral("1536x1024");
        }
        if (!usage.isEmpty()) {
            QList<TokenCount> counts;
            for (const QString &pair : usage.split(u' ')) {
                const QStringList parts = pair.split(u'=');
                counts.append({parts.at(0), parts.at(1).toLongLong()});
            }
            entry.usage = counts;
        }
        QList<Row> table = fixture();
        table.removeIf([](const Row &row) { return row.unit == Unit::Image; });
        for (const Row &row : PriceTable::rows()) {
            if (row.model == QLatin1String("gpt-image-1-mini"))
                table.append(row);
        }
        table.append(Row{Unit::VideoSecond,
                         QStringLiteral("gemini-omni-1.1-flash"),
                         QStringLiteral("1080p"),
                         {},
                         std::nullopt,
                         {},
                         {}});
        table.removeIf([](const Row &row) {
            return row.model == QLatin1String("gemini-omni-1.1-flash") && row.choice == QLatin1String("720p");
        });
        const PriceTable::Cost cost = PriceTable::cost(entry, table);
        QCOMPARE(cost.microdollars, microdollars < 0 ? std::nullopt : std::optional(microdollars));
        QCOMPARE(cost.estimate, estimate);
    }

    // The ledger's entry names the size and the resolution sent; each is costed at its own row.
    void fourKEntriesAreCostedAtTheirRows()
    {
        const QList<Row> table = fixture();
        SpendingEntry still;
        still.model = QStringLiteral("gpt-image-2");
        still.quality = QStringLiteral("medium");
        still.size = QStringLiteral("3840x2160");
        QCOMPARE(PriceTable::cost(still, table).microdollars, std::optional<qint64>(210'000));
        still.size = QStringLiteral("1536x864");
        QCOMPARE(PriceTable::cost(still, table).microdollars, std::optional<qint64>(50'000));
        SpendingEntry video;
        video.model = QStringLiteral("gemini-omni-1.2-flash");
        video.seconds = QStringLiteral("8");
        video.resolution = QStringLiteral("4k");
        QCOMPARE(PriceTable::cost(video, table).microdollars, std::optional<qint64>(2'400'000));
    }

    void tableCoversWhatTheClientsSend()
    {
        QSet<QString> keys;
        QSet<QString> stills;
        QSet<QString> videos;
        for (const Row &row : PriceTable::rows()) {
            QVERIFY2(!keys.contains(key(row)), qPrintable(key(row)));
            keys.insert(key(row));
            if (row.unit == Unit::Image)
                stills.insert(row.model);
            else if (row.unit == Unit::VideoSecond || row.unit == Unit::AnimatedPicture)
                videos.insert(row.model);
            else
                QVERIFY2(stills.contains(row.model) || videos.contains(row.model), qPrintable(key(row)));
        }
        for (const QString &model : std::as_const(stills)) {
            QCOMPARE(OpenAIClient::imageModel({model}), model);
            for (const QString &quality : OpenAIClient::qualities()) {
                for (const QString &size : OpenAIClient::stillSizes(model)) {
                    const Row probe{Unit::Image, model, quality, OpenAIClient::imageSize(model, size), {}, {}, {}};
                    QVERIFY2(keys.contains(key(probe)), qPrintable(key(probe)));
                }
            }
        }
        for (const QString &model : std::as_const(videos)) {
            QCOMPARE(VeoClient::chooseModel({QStringLiteral("models/") + model}), model);
            for (const QString &resolution : VeoClient::resolutions(model)) {
                const Row probe{Unit::VideoSecond, model, resolution, {}, {}, {}, {}};
                QVERIFY2(keys.contains(key(probe)), qPrintable(key(probe)));
            }
            QVERIFY2(keys.contains(key(Row{Unit::AnimatedPicture, model, {}, {}, {}, {}, {}})), qPrintable(model));
        }
    }

    void everyRowNamesItsPageAndDay()
    {
        // A price comes from the provider's own pages, never a reseller's.
        const QRegularExpression providerPage(
            QStringLiteral("^https://(developers\\.openai\\.com|ai\\.google\\.dev|cloud\\.google\\.com)/"));
        const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        for (const Row &row : PriceTable::rows()) {
            QVERIFY2(providerPage.match(row.source).hasMatch(), qPrintable(key(row)));
            QVERIFY2(day.match(row.read).hasMatch(), qPrintable(key(row)));
        }
    }
};

QTEST_GUILESS_MAIN(PriceTableTest)
#include "tst_pricetable.moc"
