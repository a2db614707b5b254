#pragma once

#include "Studio.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class FakeProviderServer;
class MemoryKeyStoreBackend;
class UpdateAlerts;
class UpdateCheck;
class QQmlEngine;
class QQuickItem;
class QQuickView;
class Studio;

/// @brief Gives QML tests a view in its own window and engine, over a fresh Studio on a
/// temporary library, made to order.
///
/// A QML engine keeps its singletons for its lifetime, so each view gets an engine of its
/// own; tests reach that view's studio through `studio`, not through the singleton.
class UiFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Studio *studio READ studio NOTIFY studioChanged)
    Q_PROPERTY(QObject *updates READ updates NOTIFY studioChanged)

public:
    explicit UiFixture(QObject *parent = nullptr);
    ~UiFixture() override;

    [[nodiscard]] Studio *studio() const { return m_studio; }
    /// The view's update check (running version 1.0.0); see the "updateServer" option.
    [[nodiscard]] QObject *updates() const;

    /// Makes a new studio (see `restart`) and shows the module's `component` over it in a
    /// 1280 × 820 window; returns the component's root item.
    Q_INVOKABLE QQuickItem *createView(const QVariantMap &options = {},
                                       const QString &component = QStringLiteral("ContentView"));
    /// Replaces the studio, which keeps its keys in memory. Options: "openAI", "google"
    /// (stored keys, bool); "keyringDown" (every key change fails as with no Secret Service);
    /// "items" (list of { title, prompt, moving, looped, picture, clip }, newest first; a still
    /// gets a decodable picture unless picture is false, a moving item a real video file when
    /// clip is true); "many" (that many more items, alternately still and moving, with no files);
    /// "pending" ("", "submitted" or "downloaded"); "pendingHours" (number: the pending job was
    /// submitted this long ago); "logo" (bool: a logo file); "brokenLibrary" (bool: the library
    /// cannot open, so the studio starts with an error); "settings" (map written to the user
    /// settings first, which are cleared); "updateServer" (bool: the update check asks a local
    /// fake update server offering "updateVersion", 9.9.9 by default; otherwise it has no
    /// server and never asks); "stalledInstaller" (bool: that server sends part of the
    /// installer and then nothing more).
    Q_INVOKABLE void restart(const QVariantMap &options = {});
    /// Starts a long operation that runs until `finishBusy()` or the studio goes.
    Q_INVOKABLE void startBusy();
    Q_INVOKABLE void finishBusy();
    Q_INVOKABLE [[nodiscard]] QVariant setting(const QString &key) const;
    Q_INVOKABLE [[nodiscard]] QString libraryRoot() const;
    /// Writes the item's window as a PNG under the build folder's screenshots/.
    Q_INVOKABLE QString saveScreenshot(QQuickItem *item, const QString &name) const;
    /// Writes a picture outside the library, as a file the user might pick, and returns it.
    Q_INVOKABLE QUrl writeSample(const QString &fileName);
    /// Drops the view and the studio.
    void shutdown();
    /// The script errors the views logged: reading a missing object, a required property left
    /// unset, a binding loop. A view with one still draws, so its tests alone would pass.
    [[nodiscard]] const QStringList &scriptErrors() const { return m_scriptErrors; }
    /// Drags `files` from outside the program onto the middle of `onto` and drops them there, as
    /// a file manager does; returns whether the window took the drop.
    Q_INVOKABLE bool dropFiles(QQuickItem *onto, const QList<QUrl> &files) const;
    /// Holds `files` over `onto` as a drag that has not been dropped; `leaveDrag` ends it.
    Q_INVOKABLE bool holdDrag(QQuickItem *onto, const QList<QUrl> &files) const;
    Q_INVOKABLE void leaveDrag(QQuickItem *onto) const;
    /// Presses and releases `key`, with `modifiers` held, in the item's window.
    Q_INVOKABLE void keyClick(QQuickItem *item, int key, int modifiers = 0) const;
    /// Types `text` into the item's window.
    Q_INVOKABLE void keyClicks(QQuickItem *item, const QString &text) const;
    /// Measures, on the rendered window, the focus ring `ring` around `control`: the contrast
    /// (WCAG) of the ring's better band against the control's own colour ("control") and
    /// against what surrounds the ring ("surroundings"), with the colours seen.
    Q_INVOKABLE [[nodiscard]] QVariantMap focusRingContrast(QQuickItem *ring, QQuickItem *control) const;
    /// Presses `item`, drags it well past the start distance and lets go there; returns once
    /// the drag it started has ended.
    Q_INVOKABLE void dragAway(QQuickItem *item) const;
    /// The item that has the keyboard in the item's window.
    Q_INVOKABLE [[nodiscard]] QQuickItem *focusItem(QQuickItem *item) const;

Q_SIGNALS:
    void studioChanged();

private:
    void dropView();
    static void writeLibrary(const QString &root, const QVariantMap &options);

    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MemoryKeyStoreBackend> m_keys;
    QPointer<Studio> m_studio;
    QStringList m_scriptErrors;
    std::unique_ptr<UpdateAlerts> m_alerts;
    std::unique_ptr<UpdateCheck> m_updates;
    std::unique_ptr<FakeProviderServer> m_server;
    std::shared_ptr<bool> m_release;
};
