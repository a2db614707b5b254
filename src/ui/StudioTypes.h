#pragma once

#include "ApiKeys.h"
#include "BackgroundFilterModel.h"
#include "BackgroundListModel.h"
#include "ExportChoices.h"
#include "Exports.h"
#include "LogoOptions.h"
#include "LogoSettings.h"
#include "Studio.h"
#include "TilePictures.h"
#include "LibraryStore.h"
#include "Spending.h"
#include "VideoJob.h"
#include "VideoJobs.h"
#include "WorkProgress.h"

#include <QPointer>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

/// @brief Shows the application's one `Studio` to QML as the singleton `Studio`.
///
/// The owner (the application, or a test) creates the studio and hands it over with
/// `setInstance` before QML first asks for it; QML never owns or deletes it.
struct StudioSingleton
{
    Q_GADGET
    QML_FOREIGN(Studio)
    QML_NAMED_ELEMENT(Studio)
    QML_SINGLETON

public:
    static void setInstance(Studio *studio);
    [[nodiscard]] static Studio *create(QQmlEngine *, QJSEngine *engine);

private:
    static QPointer<Studio> s_instance;
};

/// @brief The search over the library, creatable in QML as `BackgroundFilterModel`.
struct BackgroundFilterModelForeign
{
    Q_GADGET
    QML_FOREIGN(BackgroundFilterModel)
    QML_NAMED_ELEMENT(BackgroundFilterModel)
};

/// @brief Studio's catalog model, reachable only through `Studio.backgrounds`.
struct BackgroundListModelForeign
{
    Q_GADGET
    QML_FOREIGN(BackgroundListModel)
    QML_ANONYMOUS
};

/// @brief The keys' part of the studio, reachable only through `Studio.keys`; the keys sheet
/// takes it as a property of this type.
struct ApiKeysForeign
{
    Q_GADGET
    QML_FOREIGN(ApiKeys)
    QML_NAMED_ELEMENT(ApiKeys)
    QML_UNCREATABLE("The keys come from Studio.keys.")
};

/// @brief The export's size, repeat and codec, reachable only through `Studio.exportChoices`.
struct ExportChoicesForeign
{
    Q_GADGET
    QML_FOREIGN(ExportChoices)
    QML_NAMED_ELEMENT(ExportChoices)
    QML_UNCREATABLE("The export choices come from Studio.exportChoices.")
};

/// @brief The exports' part of the studio, reachable only through `Studio.exports`.
struct ExportsForeign
{
    Q_GADGET
    QML_FOREIGN(Exports)
    QML_NAMED_ELEMENT(Exports)
    QML_UNCREATABLE("The exports come from Studio.exports.")
};

/// @brief The logo settings, reachable only through `Studio.logo`.
struct LogoSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(LogoSettings)
    QML_NAMED_ELEMENT(LogoSettings)
    QML_UNCREATABLE("The logo settings come from Studio.logo.")
};

/// @brief The logo's modes and positions as the enum `Logo` (`Logo.Overlay`, `Logo.TopLeft`, …).
namespace LogoForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Logo)
QML_NAMED_ELEMENT(Logo)
} // namespace LogoForeign

/// @brief One paid video job, as a tile of the strip takes it (`VideoJob.Failed`, …); made
/// only by `Studio.videoJobs`.
struct VideoJobForeign
{
    Q_GADGET
    QML_FOREIGN(VideoJob)
    QML_NAMED_ELEMENT(VideoJob)
    QML_UNCREATABLE("Video jobs come from Studio.videoJobs.")
};

/// @brief The video jobs, reachable only through `Studio.videoJobs`; a view that shows them
/// takes them as a property of this type.
struct VideoJobsForeign
{
    Q_GADGET
    QML_FOREIGN(VideoJobs)
    QML_NAMED_ELEMENT(VideoJobs)
    QML_UNCREATABLE("The video jobs come from Studio.videoJobs.")
};

/// @brief What the paid requests cost and the monthly limit, reachable only through
/// `Studio.spending`; the spending sheet takes it as a property of this type.
struct SpendingForeign
{
    Q_GADGET
    QML_FOREIGN(Spending)
    QML_NAMED_ELEMENT(Spending)
    QML_UNCREATABLE("The spending comes from Studio.spending.")
};

/// @brief The open library, reachable only through `Studio.library`.
struct LibraryStoreForeign
{
    Q_GADGET
    QML_FOREIGN(LibraryStore)
    QML_ANONYMOUS
};

/// @brief The long work's progress, reachable only through `Studio.progress`.
struct WorkProgressForeign
{
    Q_GADGET
    QML_FOREIGN(WorkProgress)
    QML_NAMED_ELEMENT(WorkProgress)
    QML_UNCREATABLE("The progress comes from Studio.progress.")
};

/// @brief The tiles' picture decoder, one per QML engine, which ends it (and waits for its
/// threads) as the engine ends.
struct TilePicturesForeign
{
    Q_GADGET
    QML_FOREIGN(TilePictures)
    QML_NAMED_ELEMENT(TilePictures)
    QML_SINGLETON
};
