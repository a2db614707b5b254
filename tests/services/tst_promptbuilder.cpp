/*
 * Checks the wording that PromptBuilder produces, by comparing whole prompts or telling pieces
 * with strings written out here. The tests of build() come first; animation() and withLogoScene()
 * are then mostly fed with build()'s own output, so a changed sentence there can break their tests
 * as well. The tests share constant strings but no changing state and can run in any order.
 * Expected texts are joined from the same pieces the prompt has, so spaces and punctuation at the
 * joins count.
 */
#include "PromptBuilder.h"
#include "Records.h"

#include <QTest>

namespace {

const QString stillEnding = QStringLiteral("Still image, soft cinematic lighting.");
// The leading space belongs to the text: animation() puts this sentence directly after the full
// stop of the prompt before it.
const QString animationSentence = QStringLiteral(
    " Animate the supplied scene without changing its subject or any existing logo or lettering. Animate only scene "
    "elements with natural motion. Keep the camera locked: no pan, no zoom, no cuts, no flashes. Match the beginning "
    "and ending composition for looping.");
// A worship prompt carries this after its composition and a comma. withLogoScene() cuts out the
// part about text, lettering and logos and leaves the part about people.
const QString worshipRestriction = QStringLiteral("no text, no lettering, no logos, no people.");
const QString generalPace = QStringLiteral("at a pace appropriate to the requested scene");
const QString defaultInstruction = QStringLiteral(
    "Integrate the logo subtly into the landscape, as a tasteful illuminated feature near the edge.");

// Only title and prompt matter to these tests; the other fields are filler. The identifier is new
// on each call, so two items never compare equal by it.
Background item(const QString &title, const QString &prompt)
{
    return Background{QUuid::createUuid(), title, prompt, QStringLiteral("A.png"), false, 0, std::nullopt};
}

} // namespace

class PromptBuilderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample()
    {
        // The scene ends in a line break, which must be gone before the full stop that follows it.
        // The whole prompt is compared, so any change of wording in build() has to be repeated
        // here.
        QCOMPARE(PromptBuilder::build(QStringLiteral("Gentle waves beneath a violet dusk sky\n"),
                                      QStringLiteral("Minimal gradients"), false, false),
                 QStringLiteral(
                     "Requested scene: Gentle waves beneath a violet dusk sky. The requested subject is the primary "
                     "instruction: depict that subject clearly and specifically. Do not substitute unrelated scenery. "
                     "Visual treatment only: Minimal gradients; this style must not replace the requested subject. "
                     "Widescreen general-purpose background. Match the requested mood, colours and composition; use "
                     "the full frame, No added captions or logos unless requested. Include people and lettering only "
                     "when the requested scene calls for them. Still image, soft cinematic lighting."));
    }

    void sceneTrimmedStyleNot()
    {
        // The scene loses its outer white space, but the style is inserted as given: " Oil paint "
        // leaves two spaces after the colon and one before the semicolon.
        const QString text = PromptBuilder::build(QStringLiteral("  Candles\n"), QStringLiteral(" Oil paint "), false,
                                                  true);
        QVERIFY(text.startsWith(QStringLiteral("Requested scene: Candles. The requested")));
        QVERIFY(text.contains(QStringLiteral("Visual treatment only:  Oil paint ; this style")));
    }

    void emptySceneIsNotSpecial()
    {
        // There is no fallback text and no failure for an empty scene; the full stop simply
        // follows the colon and space.
        QVERIFY(PromptBuilder::build({}, QStringLiteral("S"), false, false)
                    .startsWith(QStringLiteral("Requested scene: . The requested subject is the primary instruction")));
    }

    // Each row gives one piece the prompt must contain, one it must not contain, and its ending.
    // Rows with the same flags check different places of the same prompt.
    void purposeAndMotion_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<bool>("worship");
        QTest::addColumn<QString>("contained");
        QTest::addColumn<QString>("absent");
        QTest::addColumn<QString>("ending");

        const QString movingEnding = QStringLiteral(
            "Keep the camera locked on a tripod, no pan, no zoom, no still-image translation. No cuts, no flashes, no "
            "rapid movement. Aim for matching beginning and ending composition for looping.");
        // The contained text runs from the hint into the next sentence and on to the style, so it
        // also proves where the hint stands. The general pace must not appear beside the worship
        // wording.
        QTest::newRow("worship moving") << true << true
                                        << PromptBuilder::biblicalHint
                + QStringLiteral("Do not substitute unrelated scenery. Visual treatment only: ") + QStringLiteral("S")
                                        << generalPace << movingEnding;
        // This piece spans composition, restriction and motion sentence, and so fixes their order
        // and the single space between them. The still ending must be absent, as a prompt has one
        // ending or the other.
        QTest::newRow("worship moving pace")
            << true << true
            << PromptBuilder::worshipComposition + QStringLiteral(", ") + worshipRestriction
                + QStringLiteral(" Animate only elements belonging to the requested scene with physically natural "
                                 "motion, at a calm pace. Do not introduce additional subjects just to create motion.")
            << stillEnding << movingEnding;
        QTest::newRow("general moving") << true << false << QStringLiteral("natural motion, ") + generalPace + u'.'
                                        << PromptBuilder::biblicalHint << movingEnding;
        // The contained text reaches from the composition to the ending, which shows that a still
        // prompt has no motion sentence in between.
        QTest::newRow("worship still") << false << true
                                       << PromptBuilder::worshipComposition + QStringLiteral(", ") + worshipRestriction
                + u' ' + stillEnding << QStringLiteral("calm pace")
                                       << stillEnding;
        QTest::newRow("general still") << false << false << PromptBuilder::generalComposition << generalPace
                                       << stillEnding;
    }

    void purposeAndMotion()
    {
        QFETCH(bool, moving);
        QFETCH(bool, worship);
        QFETCH(QString, contained);
        QFETCH(QString, absent);
        QFETCH(QString, ending);
        const QString text = PromptBuilder::build(QStringLiteral("Hills"), QStringLiteral("S"), moving, worship);
        // The whole prompt is printed on failure, because the missing piece alone would not show
        // what was built instead.
        QVERIFY2(text.contains(contained), qPrintable(text));
        QVERIFY2(!text.contains(absent), qPrintable(text));
        QVERIFY(text.endsWith(ending));
    }

    void animationOfImportedItemBuildsFromTitle()
    {
        // Catalogs written before the Linux wording still carry the old text.
        for (const char *prompt : {"Imported from your computer", "Imported from your Mac"}) {
            for (const bool worship : {true, false}) {
                // The stored prompt of an imported item says where it came from and describes no
                // scene, so the title has to serve as the scene. The title is taken whole:
                // "Sunset.final" keeps what follows the dot.
                const Background imported = item(QStringLiteral("Sunset.final"), QString::fromUtf8(prompt));
                QCOMPARE(PromptBuilder::animation(imported, QStringLiteral("Film"), worship),
                         PromptBuilder::build(QStringLiteral("Sunset.final"), QStringLiteral("Film"), true, worship)
                             + animationSentence);
            }
        }
    }

    void animationToGeneralConvertsWorshipPrompt()
    {
        // The prompt is built with motion, so that it contains the calm pace which the conversion
        // must turn into the general one.
        const QString worshipPrompt = PromptBuilder::build(QStringLiteral("Cross"), QStringLiteral("S"), true, true);
        const QString text = PromptBuilder::animation(item(QStringLiteral("T"), worshipPrompt), QStringLiteral("X"),
                                                      false);
        QVERIFY(!text.contains(PromptBuilder::biblicalHint));
        QVERIFY(!text.contains(PromptBuilder::worshipComposition));
        // Only the composition before the comma is exchanged. The ban on text, logos and people
        // stays in the converted prompt.
        QVERIFY(text.contains(PromptBuilder::generalComposition + QStringLiteral(", ") + worshipRestriction));
        QVERIFY(text.contains(generalPace));
        QVERIFY(!text.contains(QStringLiteral("calm pace")));
        QVERIFY(text.endsWith(animationSentence));
        // The count catches a sentence added twice, which the check of the ending would let
        // through.
        QCOMPARE(text.count(animationSentence), 1);
    }

    void animationToWorshipSwapsOnlyComposition()
    {
        const QString generalPrompt = PromptBuilder::build(QStringLiteral("Sea"), QStringLiteral("S"), false, false);
        QString expected = generalPrompt;
        // In this direction one replacement is the whole conversion: neither the biblical hint nor
        // the worship restriction is added to the general prompt.
        expected.replace(PromptBuilder::generalComposition, PromptBuilder::worshipComposition);
        QCOMPARE(PromptBuilder::animation(item(QStringLiteral("T"), generalPrompt), QStringLiteral("X"), true),
                 expected + animationSentence);
        // The still ending stays, followed by the animation sentence.
        QVERIFY(expected.endsWith(stillEnding));
    }

    void logoSceneInWorshipRemovesTheBan()
    {
        const QString base = PromptBuilder::build(QStringLiteral("Hills"), QStringLiteral("S"), false, true);
        const QString text = PromptBuilder::withLogoScene(base, LogoMode::Scene, true, defaultInstruction);
        // The two spaces are expected. The ban is cut from ", no text, no lettering, no logos, no
        // people." up to its last comma, so the space before it and the one after it meet.
        QVERIFY(text.contains(QStringLiteral("subtle detail at the edges,  no people. Still image")));
        QVERIFY(text.endsWith(QStringLiteral(" Use the supplied logo as the visual reference. Preserve its "
                                             "recognisable identity. ")
                              + defaultInstruction + QStringLiteral(" No additional lettering or logos.")));
    }

    void logoSceneInGeneralOnlyAppends()
    {
        const QString base = PromptBuilder::build(QStringLiteral("Hills"), QStringLiteral("S"), true, false);
        // A general prompt has no ban to remove, so the base must come back unchanged in front of
        // the logo sentences.
        QCOMPARE(PromptBuilder::withLogoScene(base, LogoMode::Scene, true, QStringLiteral("Put it top left.")),
                 base
                     + QStringLiteral(" Use the supplied logo as the visual reference. Preserve its recognisable "
                                      "identity. Put it top left. No additional lettering or logos."));
    }

    void logoSceneNeedsModeAndImage()
    {
        // A worship prompt is used because there a wrong decision would show twice: the ban would
        // vanish and the logo sentences would appear. Mode Scene and the flag after it must both
        // be given; otherwise the base is returned as it was.
        const QString base = PromptBuilder::build(QStringLiteral("Hills"), QStringLiteral("S"), false, true);
        QCOMPARE(PromptBuilder::withLogoScene(base, LogoMode::Overlay, true, defaultInstruction), base);
        QCOMPARE(PromptBuilder::withLogoScene(base, LogoMode::None, true, defaultInstruction), base);
        QCOMPARE(PromptBuilder::withLogoScene(base, LogoMode::Scene, false, defaultInstruction), base);
    }
};

// This main function creates no application object, so a test added here cannot rely on an event
// loop. The moc file is included below because the class with Q_OBJECT is declared in this source
// file.
QTEST_APPLESS_MAIN(PromptBuilderTest)
#include "tst_promptbuilder.moc"
