#include "Spending.h"

#include "AtomicFile.h"
#include "Error.h"
#include "LibraryStore.h"
#include "SpendingTexts.h"
#include "StudioLog.h"
#include "WorkerThread.h"

#include <QHash>
#include <QPointer>
#include <QSettings>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace {

const QString limitEnabledKey = QStringLiteral("spending/limitEnabled");
const QString limitKey = QStringLiteral("spending/monthlyLimitMicrodollars");
// A limit the user can mean; anything else is taken as the default.
constexpr qint64 largestLimit = qint64(1'000'000) * 1'000'000;

QString totalText(const Spending::Total &total)
{
    QString text = dollarsText(total.microdollars);
    if (total.unknown > 0)
        text += total.unknown == 1 ? QStringLiteral(" + 1 of unknown price")
                                   : QStringLiteral(" + %1 of unknown price").arg(total.unknown);
    return text;
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled. A
// field a spreadsheet would run as a formula is written as text.
QString csvField(QString field)
{
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
        field.prepend(u'\'');
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r'))
        return u'"' + field.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return field;
}

QString statusText(SpendingEntry::State state)
{
    switch (state) {
    case SpendingEntry::State::Sent:
        return QStringLiteral("sent, no answer yet");
    case SpendingEntry::State::Accepted:
        return QStringLiteral("accepted, in progress");
    case SpendingEntry::State::Answered:
        return QStringLiteral("answered");
    case SpendingEntry::State::Failed:
        return QStringLiteral("failed");
    case SpendingEntry::State::Cancelled:
        return QStringLiteral("cancelled after it was sent");
    case SpendingEntry::State::Interrupted:
        return QStringLiteral("no answer: Velumen was closed");
    }
    return {};
}

// Dollars with four decimals, so that a column of them adds up in a spreadsheet.
QString amount(qint64 microdollars)
{
    const qint64 tenThousandths = (microdollars + 50) / 100;
    return QStringLiteral("%1.%2").arg(tenThousandths / 10'000).arg(tenThousandths % 10'000, 4, 10, QLatin1Char('0'));
}

} // namespace

Spending::Spending(LibraryStore &library, QObject *parent)
    : QObject(parent)
    , m_library(library)
{
    const QSettings settings;
    m_limitEnabled = settings.value(limitEnabledKey, false).toBool();
    bool ok = false;
    const qint64 stored = settings.value(limitKey).toLongLong(&ok);
    if (ok && stored > 0 && stored <= largestLimit)
        m_limit = stored;
    connect(&library, &LibraryStore::spendingChanged, this, &Spending::changed);
}

void Spending::saveLimit() const
{
    QSettings settings;
    settings.setValue(limitEnabledKey, m_limitEnabled);
    settings.setValue(limitKey, m_limit);
}

void Spending::setLimitEnabled(bool enabled)
{
    if (m_limitEnabled == enabled)
        return;
    m_limitEnabled = enabled;
    saveLimit();
    Q_EMIT limitChanged();
}

void Spending::setLimitDollars(double dollars)
{
    if (!std::isfinite(dollars) || dollars <= 0)
        return;
    const qint64 microdollars = std::min<qint64>(std::llround(dollars * 100) * 10'000, largestLimit);
    if (microdollars <= 0 || microdollars == m_limit)
        return;
    m_limit = microdollars;
    saveLimit();
    Q_EMIT limitChanged();
}

QDateTime Spending::monthStart(const QDateTime &now)
{
    const QDate day = now.toLocalTime().date();
    return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0));
}

Spending::Total Spending::total(const QString &provider, const QDateTime &since) const
{
    const double from = since.isValid() ? referenceSeconds(since) : -INFINITY;
    Total total;
    // Every request sent counts, answered or not: a failed or cut-short one may be billed.
    for (const SpendingEntry &entry : m_library.ledger().entries) {
        if ((!provider.isEmpty() && entry.provider != provider) || entry.time < from)
            continue;
        if (entry.cost)
            total.microdollars += *entry.cost;
        else
            ++total.unknown;
    }
    return total;
}

QString Spending::monthTotal() const
{
    return totalText(total({}, monthStart(QDateTime::currentDateTime())));
}

QString Spending::allTimeTotal() const
{
    return totalText(total());
}

QVariantList Spending::providers() const
{
    QStringList names;
    QHash<QString, int> requests;
    for (const SpendingEntry &entry : m_library.ledger().entries) {
        if (!requests.contains(entry.provider))
            names.append(entry.provider);
        ++requests[entry.provider];
    }
    const QDateTime month = monthStart(QDateTime::currentDateTime());
    QVariantList list;
    for (const QString &name : std::as_const(names)) {
        list.append(QVariantMap{
            {QStringLiteral("provider"), providerName(name)},
            {QStringLiteral("month"), totalText(total(name, month))},
            {QStringLiteral("allTime"), totalText(total(name))},
            {QStringLiteral("requests"), requests.value(name)},
        });
    }
    return list;
}

namespace {

void addCount(QList<TokenCount> &counts, QLatin1StringView name, const std::optional<qint64> &tokens)
{
    if (tokens)
        counts.append({name, *tokens});
}

// In the order of their names, as the ledger's file reads them back.
QList<TokenCount> sorted(QList<TokenCount> counts)
{
    std::sort(counts.begin(), counts.end(), [](const TokenCount &a, const TokenCount &b) { return a.name < b.name; });
    return counts;
}

} // namespace

QList<TokenCount> Spending::tokenCounts(const OpenAIClient::Usage &usage)
{
    QList<TokenCount> counts;
    addCount(counts, UsageName::inputTokens, usage.inputTokens);
    addCount(counts, UsageName::outputTokens, usage.outputTokens);
    addCount(counts, UsageName::totalTokens, usage.totalTokens);
    addCount(counts, UsageName::inputTextTokens, usage.inputTextTokens);
    addCount(counts, UsageName::inputImageTokens, usage.inputImageTokens);
    addCount(counts, UsageName::outputTextTokens, usage.outputTextTokens);
    addCount(counts, UsageName::outputImageTokens, usage.outputImageTokens);
    return sorted(counts);
}

QList<TokenCount> Spending::tokenCounts(const VeoClient::Usage &usage)
{
    QList<TokenCount> counts;
    addCount(counts, UsageName::totalInputTokens, usage.totalInputTokens);
    addCount(counts, UsageName::totalOutputTokens, usage.totalOutputTokens);
    addCount(counts, UsageName::totalThoughtTokens, usage.totalThoughtTokens);
    addCount(counts, UsageName::totalCachedTokens, usage.totalCachedTokens);
    addCount(counts, UsageName::totalToolUseTokens, usage.totalToolUseTokens);
    addCount(counts, UsageName::totalTokens, usage.totalTokens);
    for (const VeoClient::ModalityTokens &entry : usage.inputTokensByModality)
        counts.append({UsageName::inputByModality + entry.modality, entry.tokens});
    for (const VeoClient::ModalityTokens &entry : usage.outputTokensByModality)
        counts.append({UsageName::outputByModality + entry.modality, entry.tokens});
    return sorted(counts);
}

QString Spending::providerName(const QString &provider)
{
    if (provider == Providers::openAI())
        return QStringLiteral("OpenAI");
    if (provider == Providers::google())
        return QStringLiteral("Google");
    return provider;
}

std::optional<QString> Spending::limitQuestion(const PriceTable::Estimate &estimate, const QDateTime &now) const
{
    if (!m_limitEnabled)
        return std::nullopt;
    const Total month = total({}, monthStart(now));
    if (!estimate.microdollars)
        return SpendingTexts::priceUnknown(month.microdollars, m_limit);
    const qint64 after = month.microdollars + *estimate.microdollars;
    if (after <= m_limit)
        return std::nullopt;
    return month.unknown > 0 ? SpendingTexts::overLimitAtLeast(after, m_limit)
                             : SpendingTexts::overLimit(after, m_limit);
}

void Spending::ask(const PriceTable::Estimate &estimate, std::function<void()> send)
{
    if (m_waiting)
        return;
    qCInfo(lcStudio).noquote() << "a press is estimated at" << estimate.text();
    const std::optional<QString> asked = limitQuestion(estimate);
    if (!asked) {
        send();
        return;
    }
    qCInfo(lcStudio) << "the monthly limit asks before a press";
    m_waiting = std::move(send);
    m_question = *asked;
    Q_EMIT questionChanged();
}

void Spending::answer(bool send)
{
    std::function<void()> waiting = std::exchange(m_waiting, {});
    if (!m_question.isEmpty()) {
        m_question.clear();
        Q_EMIT questionChanged();
    }
    if (send && waiting)
        waiting();
}

QString Spending::itemCost(const Background &item) const
{
    const SpendingEntry *entry = item.spending ? m_library.ledger().entry(*item.spending) : nullptr;
    return entry ? entry->costText() : SpendingTexts::costNotRecorded();
}

QByteArray Spending::csv(const SpendingLedger &ledger, const Catalog &catalog)
{
    QHash<QUuid, QString> titles;
    for (const Background &item : catalog.backgrounds) {
        if (item.spending)
            titles.insert(*item.spending, item.title);
    }
    for (const PendingVideo &job : catalog.pending) {
        if (job.spending && !titles.contains(*job.spending))
            titles.insert(*job.spending, job.title);
    }
    QString text = QStringLiteral("date,provider,model,choices,tokens,cost,item title,status,cost from,request id\r\n");
    for (const SpendingEntry &entry : ledger.entries) {
        QDateTime when = Background{{}, {}, {}, {}, false, entry.time, std::nullopt}.createdDateTime().toLocalTime();
        const std::optional<qint64> tokens = entry.tokens();
        const QString basis = !entry.cost ? entry.costText()
            : entry.estimate              ? QStringLiteral("estimate")
                                          : QStringLiteral("usage");
        const QStringList fields{
            when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            providerName(entry.provider),
            entry.model,
            entry.isVideo() ? entry.choices() : QStringList{entry.quality, entry.size}.join(u' '),
            tokens ? QString::number(*tokens) : QString(),
            entry.cost ? amount(*entry.cost) : QString(),
            titles.value(entry.id),
            statusText(entry.state),
            basis,
            entry.requestId.value_or(QString()),
        };
        QStringList quoted;
        for (const QString &field : fields)
            quoted.append(csvField(field));
        text += quoted.join(u',') + QStringLiteral("\r\n");
    }
    // The byte order mark lets spreadsheets read the titles' accents as UTF-8.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QString Spending::exportFilename()
{
    return QStringLiteral("Velumen spending %1.csv").arg(QDate::currentDate().toString(Qt::ISODate));
}

void Spending::exportCsv(const QUrl &file)
{
    if (m_exporting || !file.isLocalFile() || !m_library.isOpen())
        return;
    m_exporting = true;
    Q_EMIT exportingChanged();
    [[maybe_unused]] auto writing = write(file.toLocalFile(), csv(m_library.ledger(), m_library.catalog()));
}

QCoro::Task<void> Spending::write(QString path, QByteArray bytes)
{
    const QPointer<Spending> self(this);
    std::optional<QString> failure;
    try {
        auto writing = runOnWorker(m_library.workers(), [path, bytes] { writeFileAtomically(path, bytes); });
        co_await writing;
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self)
        co_return;
    m_exporting = false;
    Q_EMIT exportingChanged();
    if (failure) {
        qCWarning(lcStudio).noquote() << "the spending could not be exported:" << *failure;
        Q_EMIT failed(*failure);
    } else {
        Q_EMIT exported(path);
    }
}
