#pragma once

#include "DeviceIO.h"
#include "avptr.h"

class QIODevice;

/// @brief A movie opened for demuxing from a device.
///
/// Only the QuickTime/MP4 and Matroska demuxers are allowed: formats such as playlists could
/// otherwise make FFmpeg open other files or addresses named inside an untrusted file.
class MovieInput
{
public:
    /// How much is learnt of the streams before the first packet is read.
    enum class Probe {
        Decode, ///< the header, then the first packets decoded for what it leaves out
        HeaderOnly, ///< the header alone: enough to copy packets of a file of known form
    };

    /// Throws `Error` with FFmpeg's text when the bytes are not a readable movie.
    explicit MovieInput(QIODevice &device, Probe probe = Probe::Decode);

    [[nodiscard]] AVFormatContext *format() const { return m_format.get(); }
    /// The first video stream (cover pictures do not count), or null.
    [[nodiscard]] AVStream *firstVideoStream() const;
    /// Throws for a failed FFmpeg call on this input (the device's text first).
    int check(int code) const { return m_io.check(code); }

private:
    DeviceIO m_io;
    av::InputFormatPtr m_format;
};

/// @brief An MP4 file being written to a device.
class MovieOutput
{
public:
    explicit MovieOutput(QIODevice &device);

    [[nodiscard]] AVFormatContext *format() const { return m_format.get(); }
    /// Writes the header; `options` are the muxer's.
    void start(AVDictionary **options);
    /// Writes one packet of stream 0 (timestamps in the stream's time base) and takes its data.
    void write(AVPacket *packet);
    /// Writes the trailer and flushes the device.
    void finish();
    /// Throws for a failed FFmpeg call on this output (the device's text first).
    int check(int code) const { return m_io.check(code); }

private:
    DeviceIO m_io;
    av::OutputFormatPtr m_format;
};
