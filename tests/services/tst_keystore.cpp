/*
 * Checks how KeyStore treats keys and the errors of its backend, with items held in memory instead
 * of a keyring. Each test makes its own MemoryKeyStoreBackend, fills it with put or save, may
 * arrange for one operation to fail, and passes it to KeyStore as the last argument. The checks
 * look at the result, at the calls the backend recorded and at the items left in it, so a needless
 * read or write shows up even when the result is right.
 */
#include "KeyStore.h"
#include "KeyringError.h"
#include "MemoryKeyStoreBackend.h"
#include "TestSupport.h"

#include <QTest>

using Operation = MemoryKeyStoreBackend::Operation;
using Kind = KeyringError::Kind;

// Both enums travel through QVariant and data columns, which needs them declared as meta types at
// global scope.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Operation)

namespace {

const QString openAI = KeyStore::openAIService;
const QString google = KeyStore::googleService;

// Keeps the order of the calls. Tests compare the whole list, so one extra call to the backend
// fails them.
QList<Operation> operationsOf(const MemoryKeyStoreBackend &backend)
{
    QList<Operation> operations;
    for (const MemoryKeyStoreBackend::Call &call : backend.calls())
        operations.append(call.operation);
    return operations;
}

QByteArray dataOf(MemoryKeyStoreBackend &backend, const QString &service)
{
    const MemoryKeyStoreBackend::Item *item = backend.find(service);
    // The marker tells a missing item from one that holds empty data, and lets a failed comparison
    // print something readable.
    return item ? item->data : QByteArray("(none)");
}

/// The kind and sentence of the `KeyringError` that `work` throws.
template<typename Work>
std::pair<Kind, QString> keyringErrorOf(Work work)
{
    try {
        work();
    } catch (const KeyringError &error) {
        return {error.kind(), error.description()};
    }
    // The kind here only fills the pair. Since some rows do expect Refused, a caller must compare
    // the sentence as well to notice that nothing was thrown.
    return {Kind::Refused, QStringLiteral("(nothing thrown)")};
}

} // namespace

class KeyStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A null stored value means that there is no item, and an invalid failure means that the
    // backend works. Rows with an error never reach a result, so their value for present is not
    // looked at.
    void contains_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QVariant>("failure"); // a Kind, or none
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("error");
        const QVariant none;
        QTest::newRow("found") << QByteArray("g-key") << false << none << true << QString();
        // A locked item counts as present: the question can be answered without its secret.
        QTest::newRow("locked, needs consent") << QByteArray("g-key") << true << none << true << QString();
        QTest::newRow("not found") << QByteArray() << false << none << false << QString();
        QTest::newRow("no Secret Service") << QByteArray() << false << QVariant::fromValue(Kind::NotRunning) << false
                                           << QStringLiteral("Could not check saved API key: the Secret Service is not "
                                                             "running. Open API settings to check access.");
        QTest::newRow("refused") << QByteArray() << false << QVariant::fromValue(Kind::Refused) << false
                                 << QStringLiteral("Could not check saved API key: the keyring refused the request. "
                                                   "Open API settings to check access.");
    }

    void contains()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, locked);
        QFETCH(QVariant, failure);
        QFETCH(bool, present);
        QFETCH(QString, error);

        MemoryKeyStoreBackend backend;
        // Asks for null and not for empty, so a row could also store an empty key.
        if (!stored.isNull()) {
            backend.put(google, stored);
            // The item was put in the line before, so find returns it and the pointer can be used
            // at once.
            backend.find(google)->locked = locked;
        }
        if (failure.isValid())
            backend.failWith(Operation::Contains, failure.value<Kind>());

        // An empty sentence stands for success and picks which half of the test applies.
        if (error.isEmpty()) {
            QCOMPARE(KeyStore::contains(google, backend), present);
        } else {
            const auto [kind, sentence] = keyringErrorOf([&] { (void)KeyStore::contains(google, backend); });
            QCOMPARE(kind, failure.value<Kind>());
            QCOMPARE(sentence, error);
        }
        // Presence is asked of the store alone: nothing is read, and a locked item stays locked.
        QCOMPARE(operationsOf(backend), QList<Operation>{Operation::Contains});
        if (locked)
            QVERIFY(backend.find(google)->locked);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QVariant>("failure");
        QTest::addColumn<QVariant>("expected"); // QString result, null for none
        QTest::addColumn<QString>("error");
        const QVariant none;
        const QString unreadable = QStringLiteral("Could not read the keyring: the saved key is not readable text.");
        QTest::newRow("no item") << QByteArray() << none << none << QString();
        QTest::newRow("stored") << QByteArray("sk-abc") << none << QVariant(QStringLiteral("sk-abc")) << QString();
        // Loading does not trim. That happens when saving, so spaces put there by other means come
        // back unchanged.
        QTest::newRow("returned as stored")
            << QByteArray(" sk-abc\n") << none << QVariant(QStringLiteral(" sk-abc\n")) << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("ключ-🔑").toUtf8() << none << QVariant(QStringLiteral("ключ-🔑"))
                                   << QString();
        // The bytes 0xff and 0xfe occur nowhere in UTF-8, so the key must be refused and not
        // returned with replacement characters.
        QTest::newRow("not UTF-8") << QByteArray("sk-\xff\xfe") << none << none << unreadable;
        // The byte 0xe2 opens a sequence of three bytes, and the third is missing.
        QTest::newRow("cut-off sequence") << QByteArray("sk-\xe2\x82") << none << none << unreadable;
        // These three bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << QByteArray("sk-\xed\xa0\x80") << none << none << unreadable;
        QTest::newRow("prompt dismissed")
            << QByteArray("sk-abc") << QVariant::fromValue(Kind::Dismissed) << none
            << QStringLiteral("Could not read the keyring: the unlock prompt was dismissed.");
        QTest::newRow("keyring locked") << QByteArray("sk-abc") << QVariant::fromValue(Kind::Locked) << none
                                        << QStringLiteral("Could not read the keyring: the keyring is locked.");
        QTest::newRow("no Secret Service")
            << QByteArray("sk-abc") << QVariant::fromValue(Kind::NotRunning) << none
            << QStringLiteral("Could not read the keyring: the Secret Service is not running.");
    }

    void load()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, failure);
        QFETCH(QVariant, expected);
        QFETCH(QString, error);

        MemoryKeyStoreBackend backend;
        if (!stored.isNull())
            backend.put(google, stored);
        if (failure.isValid())
            backend.failWith(Operation::Load, failure.value<Kind>());

        if (error.isEmpty()) {
            const std::optional<QString> key = KeyStore::load(google, backend);
            // A missing item is a normal result without a value, not an error.
            QCOMPARE(key.has_value(), expected.isValid());
            if (key)
                QCOMPARE(*key, expected.toString());
        } else {
            QCOMPARE(errorTextOf<MakerError>([&] { (void)KeyStore::load(google, backend); }), error);
        }
        // Holds for failing rows too: the key is read once, with no presence check before it and
        // no second try after it.
        QCOMPARE(operationsOf(backend), QList<Operation>{Operation::Load});
    }

    // Unlike contains, which leaves a locked item locked, load has to unlock it to reach the
    // secret.
    void loadUnlocksLockedItem()
    {
        MemoryKeyStoreBackend backend;
        backend.put(google, "g-key");
        backend.find(google)->locked = true;
        QCOMPARE(KeyStore::load(google, backend), std::optional(QStringLiteral("g-key")));
    }

    void saveTrims_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("spaces and newline") << QStringLiteral("  sk-key \n") << QByteArray("sk-key");
        // Trimming covers Unicode white space, here a no-break space and a line separator, and not
        // only ASCII.
        QTest::newRow("tabs, no-break space, line separator")
            << QStringLiteral("\t\u00A0sk-key\u2028\r\n") << QByteArray("sk-key");
        QTest::newRow("inner space kept") << QStringLiteral(" sk key ") << QByteArray("sk key");
        QTest::newRow("non-ASCII") << QStringLiteral("ключ-🔑") << QStringLiteral("ключ-🔑").toUtf8();
    }

    void saveTrims()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, stored);

        MemoryKeyStoreBackend backend;
        KeyStore::save(value, openAI, backend);
        // Checked ahead of the load at the end, which would add a call of its own to the list.
        QCOMPARE(operationsOf(backend), QList<Operation>{Operation::Store});
        // The backend was handed the trimmed key, so the trimming is done by KeyStore and not by
        // the store behind it.
        QCOMPARE(backend.calls().first().secret, stored);
        QCOMPARE(backend.items().size(), 1);
        QCOMPARE(dataOf(backend, openAI), stored);
        QCOMPARE(KeyStore::load(openAI, backend), std::optional(QString::fromUtf8(stored)));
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
            backend.put(openAI, "sk-old");
        // Nothing is left of this value after trimming, so saving it means removing the item. An
        // empty secret is never stored.
        KeyStore::save(QStringLiteral("  \n\t "), openAI, backend);

        // The same single call is expected with and without an item: KeyStore does not look first,
        // and removing nothing is no error.
        QCOMPARE(operationsOf(backend), QList<Operation>{Operation::Remove});
        QVERIFY(backend.items().isEmpty());
        QVERIFY(!KeyStore::contains(openAI, backend));
    }

    void saveFailureKeepsItems_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("replace refused") << true << Operation::Store << Kind::Refused << QStringLiteral("sk-new")
                                         << QStringLiteral(
                                                "Could not save the keyring key: the keyring refused the request.");
        QTest::newRow("prompt dismissed")
            << false << Operation::Store << Kind::Dismissed << QStringLiteral("sk-new")
            << QStringLiteral("Could not save the keyring key: the unlock prompt was dismissed.");
        // The blank value sends save down its removing path, so the failure is set on Remove and
        // the sentence speaks of removing.
        QTest::newRow("remove fails") << true << Operation::Remove << Kind::Locked << QStringLiteral(" ")
                                      << QStringLiteral("Could not remove key: the keyring is locked.");
        QTest::newRow("no Secret Service")
            << true << Operation::Store << Kind::NotRunning << QStringLiteral("sk-new")
            << QStringLiteral("Could not save the keyring key: the Secret Service is not running.");
    }

    void saveFailureKeepsItems()
    {
        QFETCH(bool, existing);
        QFETCH(Operation, operation);
        QFETCH(Kind, kind);
        QFETCH(QString, value);
        QFETCH(QString, error);

        MemoryKeyStoreBackend backend;
        if (existing)
            backend.put(openAI, "sk-old");
        backend.put(google, "g-key");
        // Two items if an old key exists, otherwise one; a failed save must not change the number.
        const qsizetype before = backend.items().size();
        // Set after the items are in place, so that it meets only the save under test.
        backend.failWith(operation, kind);

        const auto [thrown, sentence] = keyringErrorOf([&] { KeyStore::save(value, openAI, backend); });
        QCOMPARE(thrown, kind);
        QCOMPARE(sentence, error);
        QCOMPARE(backend.items().size(), before);
        // The old key must survive a failed replacement, and a failed first save must not leave an
        // item.
        QCOMPARE(dataOf(backend, openAI), existing ? QByteArray("sk-old") : QByteArray("(none)"));
        QCOMPARE(dataOf(backend, google), QByteArray("g-key"));
    }

    // Saves to the two services in turn and looks at the other one after a replacement or removal,
    // so a write under the wrong name shows.
    void servicesStayApart()
    {
        MemoryKeyStoreBackend backend;
        KeyStore::save(QStringLiteral("sk-openai"), openAI, backend);
        KeyStore::save(QStringLiteral("g-google"), google, backend);
        KeyStore::save(QStringLiteral("g-google-2"), google, backend);
        QCOMPARE(dataOf(backend, openAI), QByteArray("sk-openai"));
        KeyStore::save(QStringLiteral("sk-openai-2"), openAI, backend);
        QCOMPARE(dataOf(backend, google), QByteArray("g-google-2"));

        // A null string acts like a blank one and removes the item.
        KeyStore::save(QString(), google, backend);
        QCOMPARE(KeyStore::load(openAI, backend), std::optional(QStringLiteral("sk-openai-2")));
        QVERIFY(!KeyStore::contains(google, backend));
        KeyStore::save(QString(), openAI, backend);
        QVERIFY(backend.items().isEmpty());
    }
};

// Gives the tests a QCoreApplication only, so they run without a display.
QTEST_GUILESS_MAIN(KeyStoreTest)
#include "tst_keystore.moc"
