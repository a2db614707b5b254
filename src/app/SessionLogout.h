#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QEventLoop;
class QGuiApplication;

/// @brief Takes part in the desktop's logout and shutdown as the session manager announces
/// them (XSMP through Qt's `QSessionManager`). While paid work is on its way it asks the user
/// as quitting does, and "Keep working" cancels the logout; where the session allows no
/// question, the logout is held until the work is over, within a bound. With nothing paid on
/// its way the answer is immediate.
///
/// The session manager wants its answer before the request handler returns, so the handler
/// runs the event loop until it has one: the window stays live meanwhile.
class SessionLogout : public QObject
{
    Q_OBJECT

public:
    /// What a logout needs of `QSessionManager`, which only Qt can make.
    class Request
    {
    public:
        virtual ~Request() = default;
        /// Whether the user may be asked; may wait for the session's turn to ask.
        virtual bool allowsInteraction() = 0;
        /// Done asking: the logout may go on.
        virtual void release() = 0;
        /// The logout is not to happen; ends the interaction too.
        virtual void cancel() = 0;
    };

    /// The question, shown until `answer` is called with true for "Quit", false for "Keep
    /// working", or until `withdraw` is called.
    struct Question
    {
        std::function<void(std::function<void(bool quit)> answer)> ask;
        std::function<void()> withdraw;
    };

    enum class Outcome {
        /// Nothing was on its way.
        Free,
        /// The user chose "Quit".
        Quit,
        /// The user chose "Keep working": the logout was cancelled.
        Cancelled,
        /// The work ended before the user answered, or while the logout was held.
        WorkEnded,
        /// The bound passed with the work still on its way.
        GaveUp,
    };
    Q_ENUM(Outcome)

    /// `holding` tells whether paid work is on its way; `bound` limits a hold without a question.
    SessionLogout(std::function<bool()> holding, std::chrono::milliseconds bound, QObject *parent = nullptr);
    ~SessionLogout() override;

    /// The question of a QML `Dialog` (the window's quit alert), found when it is asked.
    [[nodiscard]] static Question alertQuestion(std::function<QObject *()> findAlert);

    void setQuestion(Question question) { m_question = std::move(question); }
    /// Answers the application's session requests from now on.
    void attach(QGuiApplication &application);
    /// Decides one logout request and returns once it is decided.
    Outcome handle(Request &request);

public Q_SLOTS:
    /// What `holding` says may have changed.
    void recheck();

private:
    std::function<bool()> m_holding;
    std::chrono::milliseconds m_bound;
    Question m_question;
    QPointer<QEventLoop> m_waiting;
};
