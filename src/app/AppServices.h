#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

/// @brief The application's background services: the scheduled update checks and the Help documents.
///
/// The update checker is plugged in through two callbacks, each of which starts one
/// asynchronous check and returns at once; the shell ignores their outcome.
class AppServices : public QObject
{
    Q_OBJECT

public:
    /// Starts one update check.
    using Check = std::function<void()>;
    /// Opens a file or web page with the user's default application.
    using Opener = std::function<void(const QUrl &)>;

    /// When the silent checks run: once after `first`, and on a timer every `every`.
    struct Schedule
    {
        std::chrono::milliseconds first = std::chrono::seconds(20);
        std::chrono::milliseconds every = std::chrono::minutes(30);
    };

    explicit AppServices(QObject *parent = nullptr);
    ~AppServices() override;

    /// The process's one instance; created on first use, never released.
    [[nodiscard]] static AppServices &shared();

    /// The silent check run on the schedule, and the check the user asks for from the menu.
    void setUpdateChecks(Check poll, Check checkManual);
    void setOpener(Opener opener);
    void setSchedule(Schedule schedule);
    /// The folder holding the Help documents; none when there is no such folder.
    void setResourceFolder(std::optional<QString> folder);
    /// The page opened when a Help document is missing; an empty URL opens nothing.
    void setProductPage(QUrl page);

    /// The installed Help folder for a program in `programFolder`, else the one in the build tree.
    [[nodiscard]] static std::optional<QString> defaultResourceFolder(const QString &programFolder);
    /// The product page (VELUMEN_PRODUCT_PATH) on the maker's web site, when the build names its
    /// update server.
    [[nodiscard]] static QUrl defaultProductPage();

    /// Schedules the silent update checks; does nothing in the launch test.
    void start();
    /// Opens the first PDF in the Help folder whose file name begins with `name`, else the product page.
    Q_INVOKABLE void openDocument(const QString &name);
    /// The "Check for Updates…" command.
    Q_INVOKABLE void checkForUpdates();

private:
    void poll();

    Check m_poll;
    Check m_checkManual;
    Opener m_opener;
    Schedule m_schedule;
    std::optional<QString> m_resourceFolder;
    QUrl m_productPage;
    QList<QTimer *> m_timers;
};
