#include "norvaltmainwindow.h"
#include "qslog/qslog.h"
#include "qslog/qslogdest.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    QsLogging::Logger &logger = QsLogging::Logger::instance();
    logger.setLevel(QsLogging::Trace);
    logger.addDestination(QsLogging::createDebugOutputDestination());
    QLOG_INFO() << "NorvaltClient Start";

    NorvaltMainWindow window;
    window.show();
    const int rc = app.exec();
    logger.waitForWritten(1000);
    return rc;
}
