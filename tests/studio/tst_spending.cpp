// What paid requests cost: the ledger the library keeps of them, through failures and kills,
// the CSV for the treasurer, and the monthly limit that asks before a press.
#include "BackgroundListModel.h"
#include "FakeEndpoints.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "JobSupport.h"
#include "KeyStore.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "Spending.h"
#include "SpendingLedger.h"
#include "Studio.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };
const QString mini = QStringLiteral("gpt-image-1-mini");
const QString generations = QStringLiteral("/v1/images/generations");

SpendingLedger ledgerOf(const QString &root)
{
    return SpendingFile::load(QDir(root).filePath(QStringLiteral("spending.json")));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The table's gpt-image-1-mini rows alone, so that the estimate is for the model the fake has.
QList<PriceTable::Row> miniPrices()
{
    QList<PriceTable::Row> rows = PriceTable::rows();
    rows.removeIf([](const PriceTable::Row &row) { return row.model != mini; });
    return rows;
}

SpendingEntry pastEntry(const QString &provider, std::optional<qint64> cost, SpendingEntry::State state)
{
    SpendingEntry entry;
    entry.id = QUuid::createUuid();
    entry.time = referenceSecondsNow() - 60;
    entry.provider = provider;
    entry.model = provider == QLatin1String("openai") ? mini : QStringLiteral("gemini-omni-1.2-flash");
    if (provider == QLatin1String("openai")) {
        entry.quality = QStringLiteral("high");
        entry.size = QStringLiteral("1536x1024");
    } else {
        entry.seconds = QStringLiteral("8");
        entry.resolution = QStringLiteral("720p");
    }
    entry.state = state;
    entry.cost = cost;
    return entry;
}

// The lines of a CSV file, without its byte order mark.
QStringList csvLines(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {};
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class SpendingTest : public QObject
{
    Q_OBJECT

    FakeProviderServer m_server;
    MemoryKeyStoreBackend m_keys;

    std::unique_ptr<Studio> makeStudio(const QString &root)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        studio->setEndpoints(fakeEndpoints(m_server));
        return studio;
    }

    static void generateStill(Studio &studio, const QString &scene)
    {
        studio.generate(scene, QStringLiteral("Soft clouds"), false, QStringLiteral("medium"), QStringLiteral("8"),
                        QStringLiteral("720p"), true);
    }

    static void waitForIdle(const Studio &studio)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!studio.busy() && !studio.generating(), 20000);
    }

    // An image answer with the counts given, as OpenAI documents `usage`.
    void answerWithUsage(qint64 text, qint64 output)
    {
        const QJsonObject usage{
            {QStringLiteral("input_tokens"), text},
            {QStringLiteral("output_tokens"), output},
            {QStringLiteral("total_tokens"), text + output},
            {QStringLiteral("input_tokens_details"),
             QJsonObject{{QStringLiteral("text_tokens"), text}, {QStringLiteral("image_tokens"), 0}}},
        };
        m_server.route("POST", generations,
                       FakeResponse::text(FakeOpenAI::imageBody(FakeOpenAI::picture(QSize(1536, 1024)), usage), 200,
                                          "application/json"));
    }

    [[nodiscard]] QProcessEnvironment providerEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELUMEN_OPENAI_URL"), m_server.url().toString());
        environment.insert(QStringLiteral("VELUMEN_CA_FILE"), m_server.caFile());
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        m_server.start();
    }

    void init()
    {
        m_server.clearRequests();
        FakeOpenAI::install(m_server, {mini});
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, m_keys);
        QSettings().remove(QStringLiteral("spending"));
    }

    // 50 text tokens at $2.00 and 1,568 picture tokens at $8.00 a million: $0.012644.
    void usageFromAnAnswerIsRecordedAndCosted()
    {
        QTemporaryDir dir;
        answerWithUsage(50, 1568);
        auto studio = makeStudio(dir.path());
        generateStill(*studio, QStringLiteral("Hills"));
        waitForIdle(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));

        const SpendingLedger ledger = ledgerOf(dir.path());
        QCOMPARE(ledger.entries.size(), 1);
        const SpendingEntry &entry = ledger.entries.first();
        QCOMPARE(entry.provider, QStringLiteral("openai"));
        QCOMPARE(entry.model, mini);
        QCOMPARE(entry.quality, QStringLiteral("medium"));
        QCOMPARE(entry.size, QStringLiteral("1536x1024"));
        QCOMPARE(entry.state, SpendingEntry::State::Answered);
        // The model list's answer was the first.
        QCOMPARE(entry.requestId, std::optional(QStringLiteral("req_fake_2")));
        QCOMPARE(entry.tokens(), std::optional<qint64>(1618));
        QCOMPARE(entry.cost, std::optional<qint64>(12'644));
        QVERIFY(!entry.estimate);
        QVERIFY(std::abs(entry.time - referenceSecondsNow()) < 60);

        // The item links to it, in the file and in the views.
        const Catalog saved = Library(dir.path()).load();
        QCOMPARE(saved.backgrounds.size(), 1);
        QCOMPARE(saved.backgrounds.first().spending, std::optional(entry.id));
        QCOMPARE(entry.file, std::optional(saved.backgrounds.first().file));
        QCOMPARE(studio->backgrounds()->index(0).data(BackgroundListModel::CostRole).toString(),
                 QStringLiteral("$0.01"));
        QCOMPARE(studio->selectedItem().value(QStringLiteral("cost")).toString(), QStringLiteral("$0.01"));
        QCOMPARE(studio->spending()->allTimeTotal(), QStringLiteral("$0.01"));
    }

    void anAnswerWithoutUsageIsAnEstimate()
    {
        QTemporaryDir dir;
        m_server.route(
            "POST", generations,
            FakeResponse::text(FakeOpenAI::imageBody(FakeOpenAI::picture(QSize(1536, 1024))), 200, "application/json"));
        auto studio = makeStudio(dir.path());
        generateStill(*studio, QStringLiteral("Hills"));
        waitForIdle(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));

        const SpendingEntry entry = ledgerOf(dir.path()).entries.value(0);
        QCOMPARE(entry.state, SpendingEntry::State::Answered);
        QVERIFY(!entry.usage);
        // The table's price for one medium picture of that size.
        QCOMPARE(entry.cost, std::optional<qint64>(15'000));
        QVERIFY(entry.estimate);
        QCOMPARE(studio->backgrounds()->index(0).data(BackgroundListModel::CostRole).toString(),
                 QStringLiteral("≈ $0.02 (estimate)"));
    }

    // Old catalogs, and items no paid request made, say so.
    void itemsWithoutAnEntryReadCostNotRecorded()
    {
        QTemporaryDir dir;
        QFile catalog(dir.filePath(QStringLiteral("library.json")));
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(dir.filePath(QStringLiteral("3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77.png"))));
        QVERIFY(catalog.open(QIODevice::WriteOnly));
        catalog.write(R"({"backgrounds":[{"id":"3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77","title":"Old","prompt":"p",)"
                      R"("file":"3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77.png","moving":false,"created":788918400}]})");
        catalog.close();
        auto studio = makeStudio(dir.path());
        QCOMPARE(studio->itemCount(), 1);
        QCOMPARE(studio->backgrounds()->index(0).data(BackgroundListModel::CostRole).toString(),
                 QStringLiteral("cost not recorded"));
        QCOMPARE(studio->spending()->allTimeTotal(), QStringLiteral("$0.00"));
    }

    void theLimitAsksFirst_data()
    {
        QTest::addColumn<bool>("limited");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<qint64>("spent");
        QTest::addColumn<QString>("question");

        // $20.00 answered and $1.285 of a video job still in flight, then $0.015 for the still.
        QTest::newRow("over the limit") << true << true << qint64(20'000'000)
                                        << "This would bring this month's spending to $21.30, over your $20.00 limit.";
        QTest::newRow("within the limit") << true << true << qint64(18'000'000) << "";
        QTest::newRow("no limit") << false << true << qint64(20'000'000) << "";
        // The first model the program prefers has no known price.
        QTest::newRow("price unknown")
            << true << false << qint64(0)
            << "The price of this request is unknown, so it may bring this month's spending ($1.29 so far) over your "
               "$20.00 limit.";
    }

    void theLimitAsksFirst()
    {
        QFETCH(bool, limited);
        QFETCH(bool, priced);
        QFETCH(qint64, spent);
        QFETCH(QString, question);
        QTemporaryDir dir;
        SpendingLedger earlier;
        if (spent > 0)
            earlier.entries.append(pastEntry(QStringLiteral("openai"), spent, SpendingEntry::State::Answered));
        earlier.entries.append(pastEntry(QStringLiteral("google"), 1'285'000, SpendingEntry::State::Accepted));
        // Last month's spending does not count.
        SpendingEntry lastMonth = pastEntry(QStringLiteral("openai"), 50'000'000, SpendingEntry::State::Answered);
        lastMonth.time = referenceSeconds(Spending::monthStart(QDateTime::currentDateTime()).addSecs(-3600));
        earlier.entries.append(lastMonth);
        SpendingFile::save(dir.filePath(QStringLiteral("spending.json")), earlier);

        auto studio = makeStudio(dir.path());
        if (priced)
            studio->store()->setPrices(miniPrices());
        Spending *spending = studio->spending();
        QVERIFY(!spending->limitEnabled());
        spending->setLimitDollars(20);
        spending->setLimitEnabled(limited);
        QSignalSpy asked(spending, &Spending::questionChanged);

        generateStill(*studio, QStringLiteral("Hills"));
        QCOMPARE(spending->question(), question);
        if (question.isEmpty()) {
            waitForIdle(*studio);
            QCOMPARE(m_server.requests(generations).size(), 1);
            QCOMPARE(asked.size(), 0);
            return;
        }
        // Cancel sends nothing, not even the free model list, and records nothing.
        QTest::qWait(200);
        QVERIFY(!studio->generating());
        spending->answer(false);
        QCOMPARE(spending->question(), QString());
        QTest::qWait(200);
        QCOMPARE(m_server.requests().size(), 0);
        QCOMPARE(ledgerOf(dir.path()).entries.size(), earlier.entries.size());
        QVERIFY(!studio->generating());

        // Asked again, the user agrees: the one press is sent once.
        generateStill(*studio, QStringLiteral("Hills"));
        QCOMPARE(spending->question(), question);
        spending->answer(true);
        waitForIdle(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(m_server.requests(generations).size(), 1);
        QCOMPARE(ledgerOf(dir.path()).entries.size(), earlier.entries.size() + 1);
    }

    // The treasurer's CSV: every paid request, the failed one too, with its item's title.
    void csvHasTheColumnsAndRows()
    {
        QTemporaryDir dir;
        answerWithUsage(50, 1568);
        auto studio = makeStudio(dir.path());
        generateStill(*studio, QStringLiteral("Hills, \"golden\""));
        waitForIdle(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        m_server.route("POST", generations, FakeResponse::error(500, QStringLiteral("The server had an error.")));
        generateStill(*studio, QStringLiteral("Storm"));
        waitForIdle(*studio);
        QVERIFY(studio->error());

        QSignalSpy exported(studio->spending(), &Spending::exported);
        const QString path = dir.filePath(QStringLiteral("out/spending.csv"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
        studio->spending()->exportCsv(QUrl::fromLocalFile(path));
        QVERIFY(studio->spending()->exporting());
        QVERIFY(exported.wait(10000));
        QCOMPARE(exported.first().first().toString(), path);

        const QStringList lines = csvLines(readFile(path));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0),
                 QStringLiteral("date,provider,model,choices,tokens,cost,item title,status,cost from,request id"));
        const SpendingLedger ledger = ledgerOf(dir.path());
        QCOMPARE(ledger.entries.size(), 2);
        const QString date = ledger.entries.at(0).time > 0
            ? Background{{}, {}, {}, {}, false, ledger.entries.at(0).time, std::nullopt}
                  .createdDateTime()
                  .toLocalTime()
                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : QString();
        QCOMPARE(lines.at(1),
                 date
                     + QStringLiteral(",OpenAI,gpt-image-1-mini,medium 1536x1024,1618,0.0126,"
                                      "\"Hills, \"\"golden\"\"\",answered,usage,req_fake_2"));
        // The failed request: no item, no usage, the estimate for what was asked.
        QVERIFY2(lines.at(2).endsWith(
                     QStringLiteral(",OpenAI,gpt-image-1-mini,medium 1536x1024,,0.0150,,failed,estimate,req_fake_4")),
                 qPrintable(lines.at(2)));
    }

    void csvFieldsAreQuotedAndNeverFormulas()
    {
        SpendingLedger ledger;
        SpendingEntry entry = pastEntry(QStringLiteral("google"), std::nullopt, SpendingEntry::State::Cancelled);
        entry.requestId = QStringLiteral("interactions/abc");
        ledger.entries.append(entry);
        Catalog catalog;
        PendingVideo job{QStringLiteral("interactions/abc"), QStringLiteral("=HYPERLINK(\"x\")\nline"), {}, {}, {}, {}};
        job.spending = entry.id;
        catalog.pending.append(job);
        const QStringList lines = csvLines(Spending::csv(ledger, catalog));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(1).endsWith(
                     QStringLiteral(",Google,gemini-omni-1.2-flash,8 s 720p video,,,\"'=HYPERLINK(\"\"x\"\")\nline\","
                                    "cancelled after it was sent,price unknown,interactions/abc")),
                 qPrintable(lines.at(1)));
    }

    // Killed right after the paid answer, at each moment that matters: at the next start the
    // ledger holds the request once, with what the answer said, and every item it made links to it.
    void aKillRightAfterAPaidAnswerLosesNothing_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("itemKept");
        QTest::newRow("answer recorded") << "answered" << false;
        QTest::newRow("picture stored, not yet in the catalog") << "stored" << true;
        QTest::newRow("item added") << "added" << true;
    }

    void aKillRightAfterAPaidAnswerLosesNothing()
    {
        QFETCH(QString, moment);
        QFETCH(bool, itemKept);
        QTemporaryDir dir;
        answerWithUsage(50, 1568);
        QProcess child;
        child.setProcessEnvironment(providerEnvironment());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(SPENDING_KILLER), {dir.path(), moment});
        // The fake answers on this thread: wait with its events running.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(m_server.requests(generations).size(), 1);

        // As the kill left them: the entry complete, any item linking to it.
        const SpendingLedger left = ledgerOf(dir.path());
        QCOMPARE(left.entries.size(), 1);
        const SpendingEntry entry = left.entries.first();
        QCOMPARE(entry.state, SpendingEntry::State::Answered);
        QCOMPARE(entry.cost, std::optional<qint64>(12'644));
        QVERIFY(!entry.estimate);
        for (const Background &item : Library(dir.path()).load().backgrounds)
            QCOMPARE(item.spending, std::optional(entry.id));

        // The next start shows the picture that was paid for, with its cost.
        auto studio = makeStudio(dir.path());
        QVERIFY2(!studio->error() || !studio->errorText().contains(QStringLiteral("ledger")),
                 qPrintable(studio->errorText()));
        QCOMPARE(studio->itemCount(), itemKept ? 1 : 0);
        QCOMPARE(studio->store()->ledger(), left);
        if (itemKept) {
            QCOMPARE(studio->catalog().backgrounds.first().spending, std::optional(entry.id));
            QCOMPARE(studio->backgrounds()->index(0).data(BackgroundListModel::CostRole).toString(),
                     QStringLiteral("$0.01"));
            QCOMPARE(Library(dir.path()).load().backgrounds.first().spending, std::optional(entry.id));
        }
        QCOMPARE(studio->spending()->allTimeTotal(), QStringLiteral("$0.01"));
    }

    // A request cut short by a kill before its answer stays in the ledger, told as such.
    void aRequestWithoutAnswerIsKept()
    {
        QTemporaryDir dir;
        SpendingLedger earlier;
        earlier.entries.append(pastEntry(QStringLiteral("openai"), 15'000, SpendingEntry::State::Sent));
        SpendingFile::save(dir.filePath(QStringLiteral("spending.json")), earlier);
        auto studio = makeStudio(dir.path());
        QCOMPARE(studio->store()->ledger().entries.first().state, SpendingEntry::State::Interrupted);
        QCOMPARE(ledgerOf(dir.path()).entries.first().state, SpendingEntry::State::Interrupted);
        QCOMPARE(studio->spending()->monthTotal(), QStringLiteral("$0.02"));
    }

    // A damaged ledger is kept for repair and a new one begun; nothing paid goes unrecorded.
    void aDamagedLedgerIsSetAside()
    {
        QTemporaryDir dir;
        QFile damaged(dir.filePath(QStringLiteral("spending.json")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(R"({"entries":[{"id":"nope"}]})");
        damaged.close();
        answerWithUsage(50, 1568);
        auto studio = makeStudio(dir.path());
        QVERIFY2(studio->errorText().startsWith(
                     QStringLiteral("The spending ledger is damaged: entry 1 has an “id” that is not a UUID.")),
                 qPrintable(studio->errorText()));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("spending damaged *.json")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir.filePath(aside.first())), QByteArray(R"({"entries":[{"id":"nope"}]})"));
        generateStill(*studio, QStringLiteral("Hills"));
        waitForIdle(*studio);
        QCOMPARE(ledgerOf(dir.path()).entries.size(), 1);
    }
};

QTEST_GUILESS_MAIN(SpendingTest)
#include "tst_spending.moc"
