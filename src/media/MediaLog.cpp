#include "MediaLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

Q_LOGGING_CATEGORY(lcMedia, "velumen.media", QtWarningMsg)

namespace {

// FFmpeg speaks from any thread, often in pieces of one line; each thread keeps its own
// prefix state, and a line is passed on only when it ends. Its warnings and errors are ours
// (a failed encode says why only here); what it reports as information is debug output.
void forward(void *context, int level, const char *format, va_list arguments)
{
    const bool warning = level <= AV_LOG_WARNING;
    if (level > av_log_get_level() || (!warning && !lcMedia().isDebugEnabled()))
        return;
    thread_local int printPrefix = 1;
    thread_local QByteArray pending;
    char line[1024];
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    pending += line;
    if (!pending.endsWith('\n'))
        return;
    pending.chop(1);
    if (warning)
        qCWarning(lcMedia).noquote() << "ffmpeg:" << QString::fromUtf8(pending);
    else
        qCDebug(lcMedia).noquote() << "ffmpeg:" << QString::fromUtf8(pending);
    pending.clear();
}

} // namespace

void routeFFmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Debug output of the codecs is far too much; what they report as information is enough.
        av_log_set_level(AV_LOG_INFO);
        av_log_set_callback(forward);
    });
}
