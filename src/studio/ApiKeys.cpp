#include "ApiKeys.h"

#include "CoroutineGuard.h"
#include "Error.h"
#include "KeyStore.h"
#include "StudioTexts.h"
#include "WorkerThread.h"

#include <QPointer>

#include <QCoroFuture>

ApiKeys::ApiKeys(KeyStoreBackend *backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend ? backend : &KeyStore::systemBackend())
{
    m_thread.setMaxThreadCount(1);
}

ApiKeys::~ApiKeys()
{
    // A call under way finishes against the backend, which outlives this object.
    m_thread.waitForDone();
}

void ApiKeys::readPresence(const Presence &presence)
{
    // Each key's presence is the keyring's to say on its own.
    for (const bool video : {false, true}) {
        try {
            setHasKey(video, presence(video ? KeyStore::googleService : KeyStore::openAIService));
        } catch (...) {
            Q_EMIT failed(describeCurrentException());
        }
    }
}

void ApiKeys::save(const QString &key, bool video)
{
    Q_EMIT saveStarted();
    [[maybe_unused]] auto started = store(key, video, false);
}

bool ApiKeys::saveTyped(const QString &key, bool video)
{
    if (key.trimmed().isEmpty())
        return false;
    if (!(video ? m_savingGoogle : m_savingOpenAI)) {
        setSaving(video, true);
        Q_EMIT saveStarted();
        [[maybe_unused]] auto started = store(key, video, true);
    }
    return true;
}

void ApiKeys::finish(const QString &key, const QString &videoKey)
{
    (void)saveTyped(key, false);
    (void)saveTyped(videoKey, true);
    m_finishing = true;
    m_finishFailed = false;
    finishIfSaved();
}

QCoro::Task<void> ApiKeys::store(QString key, bool video, bool typed)
{
    const QPointer<ApiKeys> self(this);
    std::optional<QString> failure;
    try {
        auto saving = runOnWorker(&m_thread, [key, video, backend = m_backend] {
            KeyStore::save(key, video ? KeyStore::googleService : KeyStore::openAIService, *backend);
        });
        co_await saving;
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT failed(*failure);
    else
        setHasKey(video, !key.trimmed().isEmpty());
    Q_EMIT saveFinished(video, !failure);
    if (typed)
        typedSaveEnded(video, !failure);
}

void ApiKeys::typedSaveEnded(bool video, bool saved)
{
    setSaving(video, false);
    if (saved) {
        Q_EMIT typedKeySaved(video);
        setConfirmation(StudioTexts::keySaved(video));
    } else {
        m_finishFailed = true;
    }
    finishIfSaved();
}

void ApiKeys::finishIfSaved()
{
    if (!m_finishing || m_savingOpenAI || m_savingGoogle)
        return;
    m_finishing = false;
    if (m_finishFailed)
        return;
    // The next settings begin without the last one's confirmation.
    setConfirmation(QString());
    Q_EMIT finished();
}

void ApiKeys::setSaving(bool video, bool saving)
{
    bool &flag = video ? m_savingGoogle : m_savingOpenAI;
    if (flag == saving)
        return;
    flag = saving;
    Q_EMIT savingChanged();
}

void ApiKeys::setConfirmation(const QString &text)
{
    if (m_confirmation == text)
        return;
    m_confirmation = text;
    Q_EMIT confirmationChanged();
}

QCoro::Task<QString> ApiKeys::stored(QString service, QString missingMessage)
{
    const QPointer<ApiKeys> self(this);
    auto loading = runOnWorker(&m_thread, [service, backend = m_backend] { return KeyStore::load(service, *backend); });
    const std::optional<QString> key = co_await loading;
    // Keys gone meanwhile end the operation as cancelled; nothing of them is touched.
    throwIfGone(self);
    if (!key || key->isEmpty())
        throw MakerError(missingMessage);
    co_return *key;
}

void ApiKeys::setHasKey(bool video, bool present)
{
    bool &flag = video ? m_hasVideoKey : m_hasKey;
    if (flag == present)
        return;
    flag = present;
    if (video)
        Q_EMIT hasVideoKeyChanged();
    else
        Q_EMIT hasKeyChanged();
}
