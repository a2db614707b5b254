#include "SessionLogout.h"

#include "AppLog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSessionManager>
#include <QTimer>

#include <memory>
#include <utility>
#include <optional>

namespace {

class ManagerRequest final : public SessionLogout::Request
{
public:
    explicit ManagerRequest(QSessionManager &manager)
        : m_manager(manager)
    {
    }
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void release() override { m_manager.release(); }
    void cancel() override { m_manager.cancel(); }

private:
    QSessionManager &m_manager;
};

// The answer of one alert, a QML Dialog: its accepted() or rejected() signal.
class AlertAnswer : public QObject
{
    Q_OBJECT

public:
    AlertAnswer(QObject *alert, std::function<void(bool)> answer)
        : QObject(alert)
        , m_answer(std::move(answer))
    {
        const QMetaObject *type = alert->metaObject();
        const QMetaObject *own = metaObject();
        connect(alert, type->method(type->indexOfSignal("accepted()")), this,
                own->method(own->indexOfSlot("onAccepted()")));
        connect(alert, type->method(type->indexOfSignal("rejected()")), this,
                own->method(own->indexOfSlot("onRejected()")));
    }

    // No answer from now on; the object goes once the alert's signal is over.
    void disarm()
    {
        m_answer = nullptr;
        deleteLater();
    }

private Q_SLOTS:
    void onAccepted() { reply(true); }
    void onRejected() { reply(false); }

private:
    void reply(bool quit)
    {
        if (const auto answer = std::exchange(m_answer, nullptr))
            answer(quit);
    }

    std::function<void(bool)> m_answer;
};

} // namespace

SessionLogout::Question SessionLogout::alertQuestion(std::function<QObject *()> findAlert)
{
    // The answer of the question now shown; a new question or a withdrawal ends it.
    const auto current = std::make_shared<QPointer<AlertAnswer>>();
    const auto end = [current] {
        if (*current)
            (*current)->disarm();
        *current = nullptr;
    };
    Question question;
    question.ask = [findAlert, current, end](std::function<void(bool)> answer) {
        end();
        QObject *alert = findAlert();
        if (!alert) {
            qCWarning(lcApp) << "no quit question to ask: the session ends";
            answer(true);
            return;
        }
        *current = new AlertAnswer(alert, [end, answer](bool quit) {
            end();
            answer(quit);
        });
        QMetaObject::invokeMethod(alert, "open");
    };
    question.withdraw = [findAlert, end] {
        end();
        if (QObject *alert = findAlert())
            QMetaObject::invokeMethod(alert, "close");
    };
    return question;
}

SessionLogout::SessionLogout(std::function<bool()> holding, std::chrono::milliseconds bound, QObject *parent)
    : QObject(parent)
    , m_holding(std::move(holding))
    , m_bound(bound)
{
}

SessionLogout::~SessionLogout()
{
    if (m_waiting)
        m_waiting->quit();
}

void SessionLogout::attach(QGuiApplication &application)
{
    // Direct: the manager must have its answer when the signal returns.
    connect(
        &application, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager &manager) {
            ManagerRequest request(manager);
            handle(request);
        },
        Qt::DirectConnection);
}

void SessionLogout::recheck()
{
    if (m_waiting && !m_holding())
        m_waiting->quit();
}

SessionLogout::Outcome SessionLogout::handle(Request &request)
{
    // A second request while one waits (a manager that asks again) takes the first one's answer.
    if (m_waiting || !m_holding())
        return Outcome::Free;
    const bool asking = m_question.ask && request.allowsInteraction();
    // Asking for the turn to interact may itself have waited.
    if (!m_holding()) {
        if (asking)
            request.release();
        return Outcome::WorkEnded;
    }

    QEventLoop loop;
    m_waiting = &loop;
    // Shared with the question, which may answer after this request is over.
    struct Answer
    {
        std::optional<bool> quit;
        bool over = false;
    };
    const auto answer = std::make_shared<Answer>();
    QTimer bound;
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    if (asking) {
        qCWarning(lcApp) << "the session is ending while a paid still is on its way: asking whether to quit";
        QPointer<QEventLoop> waiting = &loop;
        m_question.ask([answer, waiting](bool quit) {
            if (answer->over || answer->quit)
                return;
            answer->quit = quit;
            if (waiting)
                waiting->quit();
        });
    } else {
        qCWarning(lcApp) << "the session is ending while a paid still is on its way: holding it for"
                         << std::chrono::duration_cast<std::chrono::seconds>(m_bound).count() << "s at most";
        connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(m_bound);
    }
    loop.exec();
    m_waiting = nullptr;

    Outcome outcome = Outcome::GaveUp;
    if (answer->quit)
        outcome = *answer->quit ? Outcome::Quit : Outcome::Cancelled;
    else if (!m_holding())
        outcome = Outcome::WorkEnded;
    if (asking) {
        // An answer that comes later changes nothing.
        answer->over = true;
        if (!answer->quit && m_question.withdraw)
            m_question.withdraw();
    }
    // Releasing tells the manager that the logout may go on; a cancel tells it with the end
    // of the interaction instead.
    if (outcome == Outcome::Cancelled)
        request.cancel();
    else if (asking)
        request.release();
    qCDebug(lcApp) << "session end:" << outcome;
    return outcome;
}

#include "SessionLogout.moc"
