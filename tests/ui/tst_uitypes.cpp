#include "ClipFixtures.h"
#include "ComposerChoices.h"
#include "ComposerSettings.h"
#include "LogoChoices.h"
#include "Panels.h"
#include "PreviewLogo.h"
#include "PreviewSettings.h"
#include "Thumbnail.h"
#include "TilePictures.h"
#include "VeoClient.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/stat.h>

class UiTypesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void init() { QSettings().clear(); }

    void composerDefaults()
    {
        const ComposerSettings settings;
        QCOMPARE(settings.scene(), QStringLiteral("Soft golden light over distant mountains, with a deep blue sky"));
        QCOMPARE(settings.style(), QStringLiteral("Cinematic nature"));
        QCOMPARE(settings.worship(), true);
        QCOMPARE(settings.moving(), false);
        QCOMPARE(settings.seconds(), QStringLiteral("8"));
        QCOMPARE(settings.resolution(), QStringLiteral("720p"));
        QCOMPARE(settings.shade(), 0.25);
    }

    void composerChangesPersistUnderTheirKeys()
    {
        {
            ComposerSettings settings;
            settings.setScene(QStringLiteral("  Snow  "));
            settings.setStyle(QStringLiteral("Watercolour"));
            settings.setWorship(false);
            settings.setMoving(true);
            settings.setSeconds(QStringLiteral("4"));
            settings.setResolution(QStringLiteral("1080p"));
            settings.setShade(1.5);
        }
        const QSettings stored;
        QCOMPARE(stored.value(QStringLiteral("composition.scene")).toString(), QStringLiteral("  Snow  "));
        QCOMPARE(stored.value(QStringLiteral("composition.style")).toString(), QStringLiteral("Watercolour"));
        QCOMPARE(stored.value(QStringLiteral("composition.seconds")).toString(), QStringLiteral("4"));
        QCOMPARE(stored.value(QStringLiteral("composition.resolution")).toString(), QStringLiteral("1080p"));
        QCOMPARE(stored.value(QStringLiteral("composition.shade")).toDouble(), 0.8);

        const ComposerSettings again;
        QCOMPARE(again.scene(), QStringLiteral("  Snow  "));
        QCOMPARE(again.worship(), false);
        QCOMPARE(again.moving(), true);
        QCOMPARE(again.shade(), 0.8);
    }

    // Typed lyrics outlive the window, even when it closes while the typing goes on.
    void previewSettingsOutliveTheWindow()
    {
        {
            const PreviewSettings fresh;
            QCOMPARE(fresh.lyrics(), QStringLiteral("Your light fills this place\nOur hearts are lifted in praise"));
            QCOMPARE(fresh.share(), 1.0);
        }
        {
            PreviewSettings settings;
            settings.setLyrics(QStringLiteral("Amazing grace"));
            QTRY_COMPARE(QSettings().value(QStringLiteral("preview.lyrics")).toString(),
                         QStringLiteral("Amazing grace"));
            settings.setLyrics(QStringLiteral("Amazing grace\nHow sweet the sound"));
            settings.setShare(0.1);
            QCOMPARE(settings.share(), PreviewSettings::smallestShare);
        }
        const PreviewSettings again;
        QCOMPARE(again.lyrics(), QStringLiteral("Amazing grace\nHow sweet the sound"));
        QCOMPARE(again.share(), PreviewSettings::smallestShare);

        QSettings().setValue(QStringLiteral("preview.share"), QStringLiteral("wide"));
        QCOMPARE(PreviewSettings().share(), 1.0);
    }

    void composerReadsOddStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("unknown style kept") << "composition.style" << QVariant("Neon") << QVariant("Neon");
        QTest::newRow("unknown duration kept") << "composition.seconds" << QVariant("5") << QVariant("5");
        QTest::newRow("unreadable boolean") << "composition.worship" << QVariant("maybe") << QVariant(true);
        QTest::newRow("boolean as text") << "composition.moving" << QVariant("true") << QVariant(true);
        QTest::newRow("shade above range") << "composition.shade" << QVariant(2.0) << QVariant(0.8);
        QTest::newRow("shade below range") << "composition.shade" << QVariant(-1.0) << QVariant(0.0);
        QTest::newRow("shade not a number") << "composition.shade" << QVariant("dark") << QVariant(0.25);
    }

    void composerReadsOddStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);

        QSettings().setValue(key, stored);
        const ComposerSettings settings;
        const QString name = key.section(u'.', 1);
        const QVariant read = name == QLatin1String("shade") ? QVariant(settings.shade())
                                                             : settings.property(name.toLatin1());
        QCOMPARE(read, expected);
    }

    // The shade the slider keeps is the one an export uses.
    void shadeIsKeptAsExported_data()
    {
        QTest::addColumn<double>("chosen");
        QTest::addColumn<double>("kept");
        QTest::newRow("in range") << 0.5 << 0.5;
        QTest::newRow("above range") << 1.5 << 0.8;
        QTest::newRow("below range") << -0.2 << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0.0;
        QTest::newRow("infinite") << HUGE_VAL << 0.0;
    }

    void shadeIsKeptAsExported()
    {
        QFETCH(double, chosen);
        QFETCH(double, kept);
        ComposerSettings settings;
        settings.setShade(chosen);
        QCOMPARE(settings.shade(), kept);
    }

    // The pickers offer exactly what the services take, under the labels the user knows.
    void composerChoices()
    {
        const auto entries = [](const QVariantList &options) {
            QStringList texts;
            for (const QVariant &option : options)
                texts.append(option.toMap().value(QStringLiteral("label")).toString() + u'='
                             + option.toMap().value(QStringLiteral("value")).toString());
            return texts;
        };
        QCOMPARE(
            entries(ComposerChoices::durations()),
            QStringList({QStringLiteral("4 seconds=4"), QStringLiteral("6 seconds=6"), QStringLiteral("8 seconds=8")}));
        // The pickers follow the models a press asks for first: 4K only where the model makes it.
        QCOMPARE(entries(ComposerChoices::resolutions()),
                 QStringList(
                     {QStringLiteral("720p=720p"), QStringLiteral("1080p · upscaled=1080p"), QStringLiteral("4K=4k")}));
        QCOMPARE(entries(ComposerChoices::resolutions(QStringLiteral("gemini-omni-1.1-flash"))),
                 QStringList({QStringLiteral("720p=720p"), QStringLiteral("1080p · upscaled=1080p")}));
        QCOMPARE(entries(ComposerChoices::stillSizes()),
                 QStringList({QStringLiteral("Standard 1536 × 864=standard"), QStringLiteral("4K 3840 × 2160=4k")}));
        QCOMPARE(entries(ComposerChoices::stillSizes(QStringLiteral("gpt-image-2"))),
                 entries(ComposerChoices::stillSizes()));
        for (const QString &model : {QStringLiteral("gpt-image-1.5"), QStringLiteral("gpt-image-1-mini")})
            QCOMPARE(entries(ComposerChoices::stillSizes(model)),
                     QStringList{QStringLiteral("Standard 1536 × 864=standard")});
        QCOMPARE(ComposerChoices().stillPixels(QStringLiteral("4k")), QSize(3840, 2160));
        QCOMPARE(ComposerChoices().stillPixels(QStringLiteral("standard")), QSize(1536, 864));
        QCOMPARE(
            entries(ComposerChoices::qualities()),
            QStringList({QStringLiteral("Draft=low"), QStringLiteral("Standard=medium"), QStringLiteral("High=high")}));
        QCOMPARE(ComposerChoices::defaultQuality(), QStringLiteral("medium"));
        QCOMPARE(entries(ComposerChoices::styles()),
                 QStringList({QStringLiteral("Cinematic nature=Cinematic nature"),
                              QStringLiteral("Abstract flowing light=Abstract flowing light"),
                              QStringLiteral("Soft clouds=Soft clouds"),
                              QStringLiteral("Minimal gradients=Minimal gradients"),
                              QStringLiteral("Watercolour=Watercolour"), QStringLiteral("Starry night=Starry night")}));
        for (const QVariant &duration : ComposerChoices::durations()) {
            for (const QVariant &resolution : ComposerChoices::resolutions()) {
                const QString seconds = duration.toMap().value(QStringLiteral("value")).toString();
                const QString size = resolution.toMap().value(QStringLiteral("value")).toString();
                QVERIFY(!VeoClient::payload(QStringLiteral("p"), seconds, size, std::nullopt).isEmpty());
            }
        }
    }

    // The pickers list every case in order, each under its own label; reading what earlier
    // versions saved (the label itself) must keep working while the labels live here.
    void logoPickersNameEachCase()
    {
        const auto labels = [](const QVariantList &options) {
            QStringList texts;
            for (const QVariant &option : options) {
                const QVariantMap entry = option.toMap();
                texts.append(entry.value(QStringLiteral("label")).toString());
            }
            return texts;
        };
        QCOMPARE(labels(LogoChoices::modes()),
                 (QStringList{QStringLiteral("Off"), QStringLiteral("Clean overlay"), QStringLiteral("AI in scene")}));
        QCOMPARE(labels(LogoChoices::positions()),
                 (QStringList{QStringLiteral("Top left"), QStringLiteral("Top right"), QStringLiteral("Bottom left"),
                              QStringLiteral("Bottom right"), QStringLiteral("Centre")}));
        for (const QVariant &option : LogoChoices::modes()) {
            const auto mode = LogoMode(option.toMap().value(QStringLiteral("value")).toInt());
            QCOMPARE(logoModeFromSaved(LogoChoices::label(mode)), std::optional(mode));
        }
        for (const QVariant &option : LogoChoices::positions()) {
            const auto position = LogoPosition(option.toMap().value(QStringLiteral("value")).toInt());
            QCOMPARE(logoPositionFromSaved(LogoChoices::label(position)), std::optional(position));
        }
    }

    void sceneOfOnlyWhiteSpaceIsNoScene()
    {
        ComposerSettings settings;
        settings.setScene(QStringLiteral(" \n\t "));
        QVERIFY(!settings.hasScene());
        settings.setScene(QStringLiteral("\n Dawn \n"));
        QVERIFY(settings.hasScene());
    }

    void logoRectangleFitsTheMedia_data()
    {
        QTest::addColumn<QSizeF>("media");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QRectF>("expected");

        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        QTest::newRow("same aspect") << QSizeF(1920, 1080) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("portrait in landscape")
            << QSizeF(1080, 1920) << QSizeF(640, 360) << QRectF(218.75, 0, 202.5, 360);
        QTest::newRow("wide in landscape") << QSizeF(400, 100) << QSizeF(640, 360) << QRectF(0, 100, 640, 160);
        QTest::newRow("zero width") << QSizeF(0, 100) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("negative height") << QSizeF(100, -5) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("not a number") << QSizeF(nan, 9) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("empty view") << QSizeF(16, 9) << QSizeF(0, 360) << QRectF(0, 0, 0, 360);
    }

    void logoRectangleFitsTheMedia()
    {
        QFETCH(QSizeF, media);
        QFETCH(QSizeF, view);
        QFETCH(QRectF, expected);
        QCOMPARE(PreviewLogo::fittedRect(media, view), expected);
    }

    void thumbnailFollowsItsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("still.png"));
        QImage red(400, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(path));

        TilePictures pictures;
        Thumbnail first;
        first.setPictures(&pictures);
        first.setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY(first.ready());
        QCOMPARE(first.image().pixelColor(10, 10), QColor(Qt::red));
        // Decoded no larger than a tile needs, aspect kept.
        QVERIFY(first.image().width() <= 400);
        QCOMPARE(first.image().width(), first.image().height() * 2);

        // A second tile for the same file shows the kept picture at once.
        Thumbnail second;
        second.setPictures(&pictures);
        second.setSource(QUrl::fromLocalFile(path));
        QVERIFY(second.ready());

        QImage blue(300, 300, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(path));
        Thumbnail third;
        third.setPictures(&pictures);
        third.setSource(QUrl::fromLocalFile(path));
        QTRY_COMPARE(third.image().pixelColor(10, 10), QColor(Qt::blue));
        QCOMPARE(third.image().width(), third.image().height());

        // A file that no longer decodes leaves the tile without a picture.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a picture");
        file.close();
        Thumbnail fourth;
        fourth.setPictures(&pictures);
        fourth.setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY(!fourth.ready());
    }

    // Tiles read item files as the exports do: an SVG named .png draws nothing (and pulls in
    // no other file), and a FIFO in the library neither blocks a decoder nor the exit.
    void thumbnailsReadOnlyStillsAndMovies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<QByteArray>("content"); // empty: a FIFO
        QTest::newRow("SVG named .png") << "logo.png" << false
                                        << QByteArray(
                                               R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
                                               R"(<rect width="40" height="20" fill="red"/></svg>)");
        QTest::newRow("FIFO still") << "still.png" << false << QByteArray();
        QTest::newRow("FIFO movie") << "loop.mp4" << true << QByteArray();
    }

    void thumbnailsReadOnlyStillsAndMovies()
    {
        QFETCH(QString, name);
        QFETCH(bool, movie);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (content.isEmpty()) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        TilePictures pictures;
        Thumbnail tile;
        tile.setPictures(&pictures);
        tile.setMovie(movie);
        tile.setSource(QUrl::fromLocalFile(path));
        QTest::qWait(300);
        QVERIFY(!tile.ready());
    }

    // The patterns as a panel applies them: each one a wildcard matched with case.
    void panelFiltersIgnoreCase_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        const QString import = Panels::importFilters().first();
        const QString logo = Panels::logoFilters().first();
        QTest::newRow("Mixed.Jpg") << import << "Mixed.Jpg" << true;
        QTest::newRow("Phone.Mov") << import << "Phone.Mov" << true;
        QTest::newRow("clip.MP4") << import << "clip.MP4" << true;
        QTest::newRow("photo.jpeg") << import << "photo.jpeg" << true;
        QTest::newRow("SCAN.PNG") << import << "SCAN.PNG" << true;
        QTest::newRow("notes.txt") << import << "notes.txt" << false;
        QTest::newRow("logo.pngx") << import << "logo.pngx" << false;
        QTest::newRow("logo: Mark.PnG") << logo << "Mark.PnG" << true;
        QTest::newRow("logo: Phone.Mov") << logo << "Phone.Mov" << false;
        QTest::newRow("export: Sky.PNG") << Panels::pngFilters().first() << "Sky.PNG" << true;
        QTest::newRow("export: Loop.Mp4") << Panels::movieFilters().first() << "Loop.Mp4" << true;
        const QString movies = Panels::importFilters().at(Panels::importMovieFilter());
        QTest::newRow("movies: Phone.Mov") << movies << "Phone.Mov" << true;
        QTest::newRow("movies: SCAN.PNG") << movies << "SCAN.PNG" << false;
    }

    void panelFiltersIgnoreCase()
    {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(bool, shown);
        const QRegularExpression patterns(QStringLiteral("\\((.*)\\)$"));
        const QStringList globs = patterns.match(filter).captured(1).split(u' ', Qt::SkipEmptyParts);
        QVERIFY(!globs.isEmpty());
        const bool matched = std::any_of(globs.cbegin(), globs.cend(), [&](const QString &glob) {
            return QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob)).match(name).hasMatch();
        });
        QCOMPARE(matched, shown);
    }

    void panelsStartInPicturesAndRemember()
    {
        QTemporaryDir home;
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        QCOMPARE(Panels::openFolder(QStringLiteral("import")), QUrl::fromLocalFile(pictures));

        Panels::remember(QStringLiteral("import"), QUrl::fromLocalFile(home.filePath(QStringLiteral("Mixed.Jpg"))));
        QCOMPARE(Panels::openFolder(QStringLiteral("import")), QUrl::fromLocalFile(home.path()));
        // Each panel remembers its own folder.
        QCOMPARE(Panels::openFolder(QStringLiteral("logo")), QUrl::fromLocalFile(pictures));
        // A remembered folder that has gone is not offered.
        home.remove();
        QCOMPARE(Panels::openFolder(QStringLiteral("import")), QUrl::fromLocalFile(pictures));
    }

    void exportsAreOfferedInVideosOrPictures()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(videos));
        QCOMPARE(Panels::saveLocation(QStringLiteral("Hills.png")),
                 QUrl::fromLocalFile(QDir(pictures).filePath(QStringLiteral("Hills.png"))));
        QCOMPARE(Panels::saveLocation(QStringLiteral("Waves.mp4"), true),
                 QUrl::fromLocalFile(QDir(videos).filePath(QStringLiteral("Waves.mp4"))));
        QCOMPARE(Panels::saveFolder(true), QUrl::fromLocalFile(videos));
        QCOMPARE(Panels::saveFolder(false), QUrl::fromLocalFile(pictures));
    }

    void posterIsAFrameOneSecondIn_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("portrait");
        QTest::newRow("upright") << 0 << false;
        QTest::newRow("turned a quarter") << 90 << true;
    }

    void posterIsAFrameOneSecondIn()
    {
        QFETCH(int, rotation);
        QFETCH(bool, portrait);
        QTemporaryDir library;
        // Black for the first second, white after it.
        ClipSpec wanted;
        wanted.width = 96;
        wanted.height = 48;
        wanted.frames = 48;
        wanted.codec = ClipSpec::Codec::Lossless;
        if (rotation != 0)
            wanted.clockwiseRotation = rotation;
        wanted.paint = [](int index, AVFrame *frame) {
            const uint8_t luma = index < 24 ? 16 : 235;
            for (int y = 0; y < frame->height; ++y)
                std::fill_n(frame->data[0] + ptrdiff_t(y) * frame->linesize[0], frame->width, luma);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < (frame->height + 1) / 2; ++y)
                    std::fill_n(frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], (frame->width + 1) / 2,
                                uint8_t(128));
        };
        const QString path = library.filePath(QStringLiteral("loop.mov"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(makeClip(wanted));
        file.close();

        TilePictures pictures;
        Thumbnail tile;
        tile.setPictures(&pictures);
        tile.setMovie(true);
        tile.setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(tile.ready(), 10000);
        QVERIFY(qGray(tile.image().pixel(tile.image().width() / 2, tile.image().height() / 2)) > 200);
        QCOMPARE(tile.image().height() > tile.image().width(), portrait);

        // Kept in the program's cache folder, never in the library folder.
        const QString cached = TilePictures::posterCachePath(path);
        QVERIFY(QFileInfo(cached).isFile());
        QVERIFY(cached.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/'));
        QCOMPARE(QDir(library.path()).entryList(QDir::Files), QStringList{QStringLiteral("loop.mov")});

        // A quit during a poster decode waits for it: no decoder outlives the pictures' owner.
        QVERIFY(QFile::remove(cached));
        auto ending = std::make_unique<TilePictures>();
        const QFuture<TilePictures::Result> decoding = ending->decode(path, true);
        ending.reset();
        QVERIFY(decoding.isFinished());

        // Not a movie at all: no poster, and the film symbol stays.
        Thumbnail broken;
        broken.setPictures(&pictures);
        broken.setMovie(true);
        const QString junk = library.filePath(QStringLiteral("junk.mp4"));
        QFile junkFile(junk);
        QVERIFY(junkFile.open(QIODevice::WriteOnly));
        junkFile.write("not a movie");
        junkFile.close();
        broken.setSource(QUrl::fromLocalFile(junk));
        QTest::qWait(300);
        QVERIFY(!broken.ready());
    }
};

QTEST_MAIN(UiTypesTest)
#include "tst_uitypes.moc"
