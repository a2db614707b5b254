// Entry points whose workflows are being built; each moves to its own file when it lands.
#include "Studio.h"

void Studio::generateMotion(QString, QString, QString, QString, QString, std::optional<QByteArray>) {}
void Studio::animateSelected(const QString &, const QString &, const QString &, bool) {}
void Studio::resumeVideo() {}
void Studio::stopWaiting() {}
void Studio::forgetVideo() {}
void Studio::saveDownloadedOriginal() {}
void Studio::makeSelectedLoop() {}
