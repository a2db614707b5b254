#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class LoopingPlayer;

/// @brief Draws a looping player's pictures, fitted and centred, on any scene-graph backend.
///
/// The player is told the size the pictures are drawn at, so that it scales them on its own
/// thread and each frame costs the scene graph no more than one picture of the shown size.
class NativeVideoView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    /// A `LoopingPlayer`, or null for none.
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit NativeVideoView(QQuickItem *parent = nullptr);

    [[nodiscard]] QObject *player() const;
    void setPlayer(QObject *player);

Q_SIGNALS:
    void playerChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void tellDisplaySize();
    void followWindow(QQuickWindow *window);

    QPointer<LoopingPlayer> m_player;
    QMetaObject::Connection m_windowActive;
    qint64 m_shownKey = 0; // the picture the node's texture holds
};
