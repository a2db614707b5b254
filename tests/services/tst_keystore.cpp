#include "Error.h"
#include "KeyStore.h"
#include "KeyStoreBackend.h"
#include "MemoryKeyStoreBackend.h"
#include "TestSupport.h"

#include <QTest>

namespace Attribute = KeychainAttribute;
using Operation = MemoryKeyStoreBackend::Operation;

namespace {

const QString openAI = KeyStore::openAIService;
const QString google = KeyStore::googleService;

QVariantMap itemQuery(const QString &service)
{
    return {{Attribute::itemClass, Attribute::genericPassword},
            {Attribute::service, service},
            {Attribute::account, QStringLiteral("api-key")}};
}

QList<Operation> operationsOf(const MemoryKeyStoreBackend &backend)
{
    QList<Operation> operations;
    for (const MemoryKeyStoreBackend::Call &call : backend.calls())
        operations.append(call.operation);
    return operations;
}

QByteArray dataOf(MemoryKeyStoreBackend &backend, const QString &service)
{
    const MemoryKeyStoreBackend::Item *item = backend.find(service, QStringLiteral("api-key"));
    return item ? item->data : QByteArray("(none)");
}

} // namespace

class KeyStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void containsMapsLookupStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("error");
        QTest::newRow("found") << 0 << true << QString();
        QTest::newRow("locked, needs consent") << -25308 << true << QString();
        QTest::newRow("not found") << -25300 << false << QString();
        QTest::newRow("authentication failed")
            << -25293 << false
            << QStringLiteral("Could not check saved API key (-25293). Open API settings to check access.");
        QTest::newRow("no Secret Service")
            << -25291 << false
            << QStringLiteral("Could not check saved API key (-25291). Open API settings to check access.");
        QTest::newRow("positive status")
            << 7 << false << QStringLiteral("Could not check saved API key (7). Open API settings to check access.");
    }

    void containsMapsLookupStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, present);
        QFETCH(QString, error);

        QVariantMap asked;
        const KeyStore::Lookup lookup = [&](const QVariantMap &query) {
            asked = query;
            return status;
        };
        if (error.isEmpty())
            QCOMPARE(KeyStore::contains(google, lookup), present);
        else
            QCOMPARE(errorTextOf<MakerError>([&] { (void)KeyStore::contains(google, lookup); }), error);

        // Exactly six entries: attributes only, never the data, and no interaction allowed.
        QVariantMap expected = itemQuery(google);
        expected.insert(Attribute::returnAttributes, true);
        expected.insert(Attribute::matchLimit, QString(Attribute::matchLimitOne));
        expected.insert(Attribute::authenticationContext, QVariantMap{{Attribute::interactionNotAllowed, true}});
        QCOMPARE(asked, expected);
    }

    void containsLeavesLockedItemLocked()
    {
        MemoryKeyStoreBackend backend;
        backend.put(openAI, QStringLiteral("api-key"), "sk-locked");
        backend.find(openAI, QStringLiteral("api-key"))->locked = true;

        QVERIFY(KeyStore::contains(openAI, KeyStore::lookupIn(backend)));
        QVERIFY(!KeyStore::contains(google, KeyStore::lookupIn(backend)));
        QVERIFY(backend.find(openAI, QStringLiteral("api-key"))->locked);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QVariant>("failure");
        QTest::addColumn<QVariant>("expected"); // QString result, null for none
        QTest::addColumn<QString>("error");
        const QVariant none;
        QTest::newRow("no item") << QByteArray() << none << none << QString();
        QTest::newRow("stored") << QByteArray("sk-abc") << none << QVariant(QStringLiteral("sk-abc")) << QString();
        QTest::newRow("returned as stored") << QByteArray(" sk-abc\n") << none << QVariant(QStringLiteral(" sk-abc\n"))
                                            << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("ключ-🔑").toUtf8() << none << QVariant(QStringLiteral("ключ-🔑"))
                                   << QString();
        QTest::newRow("not UTF-8") << QByteArray("sk-\xff\xfe") << none << none
                                   << QStringLiteral("Could not read the keyring (0).");
        QTest::newRow("cut-off sequence") << QByteArray("sk-\xe2\x82") << none << none
                                          << QStringLiteral("Could not read the keyring (0).");
        QTest::newRow("encoded surrogate") << QByteArray("sk-\xed\xa0\x80") << none << none
                                           << QStringLiteral("Could not read the keyring (0).");
        QTest::newRow("success without data") << QByteArray("sk-abc") << QVariant(0) << none
                                              << QStringLiteral("Could not read the keyring (0).");
        QTest::newRow("store failure") << QByteArray("sk-abc") << QVariant(-25293) << none
                                       << QStringLiteral("Could not read the keyring (-25293).");
    }

    void load()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, failure);
        QFETCH(QVariant, expected);
        QFETCH(QString, error);

        MemoryKeyStoreBackend backend;
        if (!stored.isNull())
            backend.put(google, QStringLiteral("api-key"), stored);
        if (failure.isValid())
            backend.failWith(Operation::CopyMatching, failure.toInt());

        if (error.isEmpty()) {
            const std::optional<QString> key = KeyStore::load(google, backend);
            QCOMPARE(key.has_value(), expected.isValid());
            if (key)
                QCOMPARE(*key, expected.toString());
        } else {
            QCOMPARE(errorTextOf<MakerError>([&] { (void)KeyStore::load(google, backend); }), error);
        }

        // Five entries and no authentication context: reading may ask the user.
        QVariantMap query = itemQuery(google);
        query.insert(Attribute::returnData, true);
        query.insert(Attribute::matchLimit, QString(Attribute::matchLimitOne));
        QCOMPARE(backend.calls().size(), 1);
        QCOMPARE(backend.calls().first().query, query);
    }

    void loadUnlocksLockedItem()
    {
        MemoryKeyStoreBackend backend;
        backend.put(google, QStringLiteral("api-key"), "g-key");
        backend.find(google, QStringLiteral("api-key"))->locked = true;
        QCOMPARE(KeyStore::load(google, backend), std::optional(QStringLiteral("g-key")));
    }

    void saveTrimsAndCreates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("spaces and newline") << QStringLiteral("  sk-key \n") << QByteArray("sk-key");
        QTest::newRow("tabs, no-break space, line separator")
            << QStringLiteral("\t\u00A0sk-key\u2028\r\n") << QByteArray("sk-key");
        QTest::newRow("inner space kept") << QStringLiteral(" sk key ") << QByteArray("sk key");
        QTest::newRow("non-ASCII") << QStringLiteral("ключ-🔑") << QStringLiteral("ключ-🔑").toUtf8();
    }

    void saveTrimsAndCreates()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, stored);

        MemoryKeyStoreBackend backend;
        KeyStore::save(value, openAI, backend);

        // The update finds nothing, so the item is created.
        QCOMPARE(operationsOf(backend), (QList<Operation>{Operation::Update, Operation::Add}));
        const MemoryKeyStoreBackend::Call &update = backend.calls().at(0);
        QCOMPARE(update.query, itemQuery(openAI));
        QCOMPARE(update.changes, (QVariantMap{{Attribute::valueData, stored}}));
        QVariantMap added = itemQuery(openAI);
        added.insert(Attribute::valueData, stored);
        added.insert(Attribute::accessible, QString(Attribute::whenUnlockedThisDeviceOnly));
        QCOMPARE(backend.calls().at(1).query, added);

        QCOMPARE(backend.items().size(), 1);
        QCOMPARE(dataOf(backend, openAI), stored);
        QCOMPARE(KeyStore::load(openAI, backend), std::optional(QString::fromUtf8(stored)));
    }

    void saveOverExistingItemUpdatesOnly()
    {
        MemoryKeyStoreBackend backend;
        KeyStore::save(QStringLiteral("sk-first"), openAI, backend);
        const QVariantMap created = backend.items().first().attributes;

        KeyStore::save(QStringLiteral("sk-second\n"), openAI, backend);
        QCOMPARE(operationsOf(backend).mid(2), QList<Operation>{Operation::Update});
        QCOMPARE(backend.items().size(), 1);
        QCOMPARE(backend.items().first().attributes, created); // accessibility stays as created
        QCOMPARE(dataOf(backend, openAI), QByteArray("sk-second"));
    }

    void saveBlankRemoves_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("item present") << true;
        QTest::newRow("nothing to remove") << false;
    }

    void saveBlankRemoves()
    {
        QFETCH(bool, existing);

        MemoryKeyStoreBackend backend;
        if (existing)
            backend.put(openAI, QStringLiteral("api-key"), "sk-old");
        KeyStore::save(QStringLiteral("  \n\t "), openAI, backend);

        QCOMPARE(operationsOf(backend), QList<Operation>{Operation::Remove});
        QCOMPARE(backend.calls().first().query, itemQuery(openAI));
        QVERIFY(backend.items().isEmpty());
        QVERIFY(!KeyStore::contains(openAI, KeyStore::lookupIn(backend)));
    }

    void saveFailureKeepsItems_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("update fails") << true << int(Operation::Update) << -25293 << QStringLiteral("sk-new")
                                      << QStringLiteral("Could not save the keyring key (-25293).");
        QTest::newRow("add fails") << false << int(Operation::Add) << -25299 << QStringLiteral("sk-new")
                                   << QStringLiteral("Could not save the keyring key (-25299).");
        QTest::newRow("remove fails") << true << int(Operation::Remove) << -25293 << QStringLiteral(" ")
                                      << QStringLiteral("Could not remove key (-25293).");
        QTest::newRow("no Secret Service") << true << int(Operation::Update) << -25291 << QStringLiteral("sk-new")
                                           << QStringLiteral("Could not save the keyring key (-25291).");
    }

    void saveFailureKeepsItems()
    {
        QFETCH(bool, existing);
        QFETCH(int, operation);
        QFETCH(int, status);
        QFETCH(QString, value);
        QFETCH(QString, error);

        MemoryKeyStoreBackend backend;
        if (existing)
            backend.put(openAI, QStringLiteral("api-key"), "sk-old");
        backend.put(google, QStringLiteral("api-key"), "g-key");
        const QList<MemoryKeyStoreBackend::Item> before = backend.items();
        backend.failWith(Operation(operation), status);

        QCOMPARE(errorTextOf<MakerError>([&] { KeyStore::save(value, openAI, backend); }), error);
        QCOMPARE(operationsOf(backend).last(), Operation(operation)); // a failed update is not followed by an add
        QCOMPARE(backend.items().size(), before.size());
        QCOMPARE(dataOf(backend, openAI), existing ? QByteArray("sk-old") : QByteArray("(none)"));
        QCOMPARE(dataOf(backend, google), QByteArray("g-key"));
    }

    void servicesStayApart()
    {
        MemoryKeyStoreBackend backend;
        KeyStore::save(QStringLiteral("sk-openai"), openAI, backend);
        KeyStore::save(QStringLiteral("g-google"), google, backend);
        KeyStore::save(QStringLiteral("g-google-2"), google, backend);
        QCOMPARE(dataOf(backend, openAI), QByteArray("sk-openai"));
        KeyStore::save(QStringLiteral("sk-openai-2"), openAI, backend);
        QCOMPARE(dataOf(backend, google), QByteArray("g-google-2"));

        KeyStore::save(QString(), google, backend);
        QCOMPARE(KeyStore::load(openAI, backend), std::optional(QStringLiteral("sk-openai-2")));
        QVERIFY(!KeyStore::contains(google, KeyStore::lookupIn(backend)));
        KeyStore::save(QString(), openAI, backend);
        QVERIFY(backend.items().isEmpty());
    }
};

QTEST_GUILESS_MAIN(KeyStoreTest)
#include "tst_keystore.moc"
