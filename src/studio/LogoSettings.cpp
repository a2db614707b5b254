#include "LogoSettings.h"

#include "AtomicFile.h"
#include "Error.h"
#include "MediaExport.h"
#include "StudioTexts.h"
#include "WorkerThread.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <QCoroFuture>

#include <cmath>

namespace {

// Where the user's settings keep the logo's choices; the picture itself is in the library.
const QString modeKey = QStringLiteral("logoMode");
const QString positionKey = QStringLiteral("logoPosition");
const QString fractionKey = QStringLiteral("logoFraction");
const QString instructionKey = QStringLiteral("logoInstruction");

// Compare before emitting, so that views redraw only on real changes.
template<typename T>
bool assign(T &member, T value)
{
    if (member == value)
        return false;
    member = std::move(value);
    return true;
}

} // namespace

LogoSettings::LogoSettings(QObject *parent)
    : QObject(parent)
    , m_instruction(StudioTexts::defaultLogoInstruction())
    , m_reader(new QThreadPool(this))
{
}

LogoSettings::~LogoSettings()
{
    stopWorkers(*m_reader);
}

void LogoSettings::open(const QString &logoPath)
{
    m_logoPath = logoPath;
    // Only a regular file within the logo's size: anything else in its place is no logo.
    try {
        m_data = readWholeFile(logoPath, LogoArtwork::PNGSizeLimit - 1);
    } catch (const Error &) {
        m_data.reset();
    }
    readSettings();
    Q_EMIT changed();
}

void LogoSettings::readSettings()
{
    const QSettings settings;
    m_mode = logoModeFromSaved(settings.value(modeKey).toString()).value_or(LogoMode::None);
    m_position = logoPositionFromSaved(settings.value(positionKey).toString()).value_or(LogoPosition::BottomRight);
    if (settings.contains(fractionKey)) {
        const double fraction = settings.value(fractionKey).toDouble();
        m_fraction = std::isfinite(fraction)
            ? std::clamp(fraction, LogoArtwork::smallestFraction, LogoArtwork::largestFraction)
            : defaultFraction;
    }
    if (settings.contains(instructionKey))
        m_instruction = settings.value(instructionKey).toString();
}

std::optional<LogoArtwork> LogoSettings::overlay() const
{
    if (m_mode != LogoMode::Overlay || !m_data)
        return std::nullopt;
    return LogoArtwork{*m_data, m_position, m_fraction};
}

void LogoSettings::setData(std::optional<QByteArray> data)
{
    if (assign(m_data, std::move(data)))
        Q_EMIT changed();
}

void LogoSettings::setMode(LogoMode mode)
{
    if (assign(m_mode, mode))
        Q_EMIT changed();
}

void LogoSettings::setPosition(LogoPosition position)
{
    if (assign(m_position, position))
        Q_EMIT changed();
}

void LogoSettings::setFraction(double fraction)
{
    if (assign(m_fraction, fraction))
        Q_EMIT changed();
}

void LogoSettings::setInstruction(const QString &instruction)
{
    if (assign(m_instruction, instruction))
        Q_EMIT changed();
}

void LogoSettings::remove()
{
    setData(std::nullopt);
    setMode(LogoMode::None);
}

void LogoSettings::save()
{
    if (!m_logoPath.isEmpty()) {
        try {
            if (m_data) {
                writeFileAtomically(m_logoPath, *m_data);
            } else if (QFileInfo::exists(m_logoPath)) {
                QFile logo(m_logoPath);
                if (!logo.remove())
                    throw Error(StudioTexts::couldNotRemove(QFileInfo(m_logoPath).fileName(), logo.errorString()));
            }
        } catch (...) {
            Q_EMIT failed(describeCurrentException());
            return;
        }
    }
    QSettings settings;
    settings.setValue(modeKey, savedKey(m_mode));
    settings.setValue(positionKey, savedKey(m_position));
    settings.setValue(fractionKey, m_fraction);
    settings.setValue(instructionKey, m_instruction);
}

void LogoSettings::importFile(const QUrl &file)
{
    [[maybe_unused]] auto started = load(file.toLocalFile());
}

QCoro::Task<void> LogoSettings::load(QString path)
{
    // Decoding and scaling a large picture takes seconds; the window must not wait for it.
    const QPointer<LogoSettings> self(this);
    const quint64 request = ++m_request;
    std::optional<QByteArray> png;
    std::optional<QString> failure;
    try {
        auto reading = runOnWorker(m_reader, [path] {
            return LogoArtwork::normalizedPNG(readWholeFile(path, MediaExport::PictureFileLimit));
        });
        png = co_await reading;
    } catch (...) {
        failure = describeCurrentException();
    }
    // A later choice replaces this one, whichever finishes first.
    if (!self || request != m_request)
        co_return;
    if (failure) {
        Q_EMIT failed(*failure);
    } else {
        setData(std::move(png));
        if (m_mode == LogoMode::None)
            setMode(LogoMode::Overlay);
    }
    Q_EMIT importFinished();
}
