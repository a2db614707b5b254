#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class QObject;
struct DownloadWriterQueue;

/// @brief Writes a download's body into a new file on a thread of its own, so that a slow disk
/// never holds up the thread that reads the answer.
///
/// The reading thread hands pieces over with `write`; `queuedBytes` says how many wait, so that
/// it can stop taking the answer while too many do and ask `notifyWhenRoom` to be called back.
/// The writing thread creates the file, which must not exist. Call-backs arrive on the thread
/// that made the writer, through its event loop, and never after the writer is gone. The file
/// is kept only when `finish` succeeds; otherwise it is removed, unless it was never created.
class DownloadWriter
{
public:
    using Callback = std::function<void()>;

    /// `onFailure` is called once, when the file cannot be created or written; `beforeEachWrite`
    /// runs on the writing thread before each piece (a seam for tests).
    DownloadWriter(QString path, Callback onFailure, std::function<void(qint64 bytes)> beforeEachWrite = {});
    /// Discards what was not finished and waits for the writing thread.
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter &) = delete;
    DownloadWriter &operator=(const DownloadWriter &) = delete;

    void write(QByteArray piece);
    /// Bytes handed over and not yet written.
    [[nodiscard]] qint64 queuedBytes() const;
    /// Calls `onRoom` once, as soon as at most `level` bytes are queued.
    void notifyWhenRoom(qint64 level, Callback onRoom);
    /// The platform's reason for the first failure; empty while there is none.
    [[nodiscard]] QString failure() const;

    /// Writes everything queued, flushes and closes the file; done when the thread has ended.
    [[nodiscard]] QFuture<void> finish();
    /// Drops what is queued and removes the file; done when the thread has ended.
    [[nodiscard]] QFuture<void> discard();

private:
    QFuture<void> end(bool keep);
    void run();
    void post(Callback callback) const;

    std::unique_ptr<DownloadWriterQueue> m_queue;
    QObject *m_context;
    std::shared_ptr<bool> m_alive;
    Callback m_onFailure;
    Callback m_onRoom;
    std::function<void(qint64 bytes)> m_beforeEachWrite;
    QString m_path;
    std::thread m_thread;
};
