#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <QCoroTask>

#include <functional>

class KeyStoreBackend;

/// @brief Whether each provider key is saved, and the one way keys are saved and read.
///
/// Every keyring call runs on the object's own thread, one at a time: the keyring may be
/// showing an unlock prompt, and a later save must not overtake an earlier one. The thread is
/// waited for when the object ends.
class ApiKeys : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY hasKeyChanged)
    Q_PROPERTY(bool hasVideoKey READ hasVideoKey NOTIFY hasVideoKeyChanged)

public:
    /// Tells whether a key is stored for a key-store service, or throws.
    using Presence = std::function<bool(const QString &service)>;

    /// `backend` is where keys are read and stored; the Secret Service when null.
    explicit ApiKeys(KeyStoreBackend *backend, QObject *parent = nullptr);
    ~ApiKeys() override;

    [[nodiscard]] bool hasKey() const { return m_hasKey; }
    [[nodiscard]] bool hasVideoKey() const { return m_hasVideoKey; }

    /// Asks `presence` about both keys, without reading them; a failure is reported by `failed`.
    void readPresence(const Presence &presence);
    /// Saves `key` for OpenAI, or for Google when `video`; a blank key removes it.
    Q_INVOKABLE void save(const QString &key, bool video);
    /// The key stored for `service`, read off the GUI thread (the keyring may ask the user to
    /// unlock it); throws `missingMessage` when there is none.
    QCoro::Task<QString> stored(QString service, QString missingMessage);

Q_SIGNALS:
    void hasKeyChanged();
    void hasVideoKeyChanged();
    /// A `save` call has begun.
    void saveStarted();
    /// A `save` call has ended; `saved` is false when it failed (`failed` said why).
    void saveFinished(bool video, bool saved);
    /// The user's sentence for a failure of the keyring.
    void failed(const QString &sentence);

private:
    QCoro::Task<void> store(QString key, bool video);
    void setHasKey(bool video, bool present);

    KeyStoreBackend *m_backend;
    QThreadPool m_thread;
    bool m_hasKey = false;
    bool m_hasVideoKey = false;
};
