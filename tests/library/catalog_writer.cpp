// Saves growing catalogs in a loop until killed; the crash-safety test kills it at random.
#include "Library.h"
#include "Uuid.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Library library(QCoreApplication::arguments().value(1));
    Catalog catalog;
    for (int round = 0;; ++round) {
        Background item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("Round %1 ").arg(round).repeated(50);
        item.prompt = QString(4000, QChar(u'a' + round % 26));
        item.file = newUuidText() + QStringLiteral(".png");
        item.created = round;
        catalog.backgrounds.prepend(item);
        if (catalog.backgrounds.size() > 200)
            catalog.backgrounds.removeLast();
        library.save(catalog);
    }
}
