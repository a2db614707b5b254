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
    /// A typed key is being saved; the keyring may first ask the user to unlock it.
    Q_PROPERTY(bool savingOpenAI READ savingOpenAI NOTIFY savingChanged)
    Q_PROPERTY(bool savingGoogle READ savingGoogle NOTIFY savingChanged)
    /// What the last typed save confirmed ("OpenAI key saved."), until the settings finish.
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY confirmationChanged)

public:
    /// Tells whether a key is stored for a key-store service, or throws.
    using Presence = std::function<bool(const QString &service)>;

    /// `backend` is where keys are read and stored; the Secret Service when null.
    explicit ApiKeys(KeyStoreBackend *backend, QObject *parent = nullptr);
    ~ApiKeys() override;

    [[nodiscard]] bool hasKey() const { return m_hasKey; }
    [[nodiscard]] bool hasVideoKey() const { return m_hasVideoKey; }
    [[nodiscard]] bool savingOpenAI() const { return m_savingOpenAI; }
    [[nodiscard]] bool savingGoogle() const { return m_savingGoogle; }
    [[nodiscard]] const QString &confirmation() const { return m_confirmation; }

    /// Asks `presence` about both keys, without reading them; a failure is reported by `failed`.
    void readPresence(const Presence &presence);
    /// Saves `key` for OpenAI, or for Google when `video`; a blank key removes it.
    Q_INVOKABLE void save(const QString &key, bool video);
    /// Saves a key the user typed, unless it is blank or a typed key of that provider is being
    /// saved already; `typedKeySaved` tells when it is in. Returns whether `key` was not blank.
    Q_INVOKABLE bool saveTyped(const QString &key, bool video);
    /// Saves the typed keys not yet saved, then emits `finished` once none is being saved.
    /// A failed save emits nothing, so that the settings stay open with what was typed.
    Q_INVOKABLE void finish(const QString &key, const QString &videoKey);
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
    void savingChanged();
    void confirmationChanged();
    /// A typed key is in the keyring: its field may be cleared.
    void typedKeySaved(bool video);
    /// `finish` has saved everything typed.
    void finished();

private:
    QCoro::Task<void> store(QString key, bool video, bool typed);
    void setHasKey(bool video, bool present);
    void setSaving(bool video, bool saving);
    void setConfirmation(const QString &text);
    void typedSaveEnded(bool video, bool saved);
    void finishIfSaved();

    KeyStoreBackend *m_backend;
    QThreadPool m_thread;
    bool m_hasKey = false;
    bool m_hasVideoKey = false;
    bool m_savingOpenAI = false;
    bool m_savingGoogle = false;
    QString m_confirmation;
    // Between `finish` and the end of the saves it waits for.
    bool m_finishing = false;
    bool m_finishFailed = false;
};
