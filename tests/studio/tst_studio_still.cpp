#include "ComposerSettings.h"
#include "LogoSettings.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "KeyStore.h"
#include "LogCapture.h"
#include "MemoryKeyStoreBackend.h"
#include "PromptBuilder.h"
#include "JobSupport.h"
#include "SpendingLedger.h"
#include "Studio.h"

#include <QRegularExpression>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class StudioStillTest : public QObject
{
    Q_OBJECT

    FakeProviderServer m_server;
    MemoryKeyStoreBackend m_keys;

    std::unique_ptr<Studio> makeStudio(const QString &root)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        Endpoints endpoints = Endpoints::publicDefaults();
        endpoints.openAI = m_server.url();
        endpoints.loopbackAuthorities = m_server.certificates();
        studio->setEndpoints(endpoints);
        return studio;
    }

    static void generateStill(Studio &studio, const QString &scene)
    {
        studio.generate(scene, QStringLiteral("Soft clouds"), false, QStringLiteral("medium"), QStringLiteral("8"),
                        QStringLiteral("720p"), true);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        m_server.start();
        FakeOpenAI::install(m_server);
    }

    void init()
    {
        m_server.clearRequests();
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, m_keys);
    }

    void missingKeyNeedsAttention()
    {
        QTemporaryDir dir;
        m_keys = MemoryKeyStoreBackend();
        auto studio = makeStudio(dir.path());
        generateStill(*studio, QStringLiteral("Dawn"));
        QTRY_VERIFY(!studio->busy() && !anyJobRunning(*studio));
        QCOMPARE(studio->errorText(), QStringLiteral("Add your OpenAI API key in Settings first."));
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));
        QVERIFY(m_server.requests().isEmpty());
    }

    void generatedStillIsFirstAndSelected()
    {
        QTemporaryDir dir;
        const PendingVideo job{QStringLiteral("interactions/7"), QStringLiteral("Job"), QStringLiteral("p"),
                               QStringLiteral("google"), std::nullopt};
        Library(dir.path()).save(Catalog{{}, {job}});
        auto studio = makeStudio(dir.path());

        const LogCapture log;
        QStringList statuses;
        connect(studio.get(), &Studio::statusChanged, studio.get(), [&] { statuses.append(studio->status()); });
        const QString scene = QStringLiteral("  ") + QString(80, u'w') + QStringLiteral("\n");
        generateStill(*studio, scene);
        // The key is read off the GUI thread first, so the workflow's status may come a moment later.
        QVERIFY(studio->busy());
        generateStill(*studio, QStringLiteral("ignored while busy"));
        QTRY_VERIFY(!studio->busy() && !anyJobRunning(*studio));
        QVERIFY2(statuses.contains(QStringLiteral("Creating your artwork with OpenAI…")),
                 qPrintable(statuses.join(u'|')));
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(studio->status(), QStringLiteral("Saved to your library"));

        QCOMPARE(studio->catalog().backgrounds.size(), 1);
        const Background item = studio->catalog().backgrounds.first();
        QCOMPARE(item.title, QString(65, u'w'));
        QCOMPARE(item.prompt, PromptBuilder::build(scene, QStringLiteral("Soft clouds"), false, true));
        QVERIFY(item.file.endsWith(QStringLiteral(".png")));
        QCOMPARE(studio->selection(), std::optional(item.id));
        QCOMPARE(QImage(dir.filePath(item.file)).size(), QSize(1536, 864));
        QCOMPARE(studio->catalog().pending, QList<PendingVideo>{job});
        const QByteArray saved = readFile(dir.filePath(QStringLiteral("library.json")));
        QVERIFY(!saved.contains("looped"));
        QVERIFY(saved.contains("interactions/7") || saved.contains("interactions\\/7"));
        QCOMPARE(m_server.requests(QStringLiteral("/v1/images/generations")).size(), 1);
        QCOMPARE(m_server.requests(QStringLiteral("/v1/images/generations")).first().header("authorization"),
                 QByteArray("Bearer sk-test"));

        // The log tells each step, the provider's request id and the price used, and never the
        // key or the prompt.
        const QStringList lines = log.lines();
        const auto logged = [&lines](const QString &pattern) {
            return !lines.filter(QRegularExpression(pattern)).isEmpty();
        };
        QVERIFY2(logged(QStringLiteral("^velumen.studio a press is estimated at ")), qPrintable(lines.join(u'\n')));
        QVERIFY(logged(
            QStringLiteral("^velumen.studio recorded a paid request to openai .* - estimate .* \\(price table\\)$")));
        QVERIFY(logged(QStringLiteral("^velumen.studio still: asking OpenAI for a medium picture")));
        QVERIFY(logged(QStringLiteral("^velumen.studio still: OpenAI answered with \\S+ - request id req_fake_\\d+$")));
        QVERIFY(logged(QStringLiteral(
            "^velumen.studio paid request to openai \\S+ is now answered - request id req_fake_\\d+ - cost ")));
        QVERIFY(logged(QStringLiteral("^velumen.studio added ") + QRegularExpression::escape(item.file)));
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QLatin1String("sk-test")) && !line.contains(QString(8, u'w'))
                         && !line.contains(QLatin1String("Soft clouds")),
                     qPrintable(line));
    }

    // Through the fake, the still size chosen is the size asked for, the item's size and the
    // ledger's; a size the account's model does not make is refused before anything is paid.
    void stillSizeReachesTheItemAndTheLedger_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("stillSize");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("4K") << "gpt-image-2"
                            << "4k"
                            << "3840x2160" << QSize(3840, 2160);
        QTest::newRow("standard") << "gpt-image-2"
                                  << "standard"
                                  << "1536x864" << QSize(1536, 864);
        QTest::newRow("standard of another model") << "gpt-image-1"
                                                   << ""
                                                   << "1536x1024" << QSize(1536, 864);
        QTest::newRow("4K of a model without it") << "gpt-image-1"
                                                  << "4k"
                                                  << "" << QSize();
    }

    void stillSizeReachesTheItemAndTheLedger()
    {
        QFETCH(QString, model);
        QFETCH(QString, stillSize);
        QFETCH(QString, sent);
        QFETCH(QSize, stored);
        FakeOpenAI::install(m_server, {model});
        const auto restore = qScopeGuard([this] { FakeOpenAI::install(m_server); });
        QTemporaryDir dir;
        auto studio = makeStudio(dir.path());
        studio->generate(QStringLiteral("Dawn"), QStringLiteral("Soft clouds"), false, QStringLiteral("medium"),
                         QStringLiteral("8"), QStringLiteral("720p"), true, stillSize);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 30000);
        const QList<RecordedRequest> requests = m_server.requests(QStringLiteral("/v1/images/generations"));
        const SpendingLedger ledger = SpendingFile::load(dir.filePath(QStringLiteral("spending.json")));
        if (!stored.isValid()) {
            QCOMPARE(studio->errorText(),
                     QStringLiteral("4K stills need a gpt-image-2 model, which your API account does not list. "
                                    "Choose the Standard still size. No image request was sent."));
            QVERIFY(requests.isEmpty() && ledger.entries.isEmpty());
            QVERIFY(studio->catalog().backgrounds.isEmpty());
            return;
        }
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().json().object().value(QStringLiteral("size")).toString(), sent);
        QCOMPARE(studio->catalog().backgrounds.size(), 1);
        QCOMPARE(QImage(dir.filePath(studio->catalog().backgrounds.first().file)).size(), stored);
        QCOMPARE(ledger.entries.size(), 1);
        QCOMPARE(ledger.entries.first().size, sent);
        QCOMPARE(ledger.entries.first().quality, QStringLiteral("medium"));
        QCOMPARE(ledger.entries.first().state, SpendingEntry::State::Answered);
    }

    // A press of Generate passes nothing: the studio reads the composer's choices.
    void thePressTakesTheComposersChoices()
    {
        FakeOpenAI::install(m_server, {QStringLiteral("gpt-image-2")});
        const auto restore = qScopeGuard([this] { FakeOpenAI::install(m_server); });
        QTemporaryDir dir;
        auto studio = makeStudio(dir.path());
        ComposerSettings &composer = *studio->composer();
        QCOMPARE(composer.quality(), QStringLiteral("medium"));
        composer.setScene(QStringLiteral("Lanterns over a harbour"));
        composer.setStyle(QStringLiteral("Watercolour"));
        composer.setWorship(false);
        composer.setMoving(false);
        composer.setQuality(QStringLiteral("high"));
        composer.setStillSize(QStringLiteral("4k"));
        studio->generate();
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 30000);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        const QList<RecordedRequest> requests = m_server.requests(QStringLiteral("/v1/images/generations"));
        QCOMPARE(requests.size(), 1);
        const QJsonObject sent = requests.first().json().object();
        QCOMPARE(sent.value(QStringLiteral("quality")).toString(), QStringLiteral("high"));
        QCOMPARE(sent.value(QStringLiteral("size")).toString(), QStringLiteral("3840x2160"));
        QCOMPARE(sent.value(QStringLiteral("prompt")).toString(),
                 PromptBuilder::build(QStringLiteral("Lanterns over a harbour"), QStringLiteral("Watercolour"), false,
                                      false));
        QCOMPARE(studio->catalog().backgrounds.size(), 1);
        QCOMPARE(studio->catalog().backgrounds.first().title, QStringLiteral("Lanterns over a harbour"));
        // The quality is not kept: the next start begins at the standard one.
        QCOMPARE(ComposerSettings().quality(), QStringLiteral("medium"));
    }

    void logoReachesTheProviderOnlyInSceneMode_data()
    {
        QTest::addColumn<LogoMode>("mode");
        QTest::addColumn<bool>("withLogo");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("overlay") << LogoMode::Overlay << true << QStringLiteral("/v1/images/generations");
        QTest::newRow("scene without logo") << LogoMode::Scene << false << QStringLiteral("/v1/images/generations");
        QTest::newRow("scene") << LogoMode::Scene << true << QStringLiteral("/v1/images/edits");
    }

    void logoReachesTheProviderOnlyInSceneMode()
    {
        QFETCH(LogoMode, mode);
        QFETCH(bool, withLogo);
        QFETCH(QString, endpoint);
        QTemporaryDir dir;
        auto studio = makeStudio(dir.path());
        if (withLogo)
            studio->logo()->setData(FakeOpenAI::picture(QSize(32, 32)));
        studio->logo()->setMode(mode);
        generateStill(*studio, QStringLiteral("Hills"));
        QTRY_VERIFY(!studio->busy() && !anyJobRunning(*studio));
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(m_server.requests(endpoint).size(), 1);
        const QString plain = PromptBuilder::build(QStringLiteral("Hills"), QStringLiteral("Soft clouds"), false, true);
        QCOMPARE(studio->catalog().backgrounds.first().prompt == plain, !(mode == LogoMode::Scene && withLogo));
    }

    void providerFailureAddsNothing()
    {
        QTemporaryDir dir;
        auto studio = makeStudio(dir.path());
        m_server.route("POST", QStringLiteral("/v1/images/generations"),
                       FakeResponse::error(500, QStringLiteral("The server had an error.")));
        generateStill(*studio, QStringLiteral("Storm"));
        QTRY_VERIFY(!studio->busy() && !anyJobRunning(*studio));
        // The provider's sentence, with the id of its answer (the model list's is the first).
        QCOMPARE(studio->errorText(), QStringLiteral("The server had an error. (request req_fake_2)"));
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));
        QVERIFY(studio->catalog().backgrounds.isEmpty());
        // Only the ledger, which keeps the failed request: it was sent, and may be billed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("spending.json")});
        const SpendingLedger ledger = SpendingFile::load(dir.filePath(QStringLiteral("spending.json")));
        QCOMPARE(ledger.entries.size(), 1);
        QCOMPARE(ledger.entries.first().state, SpendingEntry::State::Failed);
        QCOMPARE(ledger.entries.first().requestId, std::optional(QStringLiteral("req_fake_2")));
        // Put the default answer back for later tests.
        FakeOpenAI::install(m_server);
    }

    // The library takes nothing it cannot name in its catalog, and the paid still is kept
    // where the user is told to find it.
    void stillThatCannotBeStoredIsKeptOutside()
    {
        QTemporaryDir dir;
        QTemporaryDir recovery;
        auto studio = makeStudio(dir.path());
        studio->setRecoveryFolder(recovery.filePath(QStringLiteral("Recovered")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("library.json")));
        QSignalSpy inFlight(studio.get(), &Studio::paidStillInFlightChanged);
        generateStill(*studio, QStringLiteral("Lake: dawn"));
        QTRY_VERIFY(!studio->busy() && !anyJobRunning(*studio));
        QCOMPARE(inFlight.size(), 2);
        QVERIFY(!studio->paidStillInFlight());

        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral(".lock"), QStringLiteral("spending.json")}));
        QVERIFY(studio->catalog().backgrounds.isEmpty());
        const QStringList kept = QDir(recovery.filePath(QStringLiteral("Recovered"))).entryList(QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().startsWith(QStringLiteral("Lake  dawn ")), qPrintable(kept.first()));
        const QString keptPath = recovery.filePath(QStringLiteral("Recovered/") + kept.first());
        QCOMPARE(QImage(keptPath).size(), QSize(1536, 864));
        QVERIFY2(studio->errorText().endsWith(QStringLiteral("It was saved as “%1” instead.").arg(keptPath)),
                 qPrintable(studio->errorText()));
    }
};

QTEST_GUILESS_MAIN(StudioStillTest)
#include "tst_studio_still.moc"
