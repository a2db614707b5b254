// Library actions that need no provider: removing, revealing, importing and exporting.
#include "Studio.h"

#include "AtomicFile.h"
#include "Error.h"
#include "FileManager.h"
#include "LegibilityAnalysis.h"
#include "LogoArtwork.h"
#include "LogoSettings.h"
#include "MediaExport.h"
#include "PromptBuilder.h"
#include "VideoExport.h"
#include "WorkerThread.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QPointer>
#include <QUrl>

#include <QCoroFuture>

#include <cmath>

void Studio::deleteItem(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    for (const Background &item : std::as_const(m_catalog.backgrounds)) {
        if (item.id == uuid) {
            remove(item);
            return;
        }
    }
}

void Studio::remove(const Background &item)
{
    if (m_busy || !m_library)
        return;
    const bool wasSelected = m_selection == item.id;
    if (wasSelected)
        releasePlayer();

    Catalog updated;
    try {
        updated = m_library->remove(item, m_catalog);
    } catch (...) {
        if (wasSelected)
            select(item);
        setError(describeCurrentException());
        return;
    }
    setCatalog(std::move(updated));
    if (wasSelected) {
        setSelection(std::nullopt);
        setPreviewSize({16, 9});
        if (!m_catalog.backgrounds.isEmpty())
            select(m_catalog.backgrounds.first());
    }
    setStatus(QStringLiteral("Background removed from library and moved to Trash"));
}

void Studio::reveal()
{
    const auto item = selected();
    if (!item || !m_library)
        return;
    showInFileManager(m_library->filePath(item->file));
}

QStringList Studio::importedMovieSuffixes()
{
    return {QStringLiteral("mp4"), QStringLiteral("mov")};
}

void Studio::importMedia(const QUrl &file)
{
    if (m_busy || !file.isLocalFile() || !m_library)
        return;
    const QString path = file.toLocalFile();
    run([this, path](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        setStatus(QStringLiteral("Importing background…"));
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        const QString title = info.completeBaseName();
        const QString prompt = PromptBuilder::importedPrompt;
        if (importedMovieSuffixes().contains(suffix)) {
            // Streamed: a long video is never held in memory whole.
            const QString silent = m_library->newWorkFile(QStringLiteral(".mp4"));
            auto adding = addWrittenMovie(VideoExport::silentMP4(m_workers, MediaFiles{path, silent}, token), silent, title,
                                          prompt, false, false, token);
            co_await std::move(adding);
            co_return;
        }
        auto conversion = runOnWorker(m_workers, [path] { return MediaExport::png(readWholeFile(path, MediaExport::PictureFileLimit)); });
        const QByteArray png = co_await conversion;
        if (!self)
            throw CancelledError();
        add(png, title, prompt, false, false, false);
    });
}

struct Studio::ExportRequest
{
    Background item;
    QString path;
    std::optional<LogoArtwork> logo;
    double shade = 0;
};

QString Studio::beginExport(double shade)
{
    const auto item = selected();
    if (m_busy || !item || !m_library)
        return {};
    const double clamped = std::isnan(shade) ? 0.0 : std::clamp(shade, 0.0, MediaExport::maximumShade);
    m_export = std::make_shared<ExportRequest>(
        ExportRequest{*item, m_library->filePath(item->file), m_logo->overlay(), clamped});
    return item->exportFilename();
}

void Studio::finishExport(const QUrl &target)
{
    if (!m_export || !target.isLocalFile())
        return;
    if (m_busy) {
        m_export.reset();
        setError(QStringLiteral("Wait for the current operation to finish, then export again."));
        return;
    }
    setBusy(true);
    [[maybe_unused]] auto started = runExport(target.toLocalFile());
}

QCoro::Task<void> Studio::runExport(QString target)
{
    const std::shared_ptr<ExportRequest> request = std::exchange(m_export, nullptr);
    QPointer<Studio> self(this);
    setStatus(QStringLiteral("Preparing export…"));
    std::optional<QString> failure;
    // A kill leaves the export's temporary beside the target; the record lets the next start find it.
    const std::optional<Library> library = m_library;
    try {
        if (library)
            library->noteExport(target);
    } catch (const Error &) {
        // Without the record only a kill would leave a temporary behind; the export matters more.
    }
    try {
        m_exportCancel = CancellationToken();
        m_exporting = MediaExport::exportFile(m_workers, MediaFiles{request->path, target}, request->item.moving, request->logo,
                                              request->shade, m_exportCancel, beginProgress());
        co_await QFuture<void>(m_exporting);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (library)
        library->exportEnded();
    if (!self)
        co_return;
    endProgress();
    if (failure) {
        setError(failure);
        setStatus(QStringLiteral("Export needs attention"));
    } else {
        QString saved = QStringLiteral("Export saved");
        // The contrast the lyrics get on what was exported; the export stands whatever it is.
        try {
            const LegibilityProfile profile =
                co_await LegibilityAnalysis::measure(m_workers, request->path, request->item.moving, m_exportCancel);
            saved += QStringLiteral(" · lyrics at %1").arg(LegibilityMeasure::ratioText(profile.worst(request->shade).ratio));
        } catch (...) {
        }
        if (!self)
            co_return;
        setStatus(saved);
    }
    setBusy(false);
}
