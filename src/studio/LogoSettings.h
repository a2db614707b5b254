#pragma once

#include "LogoArtwork.h"
#include "LogoOptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class QThreadPool;

/// @brief The user's logo and how it is used: edited live by the logo sheet, stored by `save`.
///
/// The logo file lives in the library folder, the settings in the user's settings.
class LogoSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasLogo READ hasLogo NOTIFY changed)
    Q_PROPERTY(Logo::Mode mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(Logo::Position position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction WRITE setFraction NOTIFY changed)
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY changed)

public:
    static constexpr double defaultFraction = LogoArtwork::defaultFraction;

    explicit LogoSettings(QObject *parent = nullptr);
    ~LogoSettings() override;

    /// Reads the logo kept at `logoPath` and the saved settings; `logoPath` is also where `save`
    /// writes the logo.
    void open(const QString &logoPath);

    [[nodiscard]] const std::optional<QByteArray> &data() const { return m_data; }
    [[nodiscard]] bool hasLogo() const { return m_data.has_value(); }
    [[nodiscard]] LogoMode mode() const { return m_mode; }
    [[nodiscard]] LogoPosition position() const { return m_position; }
    [[nodiscard]] double fraction() const { return m_fraction; }
    [[nodiscard]] const QString &instruction() const { return m_instruction; }
    /// The logo to lay over previews and exports: only in overlay mode with a logo loaded.
    [[nodiscard]] std::optional<LogoArtwork> overlay() const;

    void setData(std::optional<QByteArray> data);
    void setMode(LogoMode mode);
    void setPosition(LogoPosition position);
    void setFraction(double fraction);
    void setInstruction(const QString &instruction);

    /// Reads, checks and scales the picture at `file` off the GUI thread; the latest choice wins.
    Q_INVOKABLE void importFile(const QUrl &file);
    Q_INVOKABLE void remove();
    /// Writes the logo file and the settings.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();
    /// An `importFile` call has ended, whether or not the logo was taken.
    void importFinished();
    /// The user's sentence for a failure.
    void failed(const QString &sentence);

private:
    void readSettings();
    QCoro::Task<void> load(QString path);

    QString m_logoPath;
    std::optional<QByteArray> m_data;
    LogoMode m_mode = LogoMode::None;
    LogoPosition m_position = LogoPosition::BottomRight;
    double m_fraction = defaultFraction;
    QString m_instruction;
    /// Counts logo choices, so that only the latest one is taken.
    quint64 m_request = 0;
    /// Reads and scales the chosen logo; waited for when the settings go.
    QThreadPool *m_reader;
};
