#pragma once

#include "avptr.h"

#include <QString>

class QIODevice;

/// @brief An AVIO context reading from or writing to a QIODevice (a QFile or a QBuffer).
///
/// FFmpeg never opens a path or URL itself: input bytes, files and outputs all come through
/// here, so no name can select a protocol.
class DeviceIO
{
public:
    enum class Direction { Read, Write };

    DeviceIO(QIODevice &device, Direction direction);
    DeviceIO(const DeviceIO &) = delete;
    DeviceIO &operator=(const DeviceIO &) = delete;

    [[nodiscard]] AVIOContext *context() const { return m_context.get(); }

    /// Throws for a failed FFmpeg call: with the device's own text when the device failed
    /// (a full disk, say), else with FFmpeg's.
    int check(int code) const;

private:
    static int read(void *opaque, uint8_t *buffer, int size);
    static int write(void *opaque, uint8_t *buffer, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    QIODevice &m_device;
    QString m_failure;
    av::IOContextPtr m_context;
};
