#pragma once

#include "OpenAIClient.h"
#include "PriceTable.h"
#include "Records.h"
#include "SpendingLedger.h"
#include "VeoClient.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;

/// @brief What the library's paid requests cost: this month's and all-time spending by
/// provider, each item's cost, the CSV for the treasurer, and the monthly limit.
///
/// Reads the ledger the library part keeps; never changes it. The limit is off until the user
/// sets one; once set, a press whose estimate would pass it waits for the user's answer to
/// `question`, and a press whose price is unknown asks too.
class Spending : public QObject
{
    Q_OBJECT
    /// "$3.20", or "$3.20 + 2 of unknown price".
    Q_PROPERTY(QString monthTotal READ monthTotal NOTIFY changed)
    Q_PROPERTY(QString allTimeTotal READ allTimeTotal NOTIFY changed)
    /// One map per provider with a request: "provider", "month", "allTime", "requests".
    Q_PROPERTY(QVariantList providers READ providers NOTIFY changed)
    Q_PROPERTY(bool limitEnabled READ limitEnabled WRITE setLimitEnabled NOTIFY limitChanged)
    /// The monthly limit in US dollars.
    Q_PROPERTY(double limitDollars READ limitDollars WRITE setLimitDollars NOTIFY limitChanged)
    /// The question asked before a press that would pass the limit; empty when none waits.
    Q_PROPERTY(QString question READ question NOTIFY questionChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)

public:
    /// Known amounts added up, and how many requests had no known price.
    struct Total
    {
        qint64 microdollars = 0;
        int unknown = 0;
    };

    /// The limit is read from and written to `QSettings`.
    explicit Spending(LibraryStore &library, QObject *parent = nullptr);

    [[nodiscard]] QString monthTotal() const;
    [[nodiscard]] QString allTimeTotal() const;
    [[nodiscard]] QVariantList providers() const;
    [[nodiscard]] bool limitEnabled() const { return m_limitEnabled; }
    void setLimitEnabled(bool enabled);
    [[nodiscard]] double limitDollars() const { return double(m_limit) / 1e6; }
    void setLimitDollars(double dollars);
    [[nodiscard]] std::optional<qint64> limit() const { return m_limitEnabled ? std::optional(m_limit) : std::nullopt; }
    [[nodiscard]] const QString &question() const { return m_question; }
    [[nodiscard]] bool exporting() const { return m_exporting; }

    /// The total of the entries `provider` made (all when empty) since `since` (ever when invalid).
    [[nodiscard]] Total total(const QString &provider = {}, const QDateTime &since = {}) const;
    /// The first moment of the month of `now`, in local time.
    [[nodiscard]] static QDateTime monthStart(const QDateTime &now);

    /// The sentence to ask before a press estimated at `estimate`, counting everything this
    /// month has recorded (jobs still in flight included); none when it may go unasked.
    [[nodiscard]] std::optional<QString> limitQuestion(const PriceTable::Estimate &estimate,
                                                       const QDateTime &now = QDateTime::currentDateTime()) const;
    /// Runs `send` now, or once the user agrees when the limit asks first. A press while a
    /// question waits is ignored.
    void ask(const PriceTable::Estimate &estimate, std::function<void()> send);
    /// The user's answer: `send` true sends the press that waits, false drops it unsent.
    Q_INVOKABLE void answer(bool send);

    /// What the item `item` cost, as its tile and details say it.
    [[nodiscard]] QString itemCost(const Background &item) const;

    /// The CSV for the treasurer: a row per entry, its date, provider, model, choices, tokens,
    /// cost and item title, then its status, what its cost rests on and its request id.
    [[nodiscard]] static QByteArray csv(const SpendingLedger &ledger, const Catalog &catalog);
    /// Writes the CSV to `file` off the GUI thread; `exported` or `failed` tells how it ended.
    Q_INVOKABLE void exportCsv(const QUrl &file);
    /// The name offered in the save panel.
    Q_INVOKABLE [[nodiscard]] static QString exportFilename();

    [[nodiscard]] static QString providerName(const QString &provider);

    /// An answer's `usage` as the ledger keeps it, each count named by its path in the answer.
    [[nodiscard]] static QList<TokenCount> tokenCounts(const OpenAIClient::Usage &usage);
    [[nodiscard]] static QList<TokenCount> tokenCounts(const VeoClient::Usage &usage);

Q_SIGNALS:
    void changed();
    void limitChanged();
    void questionChanged();
    void exportingChanged();
    void exported(const QString &path);
    void failed(const QString &reason);

private:
    QCoro::Task<void> write(QString path, QByteArray bytes);
    void saveLimit() const;

    LibraryStore &m_library;
    bool m_limitEnabled = false;
    qint64 m_limit = 20'000'000;
    QString m_question;
    std::function<void()> m_waiting;
    bool m_exporting = false;
};
