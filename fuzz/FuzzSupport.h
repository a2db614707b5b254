#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>

/// Shared set-up of the fuzz targets: a core application for the parts that want one, and
/// Qt's warnings silenced so that they do not slow every run down.
namespace FuzzSupport {

inline void initialise(int *argc, char ***argv)
{
    qputenv("QT_LOGGING_RULES", "*=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
            std::abort();
        }
    });
    static QCoreApplication application(*argc, *argv);
}

/// The rest of the input as bytes, in a buffer of its own as a real answer would arrive.
inline QByteArray remainingBytes(FuzzedDataProvider &input)
{
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

inline QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

/// A broken invariant: reported as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace FuzzSupport
