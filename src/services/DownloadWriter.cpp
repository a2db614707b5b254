#include "DownloadWriter.h"

#include "ServicesLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <QObject>
#include <QPromise>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

struct DownloadWriterQueue
{
    enum class Ending { None, Keep, Discard };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> pieces;
    Ending ending = Ending::None;
    QString failure;
    QPromise<void> ended;
    std::atomic<qint64> queued{0};
    // The level `notifyWhenRoom` waits for; −1 while nobody waits.
    std::atomic<qint64> roomLevel{-1};
};

namespace {

// A write that stops short (a full disk) is retried, so that the reason shows.
bool writeWhole(QFile &file, QByteArrayView data)
{
    while (!data.isEmpty()) {
        const qint64 written = file.write(data.data(), data.size());
        if (written <= 0)
            return false;
        data = data.sliced(written);
    }
    return true;
}

} // namespace

DownloadWriter::DownloadWriter(QString path, Callback onFailure, std::function<void(qint64 bytes)> beforeEachWrite)
    : m_queue(std::make_unique<DownloadWriterQueue>())
    , m_context(new QObject)
    , m_alive(std::make_shared<bool>(true))
    , m_onFailure(std::move(onFailure))
    , m_beforeEachWrite(std::move(beforeEachWrite))
    , m_path(std::move(path))
{
    m_queue->ended.start();
    m_thread = std::thread([this] { run(); });
}

DownloadWriter::~DownloadWriter()
{
    *m_alive = false;
    if (m_thread.joinable()) {
        (void)end(false);
        m_thread.join();
    }
    // Call-backs may still be queued for the context, or one of them may be running now.
    m_context->deleteLater();
}

void DownloadWriter::write(QByteArray piece)
{
    m_queue->queued += piece.size();
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->pieces.push_back(std::move(piece));
    }
    m_queue->wake.notify_one();
}

qint64 DownloadWriter::queuedBytes() const
{
    return m_queue->queued;
}

void DownloadWriter::notifyWhenRoom(qint64 level, Callback onRoom)
{
    m_onRoom = std::move(onRoom);
    m_queue->roomLevel = level;
    // The writer may have caught up before it saw the level.
    qint64 expected = level;
    if (m_queue->queued <= level && m_queue->roomLevel.compare_exchange_strong(expected, -1))
        post([this] { m_onRoom(); });
}

QString DownloadWriter::failure() const
{
    const std::lock_guard lock(m_queue->mutex);
    return m_queue->failure;
}

QFuture<void> DownloadWriter::finish()
{
    return end(true);
}

QFuture<void> DownloadWriter::discard()
{
    return end(false);
}

QFuture<void> DownloadWriter::end(bool keep)
{
    {
        const std::lock_guard lock(m_queue->mutex);
        // Discarding overrides a finish still under way.
        if (m_queue->ending == DownloadWriterQueue::Ending::None || !keep)
            m_queue->ending = keep ? DownloadWriterQueue::Ending::Keep : DownloadWriterQueue::Ending::Discard;
    }
    m_queue->wake.notify_one();
    return m_queue->ended.future();
}

void DownloadWriter::post(Callback callback) const
{
    QMetaObject::invokeMethod(
        m_context,
        [alive = m_alive, callback = std::move(callback)] {
            if (*alive)
                callback();
        },
        Qt::QueuedConnection);
}

void DownloadWriter::run()
{
    DownloadWriterQueue &queue = *m_queue;
    QFile file(m_path);
    bool failed = false;
    const auto failWith = [&](const QString &reason) {
        failed = true;
        {
            const std::lock_guard lock(queue.mutex);
            queue.failure = reason;
        }
        post([this] { m_onFailure(); });
    };
    // Unbuffered, so that a full disk is seen at the write that meets it, with its reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        failWith(file.errorString());
    // Held while the file is open: a clean-up of stale parts (another library's start) skips
    // a file that is being written, however slowly it grows.
    else if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
        qCDebug(lcServices) << "could not lock the download being written:" << std::strerror(errno);

    bool keep = false;
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock lock(queue.mutex);
            queue.wake.wait(lock,
                            [&] { return !queue.pieces.empty() || queue.ending != DownloadWriterQueue::Ending::None; });
            if (queue.ending == DownloadWriterQueue::Ending::Discard)
                break;
            if (queue.pieces.empty()) {
                keep = !failed;
                break;
            }
            piece = std::move(queue.pieces.front());
            queue.pieces.pop_front();
        }
        if (!failed) {
            if (m_beforeEachWrite)
                m_beforeEachWrite(piece.size());
            if (!writeWhole(file, piece))
                failWith(file.errorString());
        }
        const qint64 left = queue.queued -= piece.size();
        piece = QByteArray();
        qint64 level = queue.roomLevel;
        if (level >= 0 && left <= level && queue.roomLevel.compare_exchange_strong(level, -1))
            post([this] { m_onRoom(); });
    }

    if (keep && !file.flush()) {
        failWith(file.errorString());
        keep = false;
    }
    if (file.isOpen()) {
        file.close();
        if (!keep)
            file.remove();
    }
    {
        const std::lock_guard lock(queue.mutex);
        queue.pieces.clear();
        queue.queued = 0;
    }
    queue.ended.finish();
}
