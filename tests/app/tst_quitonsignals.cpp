#include "QuitOnSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace std::chrono_literals;

// SIGTERM ends the event loop as a quit does; what is held (a paid still on its way) is waited
// for, within a bound.
class QuitOnSignalsTest : public QObject
{
    Q_OBJECT

    // Runs the event loop after a SIGTERM; returns how long it ran and its exit code.
    static std::pair<qint64, int> runAfterSigterm()
    {
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QElapsedTimer clock;
        clock.start();
        const int code = QCoreApplication::exec();
        return {clock.elapsed(), code};
    }

private Q_SLOTS:
    void quitsAtOnceWithNothingHeld()
    {
        QuitOnSignals quit;
        quit.setHold([] { return false; }, 10s);
        const auto [took, code] = runAfterSigterm();
        QCOMPARE(code, 0);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    }

    void waitsForWhatIsHeld()
    {
        QuitOnSignals quit;
        bool holding = true;
        quit.setHold([&holding] { return holding; }, 10s);
        QTimer::singleShot(600ms, [&holding] { holding = false; });
        const auto [took, code] = runAfterSigterm();
        QCOMPARE(code, 0);
        QVERIFY2(took >= 600 && took < 5000, qPrintable(QString::number(took)));
    }

    void givesUpAtTheBound()
    {
        QuitOnSignals quit;
        quit.setHold([] { return true; }, 500ms);
        const auto [took, code] = runAfterSigterm();
        QCOMPARE(code, 0);
        QVERIFY2(took >= 500 && took < 5000, qPrintable(QString::number(took)));
    }
};

QTEST_GUILESS_MAIN(QuitOnSignalsTest)
#include "tst_quitonsignals.moc"
