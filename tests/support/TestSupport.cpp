#include "TestSupport.h"

QString testDataPath(const QString &name)
{
    return QStringLiteral(VELUMEN_TEST_DATA "/") + name;
}
