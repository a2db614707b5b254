#pragma once

#include "UpdateServer.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

/// @brief The update server's answer about the latest version, and how versions compare.
namespace UpdateFeed {

struct Installer
{
    QUrl url;
    /// Already reduced to a safe plain name.
    QString filename;
    bool operator==(const Installer &) const = default;
};

struct Latest
{
    QString version;
    /// Always a trusted address.
    QUrl page;
    std::optional<Installer> installer;
    bool operator==(const Latest &) const = default;
};

/// A reply body of the server as a `Latest`, or none when it is unusable.
[[nodiscard]] std::optional<Latest> parse(QByteArrayView body, const UpdateServer &server);
/// 1 when `a` is newer than `b`, -1 when older, 0 when equal.
[[nodiscard]] int compare(const QString &a, const QString &b);

inline constexpr qsizetype largestReply = 65535;

} // namespace UpdateFeed
