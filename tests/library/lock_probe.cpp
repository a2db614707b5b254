// Tries to take the lock of the library folder named on the command line, as a program run
// by another account would; prints "locked", "refused" or why it could not, and holds nothing.
#include "Error.h"
#include "LibraryLock.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const LibraryLock lock(QCoreApplication::arguments().value(1));
        std::puts("locked");
    } catch (const MakerError &) {
        std::puts("refused");
    } catch (const Error &error) {
        std::printf("error: %s\n", qPrintable(error.description()));
    }
    return 0;
}
