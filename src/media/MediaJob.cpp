#include "MediaJob.h"

#include "AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace MediaJob {

QByteArray onBytes(const QByteArray &source, const Work &work)
{
    QBuffer input;
    input.setData(source);
    input.open(QIODevice::ReadOnly);
    QBuffer output;
    output.open(QIODevice::ReadWrite);
    work(input, output);
    return output.data();
}

void onFiles(const MediaFiles &files, const Work &work)
{
    QFile input;
    openRegularFile(input, files.source, QIODevice::ReadOnly | QIODevice::Unbuffered);

    // A kill during an earlier write of this file left its temporary beside it.
    removeTemporarySiblings(QFileInfo(files.destination).absolutePath(), files.destination);
    const QString temporary = temporarySibling(files.destination);
    QFile output(temporary);
    if (!output.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw saveError(files.destination, output.errorString());
    try {
        work(input, output);
        if (!output.flush())
            throw saveError(files.destination, output.errorString());
        output.close();
        commitFile(temporary, files.destination);
    } catch (...) {
        // A failure to write the result is told as such, with the system's reason.
        const bool writeFailed = output.error() != QFileDevice::NoError;
        const QString reason = output.errorString();
        output.close();
        removeQuietly(temporary);
        if (writeFailed)
            throw saveError(files.destination, reason);
        throw;
    }
}

} // namespace MediaJob
