#include "UpdateTypes.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

// The update check's alerts as the window shows them: one at a time, in the order asked.
class UpdateAlertsTest : public QObject
{
    Q_OBJECT

    using Alert = UpdatePrompter::Alert;
    using Style = UpdatePrompter::Style;

    // Asks `alert` and notes its answer in `answers` under `name`.
    static QCoro::Task<void> ask(UpdateAlerts &alerts, Alert alert, QString name, QStringList *answers)
    {
        const int button = co_await alerts.ask(std::move(alert));
        answers->append(name + QLatin1Char('=') + QString::number(button));
    }

private Q_SLOTS:
    void alertsWaitTheirTurnInOrder()
    {
        UpdateAlerts alerts;
        QSignalSpy changed(&alerts, &UpdateAlerts::currentChanged);
        QStringList answers;
        std::vector<QCoro::Task<void>> asked;
        asked.push_back(ask(alerts,
                            {Style::Warning,
                             QStringLiteral("First"),
                             QStringLiteral("Details"),
                             {QStringLiteral("Download"), QStringLiteral("Later")}},
                            QStringLiteral("first"), &answers));
        asked.push_back(
            ask(alerts, {Style::Informational, QStringLiteral("Second"), {}, {}}, QStringLiteral("second"), &answers));
        asked.push_back(ask(alerts,
                            {Style::Informational,
                             QStringLiteral("Third"),
                             {},
                             {QStringLiteral("Install"), QStringLiteral("Show"), QStringLiteral("Cancel")}},
                            QStringLiteral("third"), &answers));

        // Only the first shows; the others do not replace it.
        QCOMPARE(changed.count(), 1);
        QVERIFY(alerts.showing());
        QVERIFY(alerts.currentWarning());
        QCOMPARE(alerts.currentMessage(), QStringLiteral("First"));
        QCOMPARE(alerts.currentInformativeText(), QStringLiteral("Details"));
        QCOMPARE(alerts.currentButtons(), QStringList({QStringLiteral("Download"), QStringLiteral("Later")}));

        alerts.choose(0);
        QTRY_COMPARE(answers, QStringList{QStringLiteral("first=0")});
        // A lone alert without buttons offers "OK".
        QCOMPARE(alerts.currentMessage(), QStringLiteral("Second"));
        QVERIFY(!alerts.currentWarning());
        QCOMPARE(alerts.currentButtons(), QStringList{QStringLiteral("OK")});

        alerts.dismiss();
        QCOMPARE(alerts.currentMessage(), QStringLiteral("Third"));
        // Dismissing picks the last button; an index past the buttons is the last one too.
        alerts.dismiss();
        // Answers given at once all arrive.
        QTRY_COMPARE(answers,
                     QStringList({QStringLiteral("first=0"), QStringLiteral("second=0"), QStringLiteral("third=2")}));
        QVERIFY(!alerts.showing());
        QCOMPARE(alerts.currentButtons(), QStringList());
        QCOMPARE(changed.count(), 4);

        // With nothing shown, an answer goes nowhere.
        alerts.choose(0);
        alerts.dismiss();
        QTest::qWait(10);
        QCOMPARE(answers.size(), 3);
        QCOMPARE(changed.count(), 4);
    }

    void answersOutOfRangeAreClamped()
    {
        UpdateAlerts alerts;
        QStringList answers;
        std::vector<QCoro::Task<void>> asked;
        const QStringList buttons{QStringLiteral("Download"), QStringLiteral("Later")};
        asked.push_back(
            ask(alerts, {Style::Informational, QStringLiteral("A"), {}, buttons}, QStringLiteral("a"), &answers));
        asked.push_back(
            ask(alerts, {Style::Informational, QStringLiteral("B"), {}, buttons}, QStringLiteral("b"), &answers));
        alerts.choose(7);
        alerts.choose(-3);
        QTRY_COMPARE(answers, QStringList({QStringLiteral("a=1"), QStringLiteral("b=0")}));
    }

    void alertsLeftWhenTheWindowGoesAreDismissed()
    {
        QStringList answers;
        std::vector<QCoro::Task<void>> asked;
        {
            UpdateAlerts alerts;
            const QStringList buttons{QStringLiteral("Download"), QStringLiteral("Later")};
            asked.push_back(
                ask(alerts, {Style::Informational, QStringLiteral("A"), {}, buttons}, QStringLiteral("a"), &answers));
            asked.push_back(
                ask(alerts, {Style::Informational, QStringLiteral("B"), {}, {}}, QStringLiteral("b"), &answers));
        }
        QTRY_COMPARE(answers, QStringList({QStringLiteral("a=1"), QStringLiteral("b=0")}));
    }

    // The check may ask again as it hears an answer: the new alert waits behind the next one.
    void anAlertAskedOnAnAnswerWaitsBehindTheQueue()
    {
        UpdateAlerts alerts;
        QStringList answers;
        std::vector<QCoro::Task<void>> asked;
        // The tasks stay where they are while one of them adds another.
        asked.reserve(4);
        auto chained = [&]() -> QCoro::Task<void> {
            co_await alerts.ask({Style::Informational, QStringLiteral("A"), {}, {}});
            asked.push_back(
                ask(alerts, {Style::Informational, QStringLiteral("C"), {}, {}}, QStringLiteral("c"), &answers));
        };
        asked.push_back(chained());
        asked.push_back(
            ask(alerts, {Style::Informational, QStringLiteral("B"), {}, {}}, QStringLiteral("b"), &answers));
        alerts.choose(0);
        QCOMPARE(alerts.currentMessage(), QStringLiteral("B"));
        // The check hears its answer and asks again, behind the alert already waiting.
        QTRY_COMPARE(int(asked.size()), 3);
        QCOMPARE(alerts.currentMessage(), QStringLiteral("B"));
        alerts.choose(0);
        QTRY_COMPARE(alerts.currentMessage(), QStringLiteral("C"));
        alerts.choose(0);
        QTRY_COMPARE(answers, QStringList({QStringLiteral("b=0"), QStringLiteral("c=0")}));
        QVERIFY(!alerts.showing());
    }
};

QTEST_GUILESS_MAIN(UpdateAlertsTest)

#include "tst_updatealerts.moc"
