#pragma once

#include <QSettings>
#include <QString>

/// Reading the user's settings back: the settings file keeps every value as text, and anything
/// unreadable there falls back to the default.
namespace StoredSettings {

/// "true" or "1", "false" or "0".
[[nodiscard]] inline bool readBool(const QSettings &settings, const QString &key, bool fallback)
{
    const QString text = settings.value(key).toString();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

[[nodiscard]] inline int readInt(const QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace StoredSettings
