/*
 * Checks how Endpoints::fromEnvironment() treats overrides: accepted values replace an address,
 * and refused ones leave the public default in place without an error. The environments are built
 * in code, so the variables of the test process play no part. One test runs each address through
 * the three service variables; the other covers the download hosts and the certificate file, and
 * needs the openssl program.
 */
#include "Endpoints.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <QFile>
#include <QProcess>

class EndpointsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Accepted values use https, name a loopback host and have neither user info nor a path beyond
    // a single slash.
    void serviceOverrides_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // empty: the public default stays

        QTest::newRow("ipv4 loopback") << "https://127.0.0.1:8443"
                                       << "https://127.0.0.1:8443";
        QTest::newRow("other loopback address") << "https://127.4.5.6:9000"
                                                << "https://127.4.5.6:9000";
        // The trailing slash must be dropped: QUrl treats an address with the path "/" and one
        // without a path as different.
        QTest::newRow("localhost") << "https://localhost:8443/"
                                   << "https://localhost:8443";
        QTest::newRow("ipv6 loopback") << "https://[::1]:8443"
                                       << "https://[::1]:8443";
        QTest::newRow("public host") << "https://evil.example:443"
                                     << "";
        QTest::newRow("private address") << "https://192.168.1.10:8443"
                                         << "";
        // A check on the start of the host name would let this one and the next through, so the
        // whole host has to match.
        QTest::newRow("loopback-looking name") << "https://127.0.0.1.evil.example"
                                               << "";
        QTest::newRow("localhost subdomain") << "https://localhost.evil.example"
                                             << "";
        // Loopback alone is not enough: without TLS the override is refused.
        QTest::newRow("plain http") << "http://127.0.0.1:8443"
                                    << "";
        QTest::newRow("user info") << "https://user@127.0.0.1:8443"
                                   << "";
        QTest::newRow("path") << "https://127.0.0.1:8443/v1"
                              << "";
        QTest::newRow("garbage") << "not a url"
                                 << "";
    }

    void serviceOverrides()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const Endpoints defaults = Endpoints::publicDefaults();
        // Pairs each variable with a pointer to the member it sets, so one loop covers all three
        // services.
        for (const auto &[name, field] :
             {std::pair{"VELUMEN_OPENAI_URL", &Endpoints::openAI}, std::pair{"VELUMEN_GEMINI_URL", &Endpoints::gemini},
              std::pair{"VELUMEN_MAKER_URL", &Endpoints::makerSite}}) {
            // Made anew for each variable, so only one override is set at a time.
            QProcessEnvironment environment;
            environment.insert(QLatin1String(name), value);
            const Endpoints endpoints = Endpoints::fromEnvironment(environment);
            QCOMPARE(endpoints.*field, expected.isEmpty() ? defaults.*field : QUrl(expected));
        }
    }

    void downloadHostsAndAuthorities()
    {
        QTemporaryDir dir;
        const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
        // Makes a throwaway self-signed certificate. -nodes leaves the key unencrypted, so openssl
        // does not stop to ask for a passphrase.
        QVERIFY(QProcess::execute(QStringLiteral("openssl"),
                                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=t"), QStringLiteral("-keyout"),
                                   dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), caPath})
                == 0);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELUMEN_GEMINI_STORAGE_HOST"), QStringLiteral("127.0.0.2"));
        environment.insert(QStringLiteral("VELUMEN_GEMINI_DOWNLOAD_DOMAIN"), QStringLiteral("localhost"));
        environment.insert(QStringLiteral("VELUMEN_CA_FILE"), caPath);
        Endpoints endpoints = Endpoints::fromEnvironment(environment);
        QCOMPARE(endpoints.geminiStorageHost, QStringLiteral("127.0.0.2"));
        QCOMPARE(endpoints.geminiDownloadDomain, QStringLiteral("localhost"));
        // The file holds one certificate, so exactly one authority is expected.
        QCOMPARE(endpoints.loopbackAuthorities.size(), 1);

        environment.insert(QStringLiteral("VELUMEN_GEMINI_STORAGE_HOST"), QStringLiteral("storage.evil.example"));
        environment.insert(QStringLiteral("VELUMEN_GEMINI_DOWNLOAD_DOMAIN"), QStringLiteral("0.0.1"));
        endpoints = Endpoints::fromEnvironment(environment);
        QCOMPARE(endpoints.geminiStorageHost, Endpoints::publicDefaults().geminiStorageHost);
        QCOMPARE(endpoints.geminiDownloadDomain, Endpoints::publicDefaults().geminiDownloadDomain);
    }
};

// Runs without an application object, so tests added here cannot count on an event loop;
// QProcess::execute() simply blocks until openssl ends.
QTEST_APPLESS_MAIN(EndpointsTest)
#include "tst_endpoints.moc"
