#pragma once

#include "ExportOptions.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>

/// @brief The export's size, repeat and codec as the window sets them, checked here.
///
/// The export notes `options()` as its panel opens. The sizes are offered in the order of
/// `sizeLabels`: the item's own, the named sizes, then a custom width × height. The choices
/// are kept in the user's settings under "export.*", read when created and written on each
/// change; a stored value that is no longer offered falls back to the first.
class ExportChoices : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList sizeLabels READ sizeLabels CONSTANT)
    Q_PROPERTY(int sizeIndex READ sizeIndex WRITE setSizeIndex NOTIFY changed)
    /// The index of "Custom size" in `sizeLabels`.
    Q_PROPERTY(int customIndex READ customIndex CONSTANT)
    Q_PROPERTY(int customWidth READ customWidth WRITE setCustomWidth NOTIFY changed)
    Q_PROPERTY(int customHeight READ customHeight WRITE setCustomHeight NOTIFY changed)
    /// The chosen shape; invalid for the item's own size.
    Q_PROPERTY(QSizeF shape READ shapeF NOTIFY changed)
    /// Why the chosen size or repeat cannot be exported; empty when it can.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool repeating READ repeating WRITE setRepeating NOTIFY changed)
    Q_PROPERTY(int repeatSeconds READ repeatSeconds WRITE setRepeatSeconds NOTIFY changed)
    /// The lengths offered first; any other number may be typed.
    Q_PROPERTY(QList<int> repeatPresets READ repeatPresets CONSTANT)
    Q_PROPERTY(int longestRepeat READ longestRepeat CONSTANT)
    Q_PROPERTY(QStringList codecLabels READ codecLabels CONSTANT)
    Q_PROPERTY(int codecIndex READ codecIndex WRITE setCodecIndex NOTIFY changed)

public:
    explicit ExportChoices(QObject *parent = nullptr);

    [[nodiscard]] static QStringList sizeLabels();
    [[nodiscard]] int sizeIndex() const { return m_sizeIndex; }
    void setSizeIndex(int index);
    [[nodiscard]] static int customIndex();
    [[nodiscard]] int customWidth() const { return m_customWidth; }
    void setCustomWidth(int width);
    [[nodiscard]] int customHeight() const { return m_customHeight; }
    void setCustomHeight(int height);
    [[nodiscard]] QSize shape() const;
    [[nodiscard]] QSizeF shapeF() const { return QSizeF(shape()); }
    [[nodiscard]] QString problem() const;
    [[nodiscard]] bool repeating() const { return m_repeating; }
    void setRepeating(bool repeating);
    [[nodiscard]] int repeatSeconds() const { return m_repeatSeconds; }
    void setRepeatSeconds(int seconds);
    [[nodiscard]] static QList<int> repeatPresets() { return {15, 30, 60}; }
    [[nodiscard]] static int longestRepeat() { return ExportOptions::longestRepeat; }
    [[nodiscard]] static QStringList codecLabels();
    [[nodiscard]] int codecIndex() const { return int(m_codec); }
    void setCodecIndex(int index);

    /// The options as chosen; none, with `problem` saying why, when they cannot be exported.
    [[nodiscard]] std::optional<ExportOptions> options() const;

    /// Where the part that an export of `shape` keeps of a picture of `source`, fitted into a view
    /// of `view` as the preview fits it, lies in the view; the whole fitted picture for an
    /// invalid shape (the item's own size).
    Q_INVOKABLE [[nodiscard]] QRectF keptRect(QSizeF view, QSizeF source, QSizeF shape) const;

Q_SIGNALS:
    void changed();

private:
    template<typename T>
    void update(T &field, T value);
    void save() const;

    int m_sizeIndex = 0;
    int m_customWidth = 5760;
    int m_customHeight = 1080;
    bool m_repeating = false;
    int m_repeatSeconds = 30;
    VideoCodec m_codec = VideoCodec::H264;
};
