// Adds an item to the library named on the command line and is killed after its file is
// stored and before the catalog is saved, as a kill at the worst moment would.
#include "Studio.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Studio studio(QCoreApplication::arguments().value(1), [](const QString &) { return false; });
    studio.setAfterMediaStored([] { std::raise(SIGKILL); });
    studio.add("paid picture", QStringLiteral("Lost"), QStringLiteral("prompt"), false, false);
    return 1;
}
