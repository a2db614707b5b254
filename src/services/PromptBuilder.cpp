#include "PromptBuilder.h"

#include "Records.h"

namespace PromptBuilder {

namespace {

const QString calmPace = QStringLiteral("a calm pace");
const QString scenePace = QStringLiteral("a pace appropriate to the requested scene");

} // namespace

const QStringList &styles()
{
    static const QStringList styles{QStringLiteral("Cinematic nature"), QStringLiteral("Abstract flowing light"),
                                    QStringLiteral("Soft clouds"),      QStringLiteral("Minimal gradients"),
                                    QStringLiteral("Watercolour"),      QStringLiteral("Starry night")};
    return styles;
}

QString build(const QString &scene, const QString &style, bool moving, bool worship)
{
    QString text = QStringLiteral("Requested scene: ") + scene.trimmed()
        + QStringLiteral(". The requested subject is the primary instruction: depict that subject clearly and "
                         "specifically. ");
    if (worship)
        text += biblicalHint;
    text += QStringLiteral("Do not substitute unrelated scenery. Visual treatment only: ") + style
        + QStringLiteral("; this style must not replace the requested subject. ");
    text += worship ? worshipComposition : generalComposition;
    text += QStringLiteral(", ");
    // The general restriction starts with a capital although it follows a comma: sent exactly so.
    text += worship ? QStringLiteral("no text, no lettering, no logos, no people.")
                    : QStringLiteral("No added captions or logos unless requested. Include people and lettering "
                                     "only when the requested scene calls for them.");
    text += u' ';
    if (moving) {
        text += QStringLiteral("Animate only elements belonging to the requested scene with physically natural "
                               "motion, at ")
            + (worship ? calmPace : scenePace)
            + QStringLiteral(". Do not introduce additional subjects just to create motion. Keep the camera locked "
                             "on a tripod, no pan, no zoom, no still-image translation. No cuts, no flashes, no "
                             "rapid movement. Aim for matching beginning and ending composition for looping.");
    } else {
        text += QStringLiteral("Still image, soft cinematic lighting.");
    }
    return text;
}

bool isImportedPrompt(const QString &prompt)
{
    return prompt == importedPrompt || prompt == legacyImportedPrompt;
}

QString animation(const Background &item, const QString &style, bool worship)
{
    QString text = isImportedPrompt(item.prompt) ? build(item.title, style, true, worship) : item.prompt;
    if (worship) {
        text.replace(generalComposition, worshipComposition);
    } else {
        text.replace(worshipComposition, generalComposition);
        text.remove(biblicalHint);
        text.replace(QStringLiteral("at ") + calmPace, QStringLiteral("at ") + scenePace);
    }
    return text
        + QStringLiteral(" Animate the supplied scene without changing its subject or any existing logo or "
                         "lettering. Animate only scene elements with natural motion. Keep the camera locked: no "
                         "pan, no zoom, no cuts, no flashes. Match the beginning and ending composition for "
                         "looping.");
}

QString withLogoScene(const QString &prompt, LogoMode mode, bool hasLogoImage, const QString &instruction)
{
    if (mode != LogoMode::Scene || !hasLogoImage)
        return prompt;
    QString text = prompt;
    text.remove(QStringLiteral("no text, no lettering, no logos,"));
    return text + QStringLiteral(" Use the supplied logo as the visual reference. Preserve its recognisable identity. ")
        + instruction + QStringLiteral(" No additional lettering or logos.");
}

} // namespace PromptBuilder
