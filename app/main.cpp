#include "commandline.h"

#include "config/backup.h"
#include "config/config.h"
#include "config/datadir.h"
#include "config/version.h"
#include "desktop/mainwindow.h"
#include "server/httpserver.h"
#include "server/serverlog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>
#include <QtDebug>

#include <cstdio>

namespace {

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stream);
}

// The data directory the options name, made absolute, or the default one. An installed
// program keeps its shipped databases in ../share/corvina; a build tree in ../data.
QString dataDirectory(const CommandLine &line)
{
    return line.dataDir.isEmpty() ? datadir::defaultDir() : QDir(line.dataDir).absolutePath();
}

QString shippedDirectory()
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(bin + QStringLiteral("/../share/corvina"));
    if (QFileInfo::exists(installed + QStringLiteral("/conf.db")))
        return installed;
    return QDir::cleanPath(bin + QStringLiteral("/../data"));
}

// Points the store at the data directory, filled with the shipped files where new.
bool useDataDirectory(const CommandLine &line)
{
    const QString dir = dataDirectory(line);
    const QString failure = datadir::prepare(dir, shippedDirectory());
    if (!failure.isEmpty()) {
        qCritical().noquote() << failure;
        return false;
    }
    Config::setDataDir(dir);
    return true;
}

int desktop(int argc, char *argv[], const CommandLine &line)
{
    QApplication app(argc, argv);
    QTranslator translator;
    (void)translator.load(QStringLiteral(":/translations/qtbase_tr.qm"));
    app.installTranslator(&translator);
    if (!useDataDirectory(line))
        return 1;
    // The store outlives the window that works on it.
    Config config(false);
    MainWindow window(config);
    window.show();
    return app.exec();
}

int server(int argc, char *argv[], const CommandLine &line)
{
    // Every line with its time, level and area; QT_MESSAGE_PATTERN still wins. No value a
    // client sends can forge or flood it.
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddTHH:mm:ss.zzz} %{type} %{category}: %{message}"));
    logguard::install();
    // Qt's own event loop: GLib's aborts the process when it cannot get a descriptor, and a
    // server under a flood of connections may run short of them for a moment.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!useDataDirectory(line))
        return 1;

    qDebug() << "Starting Corvina Server...";
    HttpServer httpServer(line.host, line.port);
    // A port in use is said once, in one line, rather than by the server and again here.
    QString why;
    QObject::disconnect(&httpServer, &HttpServer::error, nullptr, nullptr);
    QObject::connect(&httpServer, &HttpServer::error, [&why](const QString &text) { why = text; });
    if (!httpServer.listen()) {
        qCritical().noquote() << (why.isEmpty() ? QStringLiteral("Failed to start server") : why);
        return 1;
    }
    QObject::connect(&httpServer, &HttpServer::error, &app, [](const QString &text) {
        qCritical().noquote() << "Server error:" << text;
        QCoreApplication::quit();
    });
    return app.exec();
}

int backup(int argc, char *argv[], const CommandLine &line)
{
    QCoreApplication app(argc, argv);
    const BackupResult result = backupDataDirectory(dataDirectory(line), QDir(line.backupDir).absolutePath());
    if (!result.ok()) {
        printLine(stderr, QStringLiteral("corvina: backup failed: ") + result.error);
        return 1;
    }
    for (const QString &file : result.files)
        printLine(stdout, file);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Diagnostics go to stderr even when it is a pipe or a service manager's log,
    // rather than to a system journal the operator may not read.
    if (!qEnvironmentVariableIsSet("QT_FORCE_STDERR_LOGGING"))
        qputenv("QT_FORCE_STDERR_LOGGING", "1");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = parseCommandLine(arguments);
    try {
        switch (line.mode) {
        case CommandLine::Mode::Help:
            printLine(stdout, line.usage);
            return 0;
        case CommandLine::Mode::Version:
            printLine(stdout, QStringLiteral("corvina ") + QLatin1String(corvinaVersion()));
            return 0;
        case CommandLine::Mode::Error:
            printLine(stderr, QStringLiteral("corvina: ") + line.error + QLatin1Char('\n'));
            printLine(stderr, line.usage);
            return 2;
        case CommandLine::Mode::Server:
            return server(argc, argv, line);
        case CommandLine::Mode::Backup:
            return backup(argc, argv, line);
        case CommandLine::Mode::Desktop:
            break;
        }
        return desktop(argc, argv, line);
    } catch (...) {
        qFatal("Fatal Error: Exiting !!!");
    }
}
