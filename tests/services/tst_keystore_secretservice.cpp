#include "Error.h"
#include "KeyStore.h"
#include "SecretServiceBackend.h"
#include "TestSupport.h"

#include <gio/gio.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Services of their own, so that no other test in the same session meets these items.
const QString openAI = QString::fromLatin1(AppInfo::applicationId) + QStringLiteral(".tst-keystore.openai");
const QString google = QString::fromLatin1(AppInfo::applicationId) + QStringLiteral(".tst-keystore.google");
const QString lockedService = QString::fromLatin1(AppInfo::applicationId) + QStringLiteral(".tst-keystore.locked");

const char *const needsPrivateSession = "Needs the private D-Bus session with its own keyring: run through "
                                        "tests/support/session.sh, as ./test.sh does.";

/// Only the bus that session.sh started may be written to: any other is the user's.
bool onPrivateBus()
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return !bus.isEmpty() && bus == qgetenv("VELUMEN_TEST_BUS");
}

struct VariantUnref
{
    void operator()(GVariant *variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

GVariant *bytes(const QByteArray &data)
{
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.constData(), gsize(data.size()), 1);
}

/// Talks to the Secret Service daemon directly over D-Bus, to see its items apart from the code
/// under test and to do what that code never does (make and lock a collection).
class SecretDaemon
{
public:
    struct Items
    {
        QStringList unlocked;
        QStringList locked;
    };

    SecretDaemon()
        : m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    {
    }
    ~SecretDaemon()
    {
        if (m_bus)
            g_object_unref(m_bus);
    }
    SecretDaemon(const SecretDaemon &) = delete;
    SecretDaemon &operator=(const SecretDaemon &) = delete;

    [[nodiscard]] const QString &error() const { return m_error; }

    [[nodiscard]] Items items(const QString &service)
    {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "service", service.toUtf8().constData());
        g_variant_builder_add(&attributes, "{ss}", "account", "api-key");
        const VariantPtr reply = call(servicePath, serviceInterface, "SearchItems",
                                      g_variant_new("(a{ss})", &attributes), "(aoao)");
        Items items;
        if (reply) {
            items.unlocked = pathsIn(g_variant_get_child_value(reply.get(), 0));
            items.locked = pathsIn(g_variant_get_child_value(reply.get(), 1));
        }
        return items;
    }

    /// The secret of an item and its content type, read in the clear.
    [[nodiscard]] std::pair<QByteArray, QByteArray> secret(const QString &item)
    {
        const QByteArray session = plainSession();
        const VariantPtr reply = call(item.toUtf8(), "org.freedesktop.Secret.Item", "GetSecret",
                                      g_variant_new("(o)", session.constData()), "((oayays))");
        if (!reply)
            return {};
        GVariant *value = nullptr;
        const char *contentType = nullptr;
        g_variant_get(reply.get(), "((o@ay@ays))", nullptr, nullptr, &value, &contentType);
        const VariantPtr owned(value);
        gsize length = 0;
        const auto *data = static_cast<const char *>(g_variant_get_fixed_array(value, &length, 1));
        return {QByteArray(data, qsizetype(length)), QByteArray(contentType)};
    }

    /// A new unlocked collection, made without a prompt; its path, or empty.
    [[nodiscard]] QString createCollection(const QString &label)
    {
        const QByteArray session = plainSession();
        if (session.isEmpty())
            return {};
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label.toUtf8().constData()));
        const VariantPtr reply = call(servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                      "CreateWithMasterPassword",
                                      g_variant_new("(a{sv}(o@ay@ays))", &properties, session.constData(), bytes({}),
                                                    bytes("scratch password"), "text/plain"),
                                      "(o)");
        const char *path = nullptr;
        if (reply)
            g_variant_get(reply.get(), "(&o)", &path);
        return path ? QString::fromUtf8(path) : QString();
    }

    [[nodiscard]] bool lock(const QString &path)
    {
        const QByteArray object = path.toUtf8();
        const char *objects[] = {object.constData(), nullptr};
        return bool(call(servicePath, serviceInterface, "Lock", g_variant_new("(^ao)", objects), "(aoo)"));
    }

    /// A round trip to the daemon; see `UnlockWatch::pings()`.
    void ping() { (void)call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, "()"); }

    void deleteCollection(const QString &path)
    {
        (void)call(path.toUtf8(), "org.freedesktop.Secret.Collection", "Delete", nullptr, "(o)");
    }

private:
    static constexpr const char *servicePath = "/org/freedesktop/secrets";
    static constexpr const char *serviceInterface = "org.freedesktop.Secret.Service";

    static QStringList pathsIn(GVariant *array)
    {
        const VariantPtr owned(array);
        QStringList paths;
        gsize count = 0;
        g_autofree const gchar **objects = g_variant_get_objv(array, &count);
        for (gsize i = 0; i < count; ++i)
            paths.append(QString::fromUtf8(objects[i]));
        return paths;
    }

    QByteArray plainSession()
    {
        const VariantPtr reply = call(servicePath, serviceInterface, "OpenSession",
                                      g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
        const char *path = nullptr;
        if (reply)
            g_variant_get(reply.get(), "(v&o)", nullptr, &path);
        return QByteArray(path);
    }

    VariantPtr call(const QByteArray &path, const char *interface, const char *method, GVariant *arguments,
                    const char *replyType)
    {
        if (!m_bus) {
            m_error = QStringLiteral("no session bus");
            return nullptr;
        }
        GError *error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(m_bus, "org.freedesktop.secrets", path.constData(), interface,
                                                     method, arguments, G_VARIANT_TYPE(replyType),
                                                     G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error));
        if (error) {
            m_error = QString::fromUtf8(error->message);
            g_error_free(error);
        }
        return reply;
    }

    GDBusConnection *m_bus;
    QString m_error;
};

/// Watches the bus, as a monitor, for any client asking the Secret Service to unlock something or
/// to show a prompt.
class UnlockWatch
{
public:
    UnlockWatch()
    {
        GError *error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection) {
            m_error = QString::fromUtf8(error->message);
            g_error_free(error);
            return;
        }
        g_dbus_connection_add_filter(m_connection, &UnlockWatch::filter, this, nullptr);
        const char *rules[] = {"type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'",
                               "type='method_call',interface='org.freedesktop.Secret.Prompt'",
                               "type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping'", nullptr};
        const VariantPtr reply(g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus",
                                                           "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                                                           "BecomeMonitor", g_variant_new("(^asu)", rules, 0U), nullptr,
                                                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error));
        if (!reply) {
            m_error = QString::fromUtf8(error->message);
            g_error_free(error);
        }
    }
    ~UnlockWatch()
    {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }
    UnlockWatch(const UnlockWatch &) = delete;
    UnlockWatch &operator=(const UnlockWatch &) = delete;

    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] int requests() const { return m_requests; }
    /// Pings arrive after everything sent before them on the same connection, so once a ping
    /// shows up here every earlier request has too.
    [[nodiscard]] int pings() const { return m_pings; }

private:
    // Runs on GDBus's worker thread. Takes the calls it sees, so none is dispatched or answered
    // on a connection that may only listen.
    static GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto *self = static_cast<UnlockWatch *>(data);
        if (qstrcmp(g_dbus_message_get_member(message), "Ping") == 0)
            ++self->m_pings;
        else
            ++self->m_requests;
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection *m_connection = nullptr;
    QString m_error;
    std::atomic<int> m_requests = 0;
    std::atomic<int> m_pings = 0;
};

/// Starts a message bus on which nothing is running and nothing can be started.
QString startBareBus(QProcess &daemon, const QTemporaryDir &dir)
{
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return {};
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir="
                 + dir.path().toUtf8()
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n");
    config.close();
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000))
        return {};
    return QString::fromUtf8(daemon.readLine().trimmed());
}

} // namespace

class KeyStoreSecretServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesLoadsReplacesAndRemoves()
    {
        if (!onPrivateBus())
            QSKIP(needsPrivateSession);
        SecretDaemon daemon;
        KeyStore::save(QString(), openAI);
        KeyStore::save(QString(), google);
        QVERIFY(!KeyStore::contains(openAI));
        QCOMPARE(KeyStore::load(openAI), std::nullopt);

        KeyStore::save(QStringLiteral("  sk-first \n"), openAI);
        KeyStore::save(QStringLiteral("g-key"), google);
        QVERIFY(KeyStore::contains(openAI));
        QCOMPARE(KeyStore::load(openAI), std::optional(QStringLiteral("sk-first")));
        const QStringList created = daemon.items(openAI).unlocked;
        QCOMPARE(created.size(), 1);
        QCOMPARE(daemon.secret(created.first()), std::pair(QByteArray("sk-first"), QByteArray("text/plain")));

        // Replacing updates the same item rather than adding another.
        KeyStore::save(QStringLiteral("sk-second"), openAI);
        QCOMPARE(daemon.items(openAI).unlocked, created);
        QCOMPARE(daemon.secret(created.first()).first, QByteArray("sk-second"));
        QCOMPARE(KeyStore::load(openAI), std::optional(QStringLiteral("sk-second")));
        QCOMPARE(KeyStore::load(google), std::optional(QStringLiteral("g-key")));

        KeyStore::save(QStringLiteral(" \n"), openAI);
        QVERIFY(!KeyStore::contains(openAI));
        QCOMPARE(KeyStore::load(openAI), std::nullopt);
        QVERIFY(daemon.items(openAI).unlocked.isEmpty());
        KeyStore::save(QStringLiteral(" "), openAI); // nothing left to remove

        QVERIFY(KeyStore::contains(google));
        QCOMPARE(KeyStore::load(google), std::optional(QStringLiteral("g-key")));
        KeyStore::save(QString(), google);
        QVERIFY(daemon.items(google).unlocked.isEmpty());
    }

    void presenceOfLockedItemNeedsNoUnlock()
    {
        if (!onPrivateBus())
            QSKIP(needsPrivateSession);
        SecretDaemon daemon;
        const QString collection = daemon.createCollection(QStringLiteral("Velumen test, locked"));
        QVERIFY2(!collection.isEmpty(), qPrintable(daemon.error()));
        auto cleanup = qScopeGuard([&] { daemon.deleteCollection(collection); });

        SecretServiceBackend intoCollection(collection);
        KeyStore::save(QStringLiteral("sk-locked"), lockedService, intoCollection);
        const QStringList items = daemon.items(lockedService).unlocked;
        QCOMPARE(items.size(), 1);
        QVERIFY2(daemon.lock(collection), qPrintable(daemon.error()));
        QCOMPARE(daemon.items(lockedService).locked, items);

        UnlockWatch watch;
        QVERIFY2(watch.error().isEmpty(), qPrintable(watch.error()));
        QVERIFY(KeyStore::contains(lockedService));
        daemon.ping();
        QTRY_COMPARE(watch.pings(), 1);
        QCOMPARE(watch.requests(), 0);
        QCOMPARE(daemon.items(lockedService).locked, items);

        // Reading may ask; the session has no display for a prompt, so the unlock is refused.
        QCOMPARE(errorTextOf<MakerError>([] { (void)KeyStore::load(lockedService); }),
                 QStringLiteral("Could not read the keyring: the unlock prompt was dismissed."));
        daemon.ping();
        QTRY_COMPARE(watch.pings(), 2);
        QVERIFY(watch.requests() > 0);
        QCOMPARE(daemon.items(lockedService).locked, items);
    }

    void presenceWithoutSecretService_data()
    {
        QTest::addColumn<bool>("bareBus");
        QTest::newRow("dead bus socket") << false;
        QTest::newRow("bus without a Secret Service") << true;
    }

    void presenceWithoutSecretService()
    {
        QFETCH(bool, bareBus);
        QTemporaryDir dir;
        QProcess bus;
        auto stopBus = qScopeGuard([&] {
            bus.kill();
            bus.waitForFinished();
        });
        const QString address = bareBus ? startBareBus(bus, dir)
                                        : QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus"));
        QVERIFY(!address.isEmpty());

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(KEYSTORE_PROBE), {openAI});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(
            probe.readAllStandardOutput(),
            QByteArray("Could not check saved API key: the Secret Service is not running. Open API settings to check "
                       "access.\n"));
    }
};

QTEST_GUILESS_MAIN(KeyStoreSecretServiceTest)
#include "tst_keystore_secretservice.moc"
