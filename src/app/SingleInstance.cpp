#include "SingleInstance.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>

#include <chrono>

namespace {

constexpr char interfaceName[] = "org.freedesktop.Application";
// The owner may still be loading its window when it is asked; the queued call is answered
// as soon as its event loop runs.
constexpr std::chrono::seconds answerBound{10};
// A second try covers an owner that quit between the name's check and the call.
constexpr int attempts = 3;

} // namespace

SingleInstance::SingleInstance(const QString &libraryRoot, QObject *parent)
    : QObject(parent)
    , m_name(busName(libraryRoot))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::busName(const QString &libraryRoot)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(libraryRoot), QCryptographicHash::Sha256);
    return QString::fromLatin1(AppInfo::applicationId) + QStringLiteral(".Library_")
        + QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Claim::Alone;
    // The object exists before the name, so that whoever sees the name finds it.
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcApp) << "Could not offer the window on the session bus:" << bus.lastError().message();
        return Claim::Alone;
    }
    const QDeadlineTimer deadline(answerBound);
    for (int attempt = 0; attempt < attempts && !deadline.hasExpired(); ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = bus.interface()->registerService(
            m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!registered.isValid()) {
            qCWarning(lcApp) << "Could not claim" << m_name << "on the session bus:" << registered.error().message();
            break;
        }
        if (registered.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_owned = true;
            // From the end of the event loop on, no window can come forward: a later start
            // then opens its own and meets the library's own guard.
            connect(qApp, &QCoreApplication::aboutToQuit, this, &SingleInstance::release);
            return Claim::Owned;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_name, QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName), QStringLiteral("Activate"));
        call << QVariantMap();
        const QDBusMessage answer = bus.call(call, QDBus::Block, int(deadline.remainingTime()));
        if (answer.type() == QDBusMessage::ReplyMessage) {
            bus.unregisterObject(QString::fromLatin1(objectPath));
            return Claim::HandedOver;
        }
        qCWarning(lcApp) << "The program that owns" << m_name << "did not answer:" << answer.errorMessage();
    }
    bus.unregisterObject(QString::fromLatin1(objectPath));
    return Claim::Alone;
}

void SingleInstance::Activate(const QVariantMap &)
{
    Q_EMIT activated();
}

void SingleInstance::Open(const QStringList &, const QVariantMap &)
{
    Q_EMIT activated();
}

void SingleInstance::ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
{
    Q_EMIT activated();
}

void SingleInstance::release()
{
    if (!m_owned)
        return;
    m_owned = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_name);
    bus.unregisterObject(QString::fromLatin1(objectPath));
}
