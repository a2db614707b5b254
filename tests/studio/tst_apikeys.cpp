#include "ApiKeys.h"
#include "AwaitTask.h"
#include "Error.h"
#include "KeyStore.h"
#include "KeyringError.h"
#include "MemoryKeyStoreBackend.h"
#include "TestSupport.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include <atomic>
#include <thread>

namespace {

/// A keyring whose saves wait until the test lets them go, as behind an unlock prompt.
class GatedKeyStore final : public KeyStoreBackend
{
public:
    bool contains(const QString &service) override { return m_keys.contains(service); }
    std::optional<QByteArray> load(const QString &service) override { return m_keys.load(service); }
    void store(const QString &service, const QByteArray &secret) override
    {
        entered.release();
        gate.acquire();
        m_keys.store(service, secret);
        stored.fetch_add(1);
    }
    void remove(const QString &service) override { m_keys.remove(service); }

    QSemaphore entered;
    QSemaphore gate;
    std::atomic<int> stored{0};

private:
    MemoryKeyStoreBackend m_keys;
};

} // namespace

class ApiKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void presence_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("keyringDown");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("hasVideoKey");
        QTest::addColumn<int>("failures");
        QTest::newRow("none") << QStringList() << false << false << false << 0;
        QTest::newRow("OpenAI only") << QStringList{KeyStore::openAIService} << false << true << false << 0;
        QTest::newRow("both") << QStringList{KeyStore::openAIService, KeyStore::googleService} << false << true << true
                              << 0;
        // Each key is asked on its own, and each failure is told.
        QTest::newRow("no Secret Service") << QStringList{KeyStore::googleService} << true << false << false << 2;
    }

    void presence()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, keyringDown);
        QFETCH(bool, hasKey);
        QFETCH(bool, hasVideoKey);
        QFETCH(int, failures);

        MemoryKeyStoreBackend backend;
        for (const QString &service : stored)
            backend.put(service, "key");
        if (keyringDown)
            backend.failWith(MemoryKeyStoreBackend::Operation::Contains, KeyringError::Kind::NotRunning);
        ApiKeys keys(&backend);
        QSignalSpy failed(&keys, &ApiKeys::failed);
        keys.readPresence([&](const QString &service) { return KeyStore::contains(service, backend); });
        QCOMPARE(keys.hasKey(), hasKey);
        QCOMPARE(keys.hasVideoKey(), hasVideoKey);
        QCOMPARE(failed.count(), failures);
        if (failures)
            QCOMPARE(failed.first().first().toString(),
                     QStringLiteral("Could not check saved API key: the Secret Service is not running. Open API "
                                    "settings to check access."));
        // Presence never reads a key.
        for (const MemoryKeyStoreBackend::Call &call : backend.calls())
            QCOMPARE(call.operation, MemoryKeyStoreBackend::Operation::Contains);
    }

    void storedKeyOrTheMissingSentence()
    {
        MemoryKeyStoreBackend backend;
        backend.put(KeyStore::openAIService, "sk-stored");
        ApiKeys keys(&backend);
        QCOMPARE(awaitTask(keys.stored(KeyStore::openAIService, QStringLiteral("Add a key."))),
                 QStringLiteral("sk-stored"));
        QCOMPARE(errorTextOf<MakerError>(
                     [&] { (void)awaitTask(keys.stored(KeyStore::googleService, QStringLiteral("Add a key."))); }),
                 QStringLiteral("Add a key."));
    }

    // Saves run one at a time in the order asked: a later one never overtakes an earlier one.
    void savesKeepTheirOrder()
    {
        GatedKeyStore backend;
        ApiKeys keys(&backend);
        QSignalSpy finished(&keys, &ApiKeys::saveFinished);
        keys.save(QStringLiteral("sk-first"), false);
        keys.save(QStringLiteral("sk-second"), false);
        backend.gate.release(2);
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(backend.load(KeyStore::openAIService), std::optional(QByteArray("sk-second")));
        QVERIFY(keys.hasKey());
    }

    // Finishing the settings waits for the typed keys' saves, which each run once however
    // often they are asked for, and closes them only when every one went in.
    void finishWaitsForTheTypedSaves()
    {
        GatedKeyStore backend;
        ApiKeys keys(&backend);
        QSignalSpy typed(&keys, &ApiKeys::typedKeySaved);
        QSignalSpy finished(&keys, &ApiKeys::finished);
        QVERIFY(!keys.saveTyped(QStringLiteral("  "), false));
        QVERIFY(!keys.savingOpenAI());
        QVERIFY(keys.saveTyped(QStringLiteral("sk-typed"), false));
        QVERIFY(keys.savingOpenAI());
        QVERIFY(backend.entered.tryAcquire(1, 5000));
        // Return again, and then Done, while the first save waits behind an unlock prompt.
        QVERIFY(keys.saveTyped(QStringLiteral("sk-typed"), false));
        keys.finish(QStringLiteral("sk-typed"), QStringLiteral("AIza-typed"));
        QVERIFY(keys.savingGoogle());
        QCOMPARE(finished.count(), 0);

        backend.gate.release();
        QTRY_COMPARE(typed.count(), 1);
        QCOMPARE(typed.at(0).at(0).toBool(), false);
        QCOMPARE(keys.confirmation(), QStringLiteral("OpenAI key saved."));
        QCOMPARE(finished.count(), 0);
        backend.gate.release();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(typed.count(), 2);
        QCOMPARE(backend.stored.load(), 2);
        QVERIFY(keys.hasKey() && keys.hasVideoKey());
        QVERIFY(!keys.savingOpenAI() && !keys.savingGoogle());
        // The next settings open without this one's confirmation.
        QVERIFY(keys.confirmation().isEmpty());
    }

    // A failed save keeps the settings open with the key typed, and a later finish may close
    // them once the keyring is back.
    void aFailedSaveKeepsTheSettingsOpen()
    {
        MemoryKeyStoreBackend backend;
        backend.failWith(MemoryKeyStoreBackend::Operation::Store, KeyringError::Kind::NotRunning);
        ApiKeys keys(&backend);
        QSignalSpy typed(&keys, &ApiKeys::typedKeySaved);
        QSignalSpy finished(&keys, &ApiKeys::finished);
        QSignalSpy failed(&keys, &ApiKeys::failed);
        keys.finish(QStringLiteral("sk-typed"), QString());
        QTRY_COMPARE(failed.count(), 1);
        QTRY_VERIFY(!keys.savingOpenAI());
        QCOMPARE(typed.count(), 0);
        QCOMPARE(finished.count(), 0);
        QVERIFY(keys.confirmation().isEmpty());
        QVERIFY(!keys.hasKey());

        // Nothing typed: nothing to wait for.
        keys.finish(QString(), QString());
        QCOMPARE(finished.count(), 1);
    }

    // Quitting while the keyring is busy waits for the call: nothing is left running against
    // a keyring the program no longer holds.
    void quitDuringAKeyringCallWaitsForIt()
    {
        GatedKeyStore backend;
        auto keys = std::make_unique<ApiKeys>(&backend);
        QSignalSpy finished(keys.get(), &ApiKeys::saveFinished);
        keys->save(QStringLiteral("sk-late"), true);
        std::thread answer([&] {
            backend.entered.acquire();
            backend.gate.release();
        });
        keys.reset();
        QCOMPARE(backend.stored.load(), 1);
        answer.join();
        // The ended object tells nobody.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(backend.load(KeyStore::googleService), std::optional(QByteArray("sk-late")));
    }
};

QTEST_GUILESS_MAIN(ApiKeysTest)
#include "tst_apikeys.moc"
