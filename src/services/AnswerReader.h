#pragma once

#include "DownloadWriter.h"
#include "HttpMessages.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

class QNetworkReply;
struct HttpSessionState;

/// @brief Takes an answer's body as it arrives.
///
/// Into memory, or for a 2xx answer with a body file, to a writer thread for that file;
/// abandons the transfer once the body passes the request's limit.
class AnswerReader
{
public:
    /// Qt stops reading from the socket while this much is waiting, so a fast server cannot fill
    /// memory faster than the answer is consumed.
    static constexpr qint64 readBufferSize = 256 * 1024;

    /// `state` is held by every call-back that may abort the reply (see `HttpSessionState`).
    AnswerReader(QNetworkReply &reply, const HttpRequest &request, std::shared_ptr<HttpSessionState> state);
    AnswerReader(const AnswerReader &) = delete;
    AnswerReader &operator=(const AnswerReader &) = delete;

    /// The announced length refuses an oversized answer before any of its body is read.
    void checkAnnounced();
    /// Reads what the reply holds, unless the disk is too far behind.
    void drain() { read(false); }
    /// Reads the rest of a finished reply, which is in memory already.
    void drainRest() { read(true); }
    /// Throws for an answer this reader gave up on.
    void throwIfFailed(const QUrl &url) const;
    /// Asks the writer, if any, to drop what it has not written and remove the file.
    void discardWriting();
    /// Done when the writer, if any, has written and closed the file (`keep`) or removed it.
    [[nodiscard]] QFuture<void> endWriting(bool keep);
    /// After `endWriting(true)`: the body held in memory; the file, when one was written, is the
    /// caller's from now on.
    QByteArray finish();

private:
    enum class Failure { TooLarge, Write };

    bool begin();
    void read(bool rest);
    bool take(QByteArrayView bytes);
    void reportHeld() const;
    void fail(Failure failure);

    QNetworkReply &m_reply;
    const qint64 m_limit;
    const QString m_path;
    const HttpRequest::DownloadProbe m_probe;
    const std::shared_ptr<HttpSessionState> m_state;
    QByteArray m_body;
    QByteArray m_head;
    qint64 m_received = 0;
    bool m_begun = false;
    std::optional<Failure> m_failure;
    QString m_writeFailure;
    // Bytes for the file gathered until a whole piece is handed to the writer.
    QByteArray m_piece;
    // Last, so that its thread has ended and its call-backs are off before the rest goes.
    std::optional<DownloadWriter> m_writer;
};
