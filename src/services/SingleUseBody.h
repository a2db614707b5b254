#pragma once

#include <QByteArray>
#include <QIODevice>

// The body of a request that must reach the server at most once. Qt sends a request again
// on a fresh connection when the old one closes before an answer; to do so it must read the
// body from the start again, which this device refuses once any of it was read. Qt then
// fails the request with ContentReSendError instead of repeating it.
class SingleUseBody final : public QIODevice
{
public:
    explicit SingleUseBody(QByteArray data, QObject *parent);

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return m_data.size(); }
    bool seek(qint64 position) override;
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
    bool m_started = false;
};
