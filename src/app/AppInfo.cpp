#include "AppInfo.h"

#ifndef VELUMEN_VERSION
#define VELUMEN_VERSION ""
#endif

QString AppInfo::version()
{
    const QString version = QStringLiteral(VELUMEN_VERSION);
    return version.isEmpty() ? QStringLiteral("0") : version;
}
