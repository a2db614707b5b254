// Library actions that need no provider: removing, revealing, and the logo settings.
#include "Studio.h"

#include "AtomicFile.h"
#include "Error.h"
#include "LogoArtwork.h"
#include "MediaExport.h"
#include "WorkerThread.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QPointer>
#include <QUrl>

#include <QCoroFuture>

#include <cmath>

namespace {

const QString logoFileName = QStringLiteral("logo.png");

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    return bytes;
}

// Video import keeps the picture and drops the sound; the video exports provide it.
QCoro::Task<QByteArray> silentVideo(QByteArray bytes)
{
    auto copy = MediaExport::data(std::move(bytes), true, std::nullopt, 0);
    co_return co_await copy;
}

} // namespace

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
    const QUrl file = QUrl::fromLocalFile(m_library->filePath(item->file));

    // The freedesktop file-manager interface selects the file; without one, open its folder.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_library->root()));
}

void Studio::removeLogo()
{
    setLogoData(std::nullopt);
    setLogoMode(LogoMode::None);
}

void Studio::saveLogoSettings()
{
    if (m_library) {
        const QString path = m_library->filePath(logoFileName);
        try {
            if (m_logoData) {
                writeFileAtomically(path, *m_logoData);
            } else if (QFileInfo::exists(path)) {
                QFile logo(path);
                if (!logo.remove())
                    throw Error(QStringLiteral("Could not remove “%1”: %2.").arg(logoFileName, logo.errorString()));
            }
        } catch (...) {
            setError(describeCurrentException());
            return;
        }
    }
    QSettings settings;
    settings.setValue(QStringLiteral("logoMode"), rawText(m_logoMode));
    settings.setValue(QStringLiteral("logoPosition"), rawText(m_logoPosition));
    settings.setValue(QStringLiteral("logoFraction"), m_logoFraction);
    settings.setValue(QStringLiteral("logoInstruction"), m_logoInstruction);
}

std::optional<LogoArtwork> Studio::overlayLogo() const
{
    if (m_logoMode != LogoMode::Overlay || !m_logoData)
        return std::nullopt;
    return LogoArtwork{*m_logoData, m_logoPosition, m_logoFraction};
}

void Studio::importLogo(const QUrl &file)
{
    try {
        const QByteArray bytes = readWholeFile(file.toLocalFile());
        setLogoData(LogoArtwork::normalizedPNG(bytes));
    } catch (...) {
        setError(describeCurrentException());
        return;
    }
    if (m_logoMode == LogoMode::None)
        setLogoMode(LogoMode::Overlay);
}

void Studio::importMedia(const QUrl &file)
{
    if (m_busy || !file.isLocalFile() || !m_library)
        return;
    const QString path = file.toLocalFile();
    run([this, path](CancellationToken token) -> QCoro::Task<void> {
        setStatus(QStringLiteral("Importing background…"));
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        const bool video = suffix == u"mp4" || suffix == u"mov";
        const QByteArray bytes = readWholeFile(path);
        // Awaitables are named first: GCC 12 destroys temporaries of a co_await operand twice.
        QByteArray media;
        if (video) {
            auto conversion = silentVideo(bytes);
            media = co_await std::move(conversion);
        } else {
            auto conversion = runOnWorker([bytes] { return MediaExport::png(bytes); });
            media = co_await conversion;
        }
        // Only a studio being destroyed cancels an import.
        token.throwIfCancelled();
        add(media, info.completeBaseName(), QStringLiteral("Imported from your Mac"), video, false, false);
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
    const double clamped = std::isnan(shade) ? 0.0 : std::clamp(shade, 0.0, 0.8);
    m_export = std::make_shared<ExportRequest>(
        ExportRequest{*item, m_library->filePath(item->file), overlayLogo(), clamped});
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
    try {
        const QByteArray bytes = readWholeFile(request->path);
        auto rendering = MediaExport::data(bytes, request->item.moving, request->logo, request->shade);
        const QByteArray exported = co_await rendering;
        writeFileAtomically(target, exported);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        setStatus(QStringLiteral("Export needs attention"));
    } else {
        setStatus(QStringLiteral("Export saved"));
    }
    setBusy(false);
}
