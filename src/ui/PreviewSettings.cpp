#include "PreviewSettings.h"

#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString lyricsKey = QStringLiteral("preview.lyrics");
const QString shareKey = QStringLiteral("preview.share");

constexpr auto lyricsSaveDelay = 500ms;

double clampedShare(double share)
{
    return std::isfinite(share) ? std::clamp(share, PreviewSettings::smallestShare, 1.0) : 1.0;
}

} // namespace

PreviewSettings::PreviewSettings(QObject *parent)
    : QObject(parent)
{
    const QSettings settings;
    m_lyrics = settings.value(lyricsKey, QStringLiteral("Your light fills this place\nOur hearts are lifted in praise"))
                   .toString();
    bool ok = false;
    const double share = settings.value(shareKey).toDouble(&ok);
    m_share = ok ? clampedShare(share) : 1.0;

    m_pendingLyrics.setSingleShot(true);
    m_pendingLyrics.setInterval(lyricsSaveDelay);
    connect(&m_pendingLyrics, &QTimer::timeout, this, &PreviewSettings::saveLyrics);
}

PreviewSettings::~PreviewSettings()
{
    if (m_pendingLyrics.isActive())
        saveLyrics();
}

void PreviewSettings::setLyrics(const QString &lyrics)
{
    if (m_lyrics == lyrics)
        return;
    m_lyrics = lyrics;
    m_pendingLyrics.start();
    Q_EMIT lyricsChanged();
}

void PreviewSettings::setShare(double share)
{
    share = clampedShare(share);
    if (m_share == share)
        return;
    m_share = share;
    QSettings().setValue(shareKey, m_share);
    Q_EMIT shareChanged();
}

void PreviewSettings::saveLyrics()
{
    m_pendingLyrics.stop();
    QSettings().setValue(lyricsKey, m_lyrics);
}
