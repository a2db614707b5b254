#include "Records.h"

#include "Text.h"


#include <cmath>

namespace {

constexpr qint64 referenceEpochSeconds = 978307200; // 2001-01-01 00:00:00 UTC
constexpr qsizetype exportNameLength = 55;

// Apple's control-character set: general categories Cc and Cf.
bool isControl(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isTrimmed(QChar c)
{
    return c.isSpace() || c == u'.';
}

} // namespace

QDateTime Background::createdDateTime() const
{
    const auto ms = static_cast<qint64>(std::llround(created * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(referenceEpochSeconds * 1000 + ms, Qt::UTC);
}

QString Background::exportFilename() const
{
    QString cleaned;
    cleaned.reserve(title.size());
    for (const char32_t c : title.toUcs4()) {
        if (c == U'/' || c == U':' || c == U'\\' || isControl(c))
            cleaned.append(u' ');
        else
            cleaned.append(QString::fromUcs4(&c, 1));
    }

    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && isTrimmed(cleaned.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(cleaned.at(end - 1)))
        --end;
    QString base = cleaned.mid(begin, end - begin);

    if (base.isEmpty()) {
        base = QStringLiteral("Worship background");
    } else {
        base = firstGraphemes(base, exportNameLength);
    }
    return base + mediaSuffix(moving);
}

QString mediaSuffix(bool moving)
{
    return moving ? QStringLiteral(".mp4") : QStringLiteral(".png");
}

double referenceSeconds(const QDateTime &moment)
{
    return static_cast<double>(moment.toMSecsSinceEpoch() - referenceEpochSeconds * 1000) / 1000.0;
}

double referenceSecondsNow()
{
    return referenceSeconds(QDateTime::currentDateTimeUtc());
}

const PendingVideo *Catalog::job(const QString &id) const
{
    for (const PendingVideo &candidate : pending) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

PendingVideo *Catalog::job(const QString &id)
{
    // Non-const iteration detaches a list shared with another catalog before it is changed.
    for (PendingVideo &candidate : pending) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}
