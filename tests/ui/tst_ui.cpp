// Qt Quick tests of the window's views; the fixture shows each view over a Studio made to
// order on a temporary library.
#include "UiFixture.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(VelumenPlugin)

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        m_fixture = new UiFixture(this);
        qmlRegisterSingletonInstance("VelumenTest", 1, 0, "Fixture", m_fixture);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_fixture->restart();
    }

    // The views and the studio go while the application still exists. A script error in any
    // view fails the run.
    void cleanupTestCase()
    {
        m_fixture->shutdown();
        if (!m_fixture->scriptErrors().isEmpty())
            qFatal("The views logged script errors:\n%s", qPrintable(m_fixture->scriptErrors().join(u'\n')));
    }

private:
    UiFixture *m_fixture = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(velumen_ui, Setup)

#include "tst_ui.moc"
