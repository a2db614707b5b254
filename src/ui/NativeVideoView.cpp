#include "NativeVideoView.h"

#include "LoopingPlayer.h"
#include "PreviewLogo.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

NativeVideoView::NativeVideoView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

QObject *NativeVideoView::player() const
{
    return m_player;
}

void NativeVideoView::setPlayer(QObject *player)
{
    auto *looping = qobject_cast<LoopingPlayer *>(player);
    if (m_player == looping)
        return;
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = looping;
    if (m_player) {
        connect(m_player, &LoopingPlayer::pictureChanged, this, &QQuickItem::update);
        tellDisplaySize();
    }
    update();
    Q_EMIT playerChanged();
}

void NativeVideoView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        tellDisplaySize();
        update();
    }
}

void NativeVideoView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        followWindow(value.window);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        tellDisplaySize();
}

void NativeVideoView::followWindow(QQuickWindow *window)
{
    disconnect(m_windowActive);
    // One player may be shown in two windows (the preview and a full-screen view): the one the
    // user looks at sets the size its pictures are scaled to.
    if (window) {
        m_windowActive = connect(window, &QWindow::activeChanged, this, [this, window] {
            if (window->isActive())
                tellDisplaySize();
        });
    }
}

void NativeVideoView::tellDisplaySize()
{
    if (!m_player)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    m_player->setDisplaySize(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
}

QSGNode *NativeVideoView::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    const QImage picture = m_player ? m_player->picture() : QImage();
    if (picture.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        m_shownKey = 0;
        return nullptr;
    }
    auto *image = static_cast<QSGImageNode *>(node);
    if (!image) {
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
        m_shownKey = 0;
    }
    if (picture.cacheKey() != m_shownKey) {
        image->setTexture(window()->createTextureFromImage(picture));
        m_shownKey = picture.cacheKey();
    }
    image->setRect(PreviewLogo::fittedRect(QSizeF(picture.size()), size()));
    return image;
}
