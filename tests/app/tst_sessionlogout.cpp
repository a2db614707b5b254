#include "SessionLogout.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// What the session manager saw of one request.
class FakeRequest : public SessionLogout::Request
{
public:
    explicit FakeRequest(bool interaction)
        : m_interaction(interaction)
    {
    }
    bool allowsInteraction() override
    {
        ++interactionAsked;
        return m_interaction;
    }
    void release() override { ++released; }
    void cancel() override { ++cancelled; }

    int interactionAsked = 0;
    int released = 0;
    int cancelled = 0;

private:
    bool m_interaction;
};

} // namespace

enum class Then { Nothing, AnswerQuit, AnswerKeepWorking, WorkEnds };

Q_DECLARE_METATYPE(Then)
Q_DECLARE_METATYPE(SessionLogout::Outcome)

// A logout or shutdown announced by the session manager while a paid still may be on its way.
class SessionLogoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decides_data()
    {
        QTest::addColumn<bool>("paid");
        QTest::addColumn<bool>("interaction");
        QTest::addColumn<Then>("then");
        QTest::addColumn<SessionLogout::Outcome>("outcome");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("atLeast");

        using O = SessionLogout::Outcome;
        // With nothing paid the session is not even asked for a turn to interact.
        QTest::newRow("nothing paid") << false << true << Then::Nothing << O::Free << false << false << 0;
        QTest::newRow("asked: Keep working")
            << true << true << Then::AnswerKeepWorking << O::Cancelled << true << true << 300;
        QTest::newRow("asked: Quit") << true << true << Then::AnswerQuit << O::Quit << true << false << 300;
        QTest::newRow("asked: the still arrives first")
            << true << true << Then::WorkEnds << O::WorkEnded << true << false << 300;
        QTest::newRow("no question: held until the still arrives")
            << true << false << Then::WorkEnds << O::WorkEnded << false << false << 300;
        QTest::newRow("no question: held to the bound")
            << true << false << Then::Nothing << O::GaveUp << false << false << 1000;
    }

    void decides()
    {
        QFETCH(bool, paid);
        QFETCH(bool, interaction);
        QFETCH(Then, then);
        QFETCH(SessionLogout::Outcome, outcome);
        QFETCH(bool, asked);
        QFETCH(bool, cancelled);
        QFETCH(int, atLeast);

        bool holding = paid;
        SessionLogout logout([&holding] { return holding; }, 1s);
        int questions = 0;
        int withdrawn = 0;
        std::function<void(bool)> answer;
        logout.setQuestion({[&](std::function<void(bool)> reply) {
                                ++questions;
                                answer = std::move(reply);
                            },
                            [&] { ++withdrawn; }});
        QTimer::singleShot(300ms, this, [&] {
            switch (then) {
            case Then::AnswerQuit:
            case Then::AnswerKeepWorking:
                QVERIFY(answer);
                answer(then == Then::AnswerQuit);
                break;
            case Then::WorkEnds:
                holding = false;
                logout.recheck();
                break;
            case Then::Nothing:
                break;
            }
        });

        FakeRequest request(interaction);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(logout.handle(request), outcome);
        QVERIFY2(clock.elapsed() >= atLeast && clock.elapsed() < atLeast + 4000,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(questions, asked ? 1 : 0);
        QCOMPARE(request.cancelled, cancelled ? 1 : 0);
        QCOMPARE(request.interactionAsked, paid ? 1 : 0);
        // A granted turn to interact is given back, unless the cancel ends it: a release
        // would first tell the manager to go on.
        QCOMPARE(request.released, asked && !cancelled ? 1 : 0);
        // The question goes away by itself when the still arrives.
        QCOMPARE(withdrawn, then == Then::WorkEnds && asked ? 1 : 0);
        // An answer after the logout is decided changes nothing.
        if (answer)
            answer(false);
        QCOMPARE(request.cancelled, cancelled ? 1 : 0);
    }

    // The question is the window's quit alert, a QML Dialog: "Keep working" (its reject)
    // cancels, "Quit" (its accept) lets the session end, and the still's arrival closes it.
    void asksWithTheQuitAlert()
    {
        QQmlApplicationEngine engine;
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                visible: true
                width: 400; height: 300
                Dialog { objectName: "quitAlert"; standardButtons: Dialog.Ok | Dialog.Cancel }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QObject *alert = window->findChild<QObject *>(QStringLiteral("quitAlert"));
        QVERIFY(alert);

        bool holding = true;
        SessionLogout logout([&holding] { return holding; }, 1s);
        logout.setQuestion(SessionLogout::alertQuestion([&] { return alert; }));
        const auto decide = [&](const char *then) {
            QTimer::singleShot(200ms, this, [&, then] {
                if (!alert->property("visible").toBool()) {
                    qWarning("the quit alert was not shown");
                    holding = false;
                    logout.recheck();
                    return;
                }
                if (qstrcmp(then, "arrives") == 0) {
                    holding = false;
                    logout.recheck();
                } else {
                    QMetaObject::invokeMethod(alert, then);
                }
            });
            FakeRequest request(true);
            const SessionLogout::Outcome outcome = logout.handle(request);
            return std::pair(outcome, request.cancelled);
        };

        QCOMPARE(decide("reject"), std::pair(SessionLogout::Outcome::Cancelled, 1));
        QTRY_VERIFY(!alert->property("visible").toBool());
        QCOMPARE(decide("accept"), std::pair(SessionLogout::Outcome::Quit, 0));
        QTRY_VERIFY(!alert->property("visible").toBool());
        QCOMPARE(decide("arrives"), std::pair(SessionLogout::Outcome::WorkEnded, 0));
        QTRY_VERIFY(!alert->property("visible").toBool());
    }
};

QTEST_MAIN(SessionLogoutTest)
#include "tst_sessionlogout.moc"
