// Library actions that need no provider: removing, revealing, and the logo settings.
#include "Studio.h"

#include "AtomicFile.h"
#include "Error.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

const QString logoFileName = QStringLiteral("logo.png");

} // namespace

void Studio::deleteItem(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    for (const Background &item : std::as_const(m_catalog.backgrounds)) {
        if (item.id == uuid) {
            remove(item);
            return;
        }
    }
}

void Studio::remove(const Background &item)
{
    if (m_busy || !m_library)
        return;
    const bool wasSelected = m_selection == item.id;
    if (wasSelected)
        releasePlayer();

    Catalog updated;
    try {
        updated = m_library->remove(item, m_catalog);
    } catch (...) {
        if (wasSelected)
            select(item);
        setError(describeCurrentException());
        return;
    }
    setCatalog(std::move(updated));
    if (wasSelected) {
        setSelection(std::nullopt);
        setPreviewSize({16, 9});
        if (!m_catalog.backgrounds.isEmpty())
            select(m_catalog.backgrounds.first());
    }
    setStatus(QStringLiteral("Background removed from library and moved to Trash"));
}

void Studio::reveal()
{
    const auto item = selected();
    if (!item || !m_library)
        return;
    const QUrl file = QUrl::fromLocalFile(m_library->filePath(item->file));

    // The freedesktop file-manager interface selects the file; without one, open its folder.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_library->root()));
}

void Studio::removeLogo()
{
    setLogoData(std::nullopt);
    setLogoMode(LogoMode::None);
}

void Studio::saveLogoSettings()
{
    if (m_library) {
        const QString path = m_library->filePath(logoFileName);
        try {
            if (m_logoData) {
                writeFileAtomically(path, *m_logoData);
            } else if (QFileInfo::exists(path)) {
                QFile logo(path);
                if (!logo.remove())
                    throw Error(QStringLiteral("Could not remove “%1”: %2.").arg(logoFileName, logo.errorString()));
            }
        } catch (...) {
            setError(describeCurrentException());
            return;
        }
    }
    QSettings settings;
    settings.setValue(QStringLiteral("logoMode"), rawText(m_logoMode));
    settings.setValue(QStringLiteral("logoPosition"), rawText(m_logoPosition));
    settings.setValue(QStringLiteral("logoFraction"), m_logoFraction);
    settings.setValue(QStringLiteral("logoInstruction"), m_logoInstruction);
}
