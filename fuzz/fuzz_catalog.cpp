// The catalog file as the library loads it from disk: any bytes at the catalog's path.
#include "FuzzSupport.h"

#include "CatalogCodec.h"
#include "Error.h"
#include "Library.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir *folder = nullptr;
Library *library = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialise(argc, argv);
    folder = new QTemporaryDir();
    library = new Library(folder->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(library->catalogPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            FuzzSupport::fail("could not write the catalog file");
    }
    Catalog catalog;
    try {
        catalog = library->load();
    } catch (const Error &) {
        return 0;
    }
    // What was read must survive a save and a load unchanged, or a save would lose data.
    const QByteArray saved = encodeCatalog(catalog);
    try {
        if (!(decodeCatalog(saved) == catalog))
            FuzzSupport::fail("a catalog changed on the way through a save");
    } catch (const Error &) {
        FuzzSupport::fail("a saved catalog could not be read back");
    }
    return 0;
}
