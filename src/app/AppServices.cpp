#include "AppServices.h"

#include "Endpoints.h"
#include "LaunchTest.h"
#include "UpdateServer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

AppServices::AppServices(QObject *parent)
    : QObject(parent)
    , m_opener([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_resourceFolder(defaultResourceFolder(QCoreApplication::applicationDirPath()))
    , m_productPage(defaultProductPage())
{
}

AppServices::~AppServices() = default;

AppServices &AppServices::shared()
{
    static auto *instance = new AppServices;
    return *instance;
}


void AppServices::setUpdateChecks(Check poll, Check checkManual)
{
    m_poll = std::move(poll);
    m_checkManual = std::move(checkManual);
}

void AppServices::setOpener(Opener opener)
{
    m_opener = std::move(opener);
}

void AppServices::setSchedule(Schedule schedule)
{
    m_schedule = schedule;
}

void AppServices::setResourceFolder(std::optional<QString> folder)
{
    m_resourceFolder = std::move(folder);
}

void AppServices::setProductPage(QUrl page)
{
    m_productPage = std::move(page);
}

std::optional<QString> AppServices::defaultResourceFolder(const QString &programFolder)
{
    QStringList candidates{QDir(programFolder).filePath(QStringLiteral(VELUMEN_HELP_RELATIVE))};
#ifdef VELUMEN_HELP_BUILD_DIR
    candidates.append(QStringLiteral(VELUMEN_HELP_BUILD_DIR));
#endif
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

QUrl AppServices::defaultProductPage()
{
    // The product page lives on the maker's site, beside the update server of this build.
    const std::optional<UpdateServer> site = UpdateServer::configured(Endpoints::fromEnvironment());
    if (!site)
        return {};
    QUrl page = site->origin();
    page.setPath(QStringLiteral(VELUMEN_PRODUCT_PATH));
    return page;
}

void AppServices::start()
{
    if (LaunchTest::enabled())
        return;
    QTimer::singleShot(m_schedule.first, this, &AppServices::poll);
    auto *timer = new QTimer(this);
    timer->setInterval(m_schedule.every);
    connect(timer, &QTimer::timeout, this, &AppServices::poll);
    timer->start();
    m_timers.append(timer);
}

void AppServices::poll()
{
    if (m_poll)
        m_poll();
}

void AppServices::checkForUpdates()
{
    if (m_checkManual)
        m_checkManual();
}

void AppServices::openDocument(const QString &name)
{
    if (m_resourceFolder) {
        const QDir folder(*m_resourceFolder);
        const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &entry : entries) {
            if (entry.startsWith(name) && QFileInfo(entry).suffix() == QLatin1String("pdf")) {
                m_opener(QUrl::fromLocalFile(folder.filePath(entry)));
                return;
            }
        }
    }
    if (m_productPage.isValid())
        m_opener(m_productPage);
}
