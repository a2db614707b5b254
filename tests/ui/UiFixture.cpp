#include "UiFixture.h"

#include "ClipFixtures.h"
#include "FakeProviderServer.h"
#include "FakeUpdateServer.h"
#include "KeyStore.h"
#include "KeyringError.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"
#include "StudioTypes.h"
#include "UpdateServer.h"
#include "UpdateTypes.h"
#include "Uuid.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// A small scene-like picture, so that thumbnails and the preview show something.
void writePicture(const QString &path, int seed)
{
    QImage image(384, 216, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 140, 90));
    sky.setColorAt(1, QColor::fromHsv((seed * 47 + 40) % 360, 110, 220));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((seed * 47 + 200) % 360, 90, 60));
    painter.drawEllipse(QPointF(image.width() * 0.3, image.height() * 1.05), image.width() * 0.5, image.height() * 0.4);
    painter.end();
    if (!image.save(path, "PNG"))
        qFatal("cannot write a fixture picture");
}

// A small emblem on a transparent ground, as a user's logo would be.
void writeLogo(const QString &path)
{
    QImage image(240, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 18));
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawEllipse(QPointF(120, 120), 100, 100);
    painter.setPen(QPen(Qt::white, 22, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(120, 60), QPointF(120, 180));
    painter.drawLine(QPointF(75, 100), QPointF(165, 100));
    painter.end();
    if (!image.save(path, "PNG"))
        qFatal("cannot write the fixture logo");
}

// A short real video, for the player and the video exports.
void writeClip(const QString &path)
{
    ClipSpec wanted;
    wanted.width = 192;
    wanted.height = 108;
    wanted.frames = 48;
    wanted.paint = paintRamp;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(makeClip(wanted)) < 0)
        qFatal("cannot write the fixture clip");
}

// WCAG 2 relative luminance of an sRGB colour.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `area` have; antialiased text and edges are the minority.
QRgb dominant(const QImage &image, const QList<QRect> &areas)
{
    QHash<QRgb, int> counts;
    for (const QRect &area : areas) {
        const QRect inside = area.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The straight parts of the frame `inset` to `inset + width` pixels inside `outer`, clear of
// corners of radius `radius`.
QList<QRect> band(const QRect &outer, int inset, int width, int radius)
{
    const QRect frame = outer.adjusted(inset, inset, -inset, -inset);
    const int clear = radius + inset + 2;
    const int across = frame.width() - 2 * clear;
    const int down = frame.height() - 2 * clear;
    QList<QRect> parts;
    if (across > 0) {
        parts.append(QRect(outer.left() + clear, frame.top(), across, width));
        parts.append(QRect(outer.left() + clear, frame.bottom() - width + 1, across, width));
    }
    if (down > 0) {
        parts.append(QRect(frame.left(), outer.top() + clear, width, down));
        parts.append(QRect(frame.right() - width + 1, outer.top() + clear, width, down));
    }
    return parts;
}

} // namespace

UiFixture::UiFixture(QObject *parent)
    : QObject(parent)
    , m_alerts(std::make_unique<UpdateAlerts>())
{
    UpdateAlertsSingleton::setInstance(m_alerts.get());
}

QObject *UiFixture::updates() const
{
    return m_updates.get();
}

UiFixture::~UiFixture()
{
    shutdown();
}

void UiFixture::shutdown()
{
    dropView();
    delete m_studio;
    m_keys.reset();
    StudioSingleton::setInstance(nullptr);
    m_updates.reset();
    UpdatesSingleton::setInstance(nullptr);
}

void UiFixture::dropView()
{
    m_view.reset();
    m_engine.reset();
}

QQuickItem *UiFixture::createView(const QVariantMap &options, const QString &component)
{
    restart(options);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        static const QRegularExpression scriptError(
            QStringLiteral("TypeError|ReferenceError|Required property|Binding loop detected|Unable to assign"));
        for (const QQmlError &warning : warnings) {
            if (scriptError.match(warning.description()).hasMatch())
                m_scriptErrors.append(warning.toString());
        }
    });
    m_view = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(1280, 820);
    // A sheet's view is given the part of the studio it shows, as the window gives it.
    const QHash<QString, std::pair<QString, QObject *>> parts{
        {QStringLiteral("SettingsView"), {QStringLiteral("keys"), m_studio->keys()}},
        {QStringLiteral("LogoSettingsView"), {QStringLiteral("logo"), m_studio->logo()}},
        {QStringLiteral("SpendingView"), {QStringLiteral("spending"), m_studio->spending()}}};
    if (const auto part = parts.constFind(component); part != parts.cend())
        m_view->setInitialProperties({{part->first, QVariant::fromValue(part->second)}});
    m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velumen/%1.qml").arg(component)));
    if (m_view->status() != QQuickView::Ready) {
        for (const QQmlError &error : m_view->errors())
            qWarning().noquote() << error.toString();
        return nullptr;
    }
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return nullptr;
    // Under a window manager the keyboard reaches the window only once it is active.
    m_view->requestActivate();
    if (!QTest::qWaitForWindowActive(m_view.get()))
        return nullptr;
    return m_view->rootObject();
}

void UiFixture::restart(const QVariantMap &options)
{
    // A view left from the last test binds to the studio replaced here: it goes first.
    dropView();
    QSettings settings;
    settings.clear();
    const QVariantMap seeded = options.value(QStringLiteral("settings")).toMap();
    for (auto it = seeded.cbegin(); it != seeded.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();

    auto folder = std::make_unique<QTemporaryDir>();
    QString root = folder->path();
    if (options.value(QStringLiteral("brokenLibrary")).toBool()) {
        // A file where the library folder should be: the studio starts with an error.
        root = QDir(root).filePath(QStringLiteral("not-a-folder"));
        QFile file(root);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture file");
    } else {
        writeLibrary(root, options);
    }

    auto keys = std::make_unique<MemoryKeyStoreBackend>();
    if (options.value(QStringLiteral("openAI")).toBool())
        keys->put(KeyStore::openAIService, "sk-stored");
    if (options.value(QStringLiteral("google")).toBool())
        keys->put(KeyStore::googleService, "AIza-stored");
    // The store answers as a keyring whose Secret Service is gone.
    if (options.value(QStringLiteral("keyringDown")).toBool()) {
        for (const auto operation : {MemoryKeyStoreBackend::Operation::Store, MemoryKeyStoreBackend::Operation::Remove})
            keys->failWith(operation, KeyringError::Kind::NotRunning);
    }
    auto *studio = new Studio(
        root, [backend = keys.get()](const QString &service) { return KeyStore::contains(service, *backend); },
        keys.get());
    delete m_studio;
    m_studio = studio;
    m_keys = std::move(keys);
    m_folder = std::move(folder);
    StudioSingleton::setInstance(studio);

    std::optional<UpdateServer> updateServer;
    if (options.value(QStringLiteral("updateServer")).toBool()) {
        if (!m_server) {
            m_server = std::make_unique<FakeProviderServer>();
            m_server->start();
        }
        FakeUpdateServer::install(*m_server,
                                  options.value(QStringLiteral("updateVersion"), QStringLiteral("9.9.9")).toString());
        if (options.value(QStringLiteral("stalledInstaller")).toBool()) {
            FakeResponse stalled = FakeResponse::text(QByteArray(1'000'000, 'i'));
            stalled.ending = FakeResponse::Ending::StallMidBody;
            stalled.sentBytes = 100'000;
            m_server->route("GET", QStringLiteral("^/downloads/"), stalled);
        }
        updateServer.emplace(m_server->url(), m_server->certificates());
    }
    m_updates = std::make_unique<UpdateCheck>(QStringLiteral("1.0.0"), updateServer, m_alerts.get());
    m_updates->setDownloadFolder(m_folder->filePath(QStringLiteral("Downloads")));
    UpdatesSingleton::setInstance(m_updates.get());
    Q_EMIT studioChanged();
}

void UiFixture::writeLibrary(const QString &root, const QVariantMap &options)
{
    Catalog catalog;
    int seed = 0;
    const QVariantList items = options.value(QStringLiteral("items")).toList();
    for (const QVariant &entry : items) {
        const QVariantMap item = entry.toMap();
        Background background;
        background.id = QUuid::createUuid();
        background.title = item.value(QStringLiteral("title")).toString();
        background.prompt = item.value(QStringLiteral("prompt"), QStringLiteral("A scene")).toString();
        background.moving = item.value(QStringLiteral("moving")).toBool();
        background.file = newUuidText() + (background.moving ? QStringLiteral(".mp4") : QStringLiteral(".png"));
        background.created = referenceSecondsNow() - seed;
        if (item.contains(QStringLiteral("looped")))
            background.looped = item.value(QStringLiteral("looped")).toBool();
        if (!background.moving && item.value(QStringLiteral("picture"), true).toBool())
            writePicture(QDir(root).filePath(background.file), seed);
        if (background.moving && item.value(QStringLiteral("clip")).toBool())
            writeClip(QDir(root).filePath(background.file));
        catalog.backgrounds.append(background);
        ++seed;
    }
    // A large library whose files are not there: what is measured is the view, not decoding.
    const int many = options.value(QStringLiteral("many")).toInt();
    for (int i = 0; i < many; ++i) {
        Background background;
        background.id = QUuid::createUuid();
        background.title = QStringLiteral("Background %1").arg(i);
        background.prompt = QStringLiteral("A scene");
        background.moving = i % 2 == 1;
        background.file = newUuidText() + (background.moving ? QStringLiteral(".mp4") : QStringLiteral(".png"));
        background.created = referenceSecondsNow() - seed++;
        catalog.backgrounds.append(background);
    }
    const QString pending = options.value(QStringLiteral("pending")).toString();
    if (!pending.isEmpty()) {
        PendingVideo job{QStringLiteral("interactions/fixture"), QStringLiteral("Waves"), QStringLiteral("Waves"),
                         QStringLiteral("google"), std::nullopt};
        if (options.contains(QStringLiteral("pendingHours")))
            job.submitted = referenceSecondsNow() - options.value(QStringLiteral("pendingHours")).toDouble() * 3600;
        if (pending == QLatin1String("downloaded")) {
            job.downloadedFile = newUuidText() + QStringLiteral(".mp4");
            QFile file(QDir(root).filePath(*job.downloadedFile));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a fixture download");
        }
        catalog.pending = {job};
    }
    Library(root).save(catalog);
    if (options.value(QStringLiteral("logo")).toBool())
        writeLogo(QDir(root).filePath(QStringLiteral("logo.png")));
}

void UiFixture::startBusy()
{
    m_release = std::make_shared<bool>(false);
    // Holds the library's turn, as a blend does.
    m_studio->run([release = m_release, store = m_studio->store()](CancellationToken token) -> QCoro::Task<void> {
        auto waiting = store->turn(token);
        [[maybe_unused]] const LibraryStore::Turn turn = co_await std::move(waiting);
        while (!*release && !token.isCancelled())
            co_await QCoro::sleepFor(5ms);
    });
}

void UiFixture::finishBusy()
{
    if (m_release)
        *m_release = true;
}

QVariant UiFixture::setting(const QString &key) const
{
    return QSettings().value(key);
}

QUrl UiFixture::writeSample(const QString &fileName)
{
    QDir folder(m_folder->path());
    folder.mkpath(QStringLiteral("picked"));
    const QString path = folder.filePath(QStringLiteral("picked/") + fileName);
    writePicture(path, 3);
    return QUrl::fromLocalFile(path);
}

void UiFixture::keyClick(QQuickItem *item, int key, int modifiers) const
{
    if (item && item->window())
        QTest::keyClick(item->window(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
}

bool UiFixture::dropFiles(QQuickItem *onto, const QList<QUrl> &files) const
{
    if (!onto || !onto->window())
        return false;
    QWindow *window = onto->window();
    QMimeData data;
    data.setUrls(files);
    const QPoint point = onto->mapToScene(QPointF(onto->width() / 2, onto->height() / 2)).toPoint();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

bool UiFixture::holdDrag(QQuickItem *onto, const QList<QUrl> &files) const
{
    if (!onto || !onto->window())
        return false;
    // Kept for the drag's life, as a drag source keeps its data.
    static QMimeData data;
    data.setUrls(files);
    const QPoint point = onto->mapToScene(QPointF(onto->width() / 2, onto->height() / 2)).toPoint();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto->window(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto->window(), &move);
    return enter.isAccepted();
}

void UiFixture::leaveDrag(QQuickItem *onto) const
{
    if (!onto || !onto->window())
        return;
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(onto->window(), &leave);
}

void UiFixture::keyClicks(QQuickItem *item, const QString &text) const
{
    if (item && item->window()) {
        for (const QChar key : text)
            QTest::keyClick(item->window(), key.toLatin1());
    }
}

QQuickItem *UiFixture::focusItem(QQuickItem *item) const
{
    return item && item->window() ? item->window()->activeFocusItem() : nullptr;
}

QString UiFixture::libraryRoot() const
{
    return m_folder ? m_folder->path() : QString();
}

QString UiFixture::saveScreenshot(QQuickItem *item, const QString &name) const
{
    const QString folder = QStringLiteral(VELUMEN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    if (!item || !item->window() || !item->window()->grabWindow().save(path, "PNG"))
        return {};
    return path;
}

QVariantMap UiFixture::focusRingContrast(QQuickItem *ring, QQuickItem *control) const
{
    if (!ring || !control || !ring->window())
        return {};
    const QImage image = ring->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    const qreal scale = image.devicePixelRatio();
    const auto onImage = [&](const QRectF &scene) {
        return QRect(QPoint(qRound(scene.left() * scale), qRound(scene.top() * scale)),
                     QPoint(qRound(scene.right() * scale) - 1, qRound(scene.bottom() * scale) - 1));
    };
    const QRect outer = onImage(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())));
    const int width = qRound(ring->property("band").toInt() * scale);
    const int radius = qRound(ring->property("radius").toReal() * scale);
    const QRgb outerBand = dominant(image, band(outer, 0, width, radius));
    const QRgb innerBand = dominant(image, band(outer, width, width, radius));
    const QRgb around = dominant(image, band(outer.adjusted(-4, -4, 4, 4), 0, 3, radius + 4));
    const QRect inside =
        onImage(control->mapRectToScene(QRectF(0, 0, control->width(), control->height()))).adjusted(2, 2, -2, -2);
    const QRgb own = dominant(image, {inside});
    const auto name = [](QRgb rgb) { return QColor(rgb).name(); };
    return {{QStringLiteral("control"), std::max(contrast(outerBand, own), contrast(innerBand, own))},
            {QStringLiteral("surroundings"), std::max(contrast(outerBand, around), contrast(innerBand, around))},
            {QStringLiteral("colours"),
             QStringLiteral("ring %1/%2, control %3, around %4")
                 .arg(name(outerBand), name(innerBand), name(own), name(around))}};
}

void UiFixture::dragAway(QQuickItem *item) const
{
    if (!item || !item->window())
        return;
    QWindow *window = item->window();
    const QPoint start = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    const QPoint end = start + QPoint(0, -120);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    // Let go from inside the drag's own event loop, once it has started.
    QTimer::singleShot(400, window, [window, end] {
        QTest::mouseMove(window, end);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    });
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(window, start + (end - start) * step / 12);
        QTest::qWait(10);
    }
    QTest::qWait(800);
}
