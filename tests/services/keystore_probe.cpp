// Prints whether a key is saved for the service given as the only argument, or the error's
// sentence. Exits 0 in both cases; 2 on bad usage.
#include "Error.h"
#include "KeyStore.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    try {
        std::puts(KeyStore::contains(QString::fromLocal8Bit(argv[1])) ? "present" : "absent");
    } catch (const MakerError &error) {
        std::puts(error.what());
    }
    return 0;
}
