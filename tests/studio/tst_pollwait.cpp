/*
 * Checks that pollWait() lasts its full duration, and that a token cancelled before or during the
 * wait ends it with a CancelledError.
 */
#include "Error.h"
#include "AwaitTask.h"
#include "PollWait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class PollWaitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitsTheWholeDuration()
    {
        QElapsedTimer clock;
        clock.start();
        awaitTask(pollWait(120ms, {}));
        QVERIFY(clock.elapsed() >= 120);
    }

    void cancellationEndsTheWaitAtOnce()
    {
        const CancellationToken token;
        // The lambda holds a copy, so copies of a token have to share one cancelled state. It
        // fires 50 ms into a wait of 10 s.
        QTimer::singleShot(50, [token] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(CancelledError, awaitTask(pollWait(10s, token)));
        QVERIFY(clock.elapsed() < 5000);
    }

    void alreadyCancelledTokenDoesNotWait()
    {
        const CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, awaitTask(pollWait(10s, token)));
    }
};

QTEST_GUILESS_MAIN(PollWaitTest)
#include "tst_pollwait.moc"
