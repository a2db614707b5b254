#include "AppInfo.h"

#include <QTest>

// Built from a build that names no version, as a bundle without one would be.
class AppInfoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionWithoutOneIsZero() { QCOMPARE(AppInfo::version(), QStringLiteral("0")); }
};

QTEST_APPLESS_MAIN(AppInfoTest)
#include "tst_appinfo.moc"
