// Adds an item to the library named on the command line and is killed after its file is
// stored and before the catalog is saved, as a kill at the worst moment would.
#include "Studio.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Studio studio(QCoreApplication::arguments().value(1), [](const QString &) { return false; });
    studio.setAfterMediaStored([] { std::raise(SIGKILL); });
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    studio.add(png, QStringLiteral("Lost"), QStringLiteral("prompt"), false, false);
    return 1;
}
