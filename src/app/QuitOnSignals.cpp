#include "QuitOnSignals.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT};

// A signal handler can reach nothing but a global; the socket's end is all it needs.
std::atomic<int> handlerWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: the event loop reads the byte and quits from there.
extern "C" void forwardSignal(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(handlerWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

void setHandler(const std::vector<int> &which, void (*handler)(int), int flags)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int signal : which)
        sigaction(signal, &action, nullptr);
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    // Non-blocking, so that the handler never waits on a full socket.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        qCWarning(lcApp) << "Could not watch for SIGTERM and SIGINT:" << std::strerror(errno);
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    handlerWriteEnd.store(m_writeEnd);
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::receive);
    for (const int signal : quitSignals) {
        struct sigaction current
        {
        };
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            m_signals.push_back(signal);
    }
    // SA_RESETHAND: a repeated signal finds the default action, which ends the process.
    setHandler(m_signals, forwardSignal, SA_RESTART | SA_RESETHAND);
}

QuitOnSignals::~QuitOnSignals()
{
    if (m_writeEnd < 0)
        return;
    setHandler(m_signals, SIG_DFL, 0);
    handlerWriteEnd.store(-1);
    delete m_notifier;
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

void QuitOnSignals::setHold(std::function<bool()> holding, std::chrono::milliseconds bound)
{
    m_holding = std::move(holding);
    m_bound = bound;
}

void QuitOnSignals::receive()
{
    unsigned char bytes[16];
    while (::read(m_readEnd, bytes, sizeof bytes) > 0) {}
    // Either signal from now on ends the process at once.
    setHandler(m_signals, SIG_DFL, 0);
    m_giveUp = std::chrono::steady_clock::now() + m_bound;
    if (m_holding && m_holding())
        qCWarning(lcApp) << "asked to quit while a paid still is on its way: waiting for it, for"
                         << std::chrono::duration_cast<std::chrono::seconds>(m_bound).count() << "s at most";
    quitWhenFree();
}

void QuitOnSignals::quitWhenFree()
{
    if (m_holding && m_holding() && std::chrono::steady_clock::now() < m_giveUp) {
        QTimer::singleShot(std::chrono::milliseconds(100), this, &QuitOnSignals::quitWhenFree);
        return;
    }
    // Not quit(), which first asks the windows and may be refused (a paid still on its way
    // asks the user): a logout does not wait for an answer. The studio's destructor still
    // cancels its work and removes its temporaries.
    QCoreApplication::exit(0);
}
