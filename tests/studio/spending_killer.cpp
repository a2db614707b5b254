// Asks OpenAI (the providers the environment names) for one still for the library named first
// and kills itself with SIGKILL at the moment named second, as a kill right after the paid
// answer would: "answered" once the ledger holds the answer, "stored" once the picture's file
// is stored but not yet in the catalog, "added" once the catalog holds the new item.
#include "KeyStore.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString root = arguments.value(1);
    const QString moment = arguments.value(2);
    MemoryKeyStoreBackend keys;
    KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, keys);
    Studio studio(
        root, [](const QString &) { return true; }, &keys);
    studio.store()->setAfterRequestSaved([moment](const SpendingEntry &entry) {
        if (moment == QLatin1String("answered") && entry.state == SpendingEntry::State::Answered)
            std::raise(SIGKILL);
    });
    if (moment == QLatin1String("stored"))
        studio.setAfterMediaStored([] { std::raise(SIGKILL); });
    QObject::connect(&studio, &Studio::catalogChanged, &app, [&studio, moment] {
        if (moment == QLatin1String("added") && !studio.catalog().backgrounds.isEmpty())
            std::raise(SIGKILL);
    });
    QObject::connect(&studio, &Studio::errorChanged, &app, [&studio] {
        if (!studio.errorText().isEmpty())
            std::fprintf(stderr, "error: %s\n", qPrintable(studio.errorText()));
    });
    studio.generate(QStringLiteral("Harbour at dawn"), QStringLiteral("Soft clouds"), false, QStringLiteral("medium"),
                    QStringLiteral("4"), QStringLiteral("720p"), true);
    return QCoreApplication::exec();
}
