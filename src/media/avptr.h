#pragma once

// Owners of every FFmpeg object the media code makes. Pass `.get()` to calls that do not take
// ownership; nothing here is ever `release()`d into FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

namespace av {

/// AV_TIME_BASE_Q, which is a C compound literal that C++ does not have.
inline constexpr AVRational microseconds{1, AV_TIME_BASE};

/// Frees through FFmpeg's `free(T **)` functions, which also null the pointer.
template<typename T, void (*Free)(T **)>
struct IndirectFree
{
    void operator()(T *pointer) const { Free(&pointer); }
};

/// Frees through FFmpeg's `free(T *)` functions.
template<typename T, void (*Free)(T *)>
struct DirectFree
{
    void operator()(T *pointer) const { Free(pointer); }
};

/// A demuxer context from `avformat_open_input`; its AVIO context is owned separately.
using InputFormatPtr = std::unique_ptr<AVFormatContext, IndirectFree<AVFormatContext, avformat_close_input>>;
/// A muxer context from `avformat_alloc_output_context2`; its AVIO context is owned separately.
using OutputFormatPtr = std::unique_ptr<AVFormatContext, DirectFree<AVFormatContext, avformat_free_context>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, IndirectFree<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, IndirectFree<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, IndirectFree<AVPacket, av_packet_free>>;
using SwsContextPtr = std::unique_ptr<SwsContext, DirectFree<SwsContext, sws_freeContext>>;
using BufferPtr = std::unique_ptr<AVBufferRef, IndirectFree<AVBufferRef, av_buffer_unref>>;

/// An AVIO context together with the buffer it was allocated with (FFmpeg may have replaced it).
struct IOContextFree
{
    void operator()(AVIOContext *context) const
    {
        if (context)
            av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextFree>;

/// An owned option dictionary; `get()` gives the `AVDictionary **` FFmpeg calls want.
class Options
{
public:
    Options() = default;
    ~Options() { av_dict_free(&m_dictionary); }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;

    void set(const char *key, const char *value) { av_dict_set(&m_dictionary, key, value, 0); }
    void set(const char *key, int64_t value) { av_dict_set_int(&m_dictionary, key, value, 0); }
    [[nodiscard]] AVDictionary **get() { return &m_dictionary; }

private:
    AVDictionary *m_dictionary = nullptr;
};

[[nodiscard]] FramePtr allocateFrame();
[[nodiscard]] PacketPtr allocatePacket();

/// FFmpeg's own text for an error code.
[[nodiscard]] QString errorText(int code);

/// Throws `Error` carrying `av_strerror`'s text when `code` is negative; returns it otherwise.
int check(int code);

} // namespace av
