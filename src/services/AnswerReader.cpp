#include "AnswerReader.h"

#include "Error.h"
#include "HttpSessionState.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace {

// While more than this waits for the disk the reply is left unread, so that with the piece on
// its way and the reply's own buffer (which a finished reply may overfill once) the download
// stays within its bound.
constexpr qint64 largestQueue = HttpRequest::largestHeldDownload - 4 * AnswerReader::readBufferSize;
// Reading resumes once the disk has caught up this far, not after every piece.
constexpr qint64 resumeQueue = HttpRequest::largestHeldDownload / 2;

Error saveFailure(const QString &reason)
{
    return Error(QStringLiteral("Could not save the download: %1.").arg(reason));
}

} // namespace

AnswerReader::AnswerReader(QNetworkReply &reply, const HttpRequest &request, std::shared_ptr<HttpSessionState> state)
    : m_reply(reply)
    , m_limit(request.largestBody)
    , m_path(request.bodyFile)
    , m_probe(request.downloadProbe)
    , m_state(std::move(state))
{
}

void AnswerReader::checkAnnounced()
{
    const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
    if (!m_failure && length.isValid() && length.toLongLong() > m_limit)
        fail(Failure::TooLarge);
}

void AnswerReader::throwIfFailed(const QUrl &url) const
{
    if (m_failure == Failure::TooLarge)
        throw AnswerTooLargeError(url.host(), m_limit, m_head);
    if (m_failure == Failure::Write)
        throw saveFailure(m_writeFailure);
}

void AnswerReader::discardWriting()
{
    if (m_writer)
        (void)m_writer->discard();
}

QFuture<void> AnswerReader::endWriting(bool keep)
{
    if (!m_writer)
        return QtFuture::makeReadyFuture();
    return keep ? m_writer->finish() : m_writer->discard();
}

QByteArray AnswerReader::finish()
{
    if (m_writer) {
        const QString failure = m_writer->failure();
        m_writer.reset();
        if (!failure.isEmpty())
            throw saveFailure(failure);
    }
    return std::move(m_body);
}

bool AnswerReader::begin()
{
    const QVariant status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    m_begun = true;
    checkAnnounced();
    const int code = status.toInt();
    if (m_failure || m_path.isEmpty() || code < 200 || code > 299)
        return !m_failure;
    // Each handler that may abort holds the manager until it returns (see HttpSessionState).
    m_writer.emplace(
        m_path,
        [this, state = m_state] {
            m_writeFailure = m_writer->failure();
            fail(Failure::Write);
        },
        m_probe.beforeWrite);
    return true;
}

void AnswerReader::read(bool rest)
{
    if (m_failure)
        return;
    if (!m_begun && !begin())
        return;
    while (m_reply.bytesAvailable() > 0) {
        if (!m_writer) {
            if (!take(m_reply.read(std::min(m_reply.bytesAvailable(), readBufferSize))))
                return;
            continue;
        }
        reportHeld();
        if (!rest && m_writer->queuedBytes() > largestQueue) {
            m_writer->notifyWhenRoom(resumeQueue, [this, state = m_state] { drain(); });
            return;
        }
        // The reply hands out a few KiB at a time: they are gathered into whole pieces, as
        // thousands of small arrays would cost far more memory than the bytes they hold.
        if (m_piece.isNull())
            m_piece.reserve(readBufferSize);
        const qsizetype at = m_piece.size();
        m_piece.resize(at + std::min(m_reply.bytesAvailable(), readBufferSize - at));
        const qint64 count = m_reply.read(m_piece.data() + at, m_piece.size() - at);
        m_piece.resize(at + std::max<qint64>(count, 0));
        if (!take(QByteArrayView(m_piece).sliced(at)))
            return;
        if (m_piece.size() == readBufferSize)
            m_writer->write(std::exchange(m_piece, QByteArray()));
    }
    if (m_writer) {
        if (rest && !m_piece.isEmpty())
            m_writer->write(std::exchange(m_piece, QByteArray()));
        reportHeld();
    }
}

// Counts bytes just read, and keeps them when they go into memory; false when nothing was read
// or the answer is given up.
bool AnswerReader::take(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return false;
    if (m_head.size() < AnswerTooLargeError::headSize)
        m_head += bytes.first(std::min(bytes.size(), AnswerTooLargeError::headSize - m_head.size()));
    m_received += bytes.size();
    if (m_received > m_limit) {
        fail(Failure::TooLarge);
        return false;
    }
    if (!m_writer)
        m_body += bytes;
    return true;
}

void AnswerReader::reportHeld() const
{
    if (m_probe.held)
        m_probe.held(m_writer->queuedBytes() + m_piece.size() + m_reply.bytesAvailable());
}

void AnswerReader::fail(Failure failure)
{
    m_failure = failure;
    m_reply.abort();
}
