#include "Exports.h"

#include "Error.h"
#include "ExportChoices.h"
#include "FileManager.h"
#include "LegibilityAnalysis.h"
#include "LibraryStore.h"
#include "LogoArtwork.h"
#include "LogoSettings.h"
#include "MediaExport.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "WorkProgress.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <QCoroFuture>

#include <algorithm>

struct Exports::Request
{
    struct Entry
    {
        Background item;
        QString path;
    };
    QList<Entry> entries;
    std::optional<LogoArtwork> logo;
    double shade = 0;
    ExportOptions options;
};

Exports::Exports(LibraryStore *store, LogoSettings *logo, ExportChoices *choices, FileManager *fileManager,
                 WorkProgress *progress, Selected selected, ItemsOf itemsOf, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_logo(logo)
    , m_choices(choices)
    , m_fileManager(fileManager)
    , m_progress(progress)
    , m_workers(store->workers())
    , m_selected(std::move(selected))
    , m_itemsOf(std::move(itemsOf))
{
}

Exports::~Exports()
{
    stop();
}

void Exports::stop()
{
    m_cancel.cancel();
    try {
        m_writing.waitForFinished();
    } catch (...) {
        // Its failure, the cancellation most likely, has nobody left to tell.
    }
    // The export's own ending will not run once the event loop has stopped.
    if (const auto &library = m_store->library())
        library->exportEnded();
}

void Exports::setShade(double shade)
{
    const double opacity = MediaExport::shadeOpacity(shade);
    if (opacity == m_shade)
        return;
    m_shade = opacity;
    Q_EMIT shadeChanged();
}

void Exports::setRunning(bool running)
{
    if (std::exchange(m_running, running) != running)
        Q_EMIT runningChanged();
}

void Exports::forgetFiles()
{
    if (!m_files.isEmpty()) {
        m_files.clear();
        Q_EMIT filesChanged();
    }
}

std::shared_ptr<Exports::Request> Exports::request(const QList<Background> &items)
{
    if (m_running || items.isEmpty() || !m_store->isOpen())
        return nullptr;
    const std::optional<ExportOptions> options = m_choices->options();
    if (!options) {
        Q_EMIT failed(m_choices->problem());
        return nullptr;
    }
    auto noted = std::make_shared<Request>(Request{{}, m_logo->overlay(), m_shade, *options});
    for (const Background &item : items)
        noted->entries.append({item, m_store->library()->filePath(item.file)});
    return noted;
}

void Exports::ask(const QStringList &ids)
{
    if (ids.size() > 1) {
        if (beginItems(ids))
            Q_EMIT folderAsked(int(m_request->entries.size()), m_request->entries.constFirst().item.moving);
        return;
    }
    const QList<Background> items = m_itemsOf(ids);
    if (items.isEmpty() || m_running)
        return;
    m_request = request(items);
    if (!m_request)
        return;
    const Background &item = items.constFirst();
    Q_EMIT fileAsked(item.exportFilename(), item.moving, mediaSuffix(item.moving).mid(1));
}

QString Exports::begin()
{
    const std::optional<Background> item = m_selected();
    if (!item)
        return {};
    m_request = request({*item});
    return m_request ? item->exportFilename() : QString();
}

void Exports::finish(const QUrl &target)
{
    if (!m_request || !target.isLocalFile() || m_request->entries.size() != 1)
        return;
    start({target.toLocalFile()});
}

bool Exports::beginItems(const QStringList &ids)
{
    m_request = request(m_itemsOf(ids));
    return m_request != nullptr;
}

void Exports::finishToFolder(const QUrl &folder)
{
    if (!m_request || !folder.isLocalFile())
        return;
    const QDir into(folder.toLocalFile());
    QStringList targets;
    for (const Request::Entry &entry : std::as_const(m_request->entries)) {
        const QString name = entry.item.exportFilename();
        const QFileInfo named(name);
        QString target = into.filePath(name);
        // Items may share a title, and the folder may hold earlier exports: neither is overwritten.
        for (int number = 2; targets.contains(target) || QFileInfo::exists(target); ++number)
            target = into.filePath(
                QStringLiteral("%1 %2.%3").arg(named.completeBaseName()).arg(number).arg(named.suffix()));
        targets.append(target);
    }
    start(targets);
}

void Exports::start(QStringList targets)
{
    if (m_running) {
        m_request.reset();
        Q_EMIT failed(StudioTexts::exportBusy());
        return;
    }
    [[maybe_unused]] auto started = run(std::move(targets));
}

void Exports::cancel()
{
    if (m_running)
        m_cancel.cancel();
}

void Exports::show()
{
    m_fileManager->showItems(m_files);
}

QCoro::Task<void> Exports::run(QStringList targets)
{
    const std::shared_ptr<Request> request = std::exchange(m_request, nullptr);
    QPointer<Exports> self(this);
    Q_EMIT reported(StudioTexts::preparingExport());
    std::optional<QString> failure;
    // A kill leaves the export's temporary beside the target; the record lets the next start find it.
    const std::optional<Library> library = m_store->library();
    m_cancel = CancellationToken();
    const CancellationToken cancel = m_cancel;
    setRunning(true);
    const std::function<void(qint64, qint64)> report = m_progress->begin();
    const qint64 count = targets.size();
    // Of several files, each takes an equal share of the bar, however its own route counts.
    constexpr qint64 share = 1000;
    QStringList written;
    for (qint64 index = 0; index < count && !failure; ++index) {
        const Request::Entry &entry = request->entries.at(index);
        const QString target = targets.at(index);
        // What is being written, while the bar and its percentage tell how far.
        Q_EMIT reported(StudioTexts::exporting(QFileInfo(target).fileName(), index + 1, count));
        try {
            if (library)
                library->noteExport(target);
        } catch (const Error &) {
            // Without the record only a kill would leave a temporary behind; the export matters more.
        }
        try {
            const auto progress = count == 1 ? report : [report, index, count](qint64 done, qint64 total) {
                report(index * share + (total > 0 ? std::clamp(done, qint64(0), total) * share / total : 0),
                       count * share);
            };
            m_writing = MediaExport::exportFile(m_workers, MediaFiles{entry.path, target}, entry.item.moving,
                                                request->logo, request->shade, request->options, cancel, progress);
            co_await QFuture<void>(m_writing);
            written.append(target);
        } catch (...) {
            failure = describeCurrentException();
            if (!cancel.isCancelled())
                qCWarning(lcStudio).noquote() << "the export of" << entry.item.file << "failed:" << *failure;
        }
        if (library)
            library->exportEnded();
        if (!self)
            co_return;
    }
    m_progress->end();
    // Measuring what was exported is part of the export: it ends once the status says so.
    const auto ended = qScopeGuard([self] {
        if (!self)
            return;
        self->setRunning(false);
    });
    if (cancel.isCancelled()) {
        // What was written whole stays; the file under way never replaced its target.
        Q_EMIT reported(StudioTexts::exportCancelled());
    } else if (failure) {
        Q_EMIT failed(*failure);
        Q_EMIT reported(StudioTexts::exportNeedsAttention());
    } else {
        QString saved = StudioTexts::exportSaved();
        // The contrast the lyrics get on what was exported, the worst of several named; the
        // export stands whatever it is.
        std::optional<double> worst;
        QString worstFile;
        for (qsizetype index = 0; index < request->entries.size() && !cancel.isCancelled(); ++index) {
            const Request::Entry &entry = request->entries.at(index);
            try {
                // Measured on the part of the picture the export keeps.
                const LegibilityProfile profile = co_await LegibilityAnalysis::measure(
                    m_workers, entry.path, entry.item.moving, cancel, request->options.size);
                const double ratio = profile.worst(request->shade).ratio;
                if (!worst || ratio < *worst) {
                    worst = ratio;
                    worstFile = QFileInfo(targets.at(index)).fileName();
                }
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        if (worst) {
            saved += StudioTexts::lyricsContrast(LegibilityMeasure::ratioText(*worst),
                                                 request->entries.size() > 1 ? worstFile : QString());
        }
        Q_EMIT reported(saved);
        m_files = written;
        Q_EMIT filesChanged();
    }
}
