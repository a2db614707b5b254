#include "AppInfo.h"
#include "AppServices.h"
#include "LaunchTest.h"
#include "UpdateServer.h"
#include "WindowControls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QUrl productPage(QStringLiteral("https://maker.invalid/software/novlux/"));

QByteArray runReport(int &status)
{
    std::FILE *out = std::tmpfile();
    status = LaunchTest::report(out);
    std::rewind(out);
    char line[256] = {};
    const size_t read = std::fread(line, 1, sizeof line - 1, out);
    std::fclose(out);
    return QByteArray(line, qsizetype(read));
}

} // namespace

class AppServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openDocument_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("opened"); // a file of the folder, or empty for the product page

        const QString manual = QStringLiteral("NOVLUX-User-Manual");
        const QString eula = QStringLiteral("NOVLUX-EULA");
        QTest::newRow("exact name") << QStringList{"NOVLUX-User-Manual.pdf"} << manual << "NOVLUX-User-Manual.pdf";
        QTest::newRow("name with a version suffix")
            << QStringList{"NOVLUX-User-Manual-2.1.pdf"} << manual << "NOVLUX-User-Manual-2.1.pdf";
        QTest::newRow("first in name order")
            << QStringList{"NOVLUX-EULA-b.pdf", "NOVLUX-EULA-a.pdf"} << eula << "NOVLUX-EULA-a.pdf";
        QTest::newRow("other documents are not taken")
            << QStringList{"NOVLUX-EULA.pdf", "NOVLUX-Privacy-Notice.pdf"} << QStringLiteral("NOVLUX-Privacy-Notice")
            << "NOVLUX-Privacy-Notice.pdf";
        QTest::newRow("upper-case extension") << QStringList{"NOVLUX-EULA.PDF"} << eula << QString();
        QTest::newRow("other extensions")
            << QStringList{"NOVLUX-EULA.pdf.txt", "NOVLUX-EULA.txt", "NOVLUX-EULA"} << eula << QString();
        QTest::newRow("prefix is case-sensitive") << QStringList{"novlux-eula.pdf"} << eula << QString();
        QTest::newRow("name inside, not at the start") << QStringList{"Old-NOVLUX-EULA.pdf"} << eula << QString();
        QTest::newRow("empty folder") << QStringList{} << eula << QString();
    }

    void openDocument()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, opened);

        QTemporaryDir folder;
        for (const QString &file : std::as_const(files)) {
            QFile pdf(folder.filePath(file));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
        }
        QList<QUrl> urls;
        AppServices services;
        services.setOpener([&](const QUrl &url) { urls.append(url); });
        services.setResourceFolder(folder.path());
        services.setProductPage(productPage);

        services.openDocument(name);

        const QUrl expected = opened.isEmpty() ? productPage : QUrl::fromLocalFile(folder.filePath(opened));
        QCOMPARE(urls, QList<QUrl>{expected});
    }

    void openDocumentFallsBackWithoutItsFolder()
    {
        QList<QUrl> urls;
        AppServices services;
        services.setOpener([&](const QUrl &url) { urls.append(url); });
        services.setProductPage(productPage);

        services.setResourceFolder(std::nullopt);
        services.openDocument(QStringLiteral("NOVLUX-EULA"));
        services.setResourceFolder(QStringLiteral("/nonexistent/velumen/help"));
        services.openDocument(QStringLiteral("NOVLUX-EULA"));
        QCOMPARE(urls, (QList<QUrl>{productPage, productPage}));

        // A build that names no web site has no page to fall back on.
        services.setProductPage(QUrl());
        services.openDocument(QStringLiteral("NOVLUX-EULA"));
        QCOMPARE(urls.size(), 2);
    }

    void productPageIsOnTheMakersSite()
    {
        if (!UpdateServer::buildHost().isEmpty())
            QSKIP("this build names an update server");
        // A loopback override stands in for the maker's site; a foreign one is ignored.
        qunsetenv("VELUMEN_MAKER_URL");
        QCOMPARE(AppServices::defaultProductPage(), QUrl());
        qputenv("VELUMEN_MAKER_URL", "https://127.0.0.1:8443");
        QCOMPARE(AppServices::defaultProductPage(), QUrl(QStringLiteral("https://127.0.0.1:8443/software/novlux/")));
        qputenv("VELUMEN_MAKER_URL", "https://maker.example");
        QCOMPARE(AppServices::defaultProductPage(), QUrl());
        qunsetenv("VELUMEN_MAKER_URL");
    }

    void helpFolderOfAnInstalledProgram()
    {
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        // Not installed yet: the documents the build made.
        QCOMPARE(AppServices::defaultResourceFolder(bin), QStringLiteral(VELUMEN_HELP_BUILD_DIR));
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/velumen/help")));
        QCOMPARE(AppServices::defaultResourceFolder(bin), prefix.filePath(QStringLiteral("share/velumen/help")));
    }

    void buildTreeHoldsTheDocuments()
    {
        for (const char *name : {"NOVLUX-User-Manual", "NOVLUX-EULA", "NOVLUX-Privacy-Notice"}) {
            QList<QUrl> urls;
            AppServices services;
            services.setOpener([&](const QUrl &url) { urls.append(url); });
            services.openDocument(QString::fromLatin1(name));
            QCOMPARE(urls.size(), 1);
            QVERIFY2(urls.first().isLocalFile(), qPrintable(urls.first().toString()));
            QFile pdf(urls.first().toLocalFile());
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QVERIFY(pdf.read(5) == "%PDF-");
        }
    }

    void scheduleRunsFirstCheckThenRepeats()
    {
        AppServices services;
        QList<qint64> polls;
        int manual = 0;
        QElapsedTimer clock;
        services.setUpdateChecks([&] { polls.append(clock.elapsed()); }, [&] { ++manual; });
        services.setSchedule({150ms, 400ms});

        clock.start();
        services.start();
        QTRY_COMPARE_WITH_TIMEOUT(polls.size(), 3, 5000);
        // The one-shot comes first; the repeating timer's first firing is a whole interval after
        // start. Coarse timers may fire up to 5 % early, and a repeating one counts each interval
        // from its last (possibly early) firing, so the slack adds up: allow 10 %.
        QVERIFY2(polls.at(0) >= 135 && polls.at(0) < 380, qPrintable(QString::number(polls.at(0))));
        QVERIFY2(polls.at(1) >= 360, qPrintable(QString::number(polls.at(1))));
        QVERIFY2(polls.at(2) >= 720, qPrintable(QString::number(polls.at(2))));
        QVERIFY2(polls.at(2) - polls.at(1) >= 360, qPrintable(QString::number(polls.at(2) - polls.at(1))));
        QCOMPARE(manual, 0);

        services.checkForUpdates();
        QCOMPARE(manual, 1);
    }

    void launchTestFlag_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("selects");
        QTest::newRow("1") << true << QByteArray("1") << true;
        QTest::newRow("absent") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray("") << false;
        QTest::newRow("true") << true << QByteArray("true") << false;
        QTest::newRow("01") << true << QByteArray("01") << false;
        QTest::newRow("1 and a space") << true << QByteArray("1 ") << false;
    }

    void launchTestFlag()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(bool, selects);
        QCOMPARE(LaunchTest::selects(set ? std::optional(value) : std::nullopt), selects);
    }

    void launchTestReport()
    {
        int status = -1;
        QCOMPARE(runReport(status), QByteArray("Velumen launch test: no window\n"));
        QCOMPARE(status, 1);

        QWindow dialog;
        dialog.setFlags(Qt::Dialog);
        dialog.show();
        QWindow hidden;
        hidden.create();
        QCOMPARE(runReport(status), QByteArray("Velumen launch test: no window\n"));
        QCOMPARE(status, 1);

        QWindow window;
        window.show();
        QCOMPARE(runReport(status), "Velumen launch test OK " + AppInfo::version().toUtf8() + '\n');
        QCOMPARE(status, 0);
    }

    void versionComesFromTheBuild() { QCOMPARE(AppInfo::version(), QStringLiteral(VELUMEN_EXPECTED_VERSION)); }
};

QTEST_MAIN(AppServicesTest)
#include "tst_appservices.moc"
