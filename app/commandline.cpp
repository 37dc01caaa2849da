#include "commandline.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHostAddress>

namespace {

// Qt's own options of a widget application: the desktop hands them on to QApplication.
const char *const qtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                      "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "display",
                                      "geometry"};
const char *const qtSwitches[] = {"reverse", "widgetcount", "nograb", "dograb"};

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-style fusion"), not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Turns bank statements into e-Archive invoices. Without options it opens the desktop window."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Run in server mode"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Listen address"), QStringLiteral("host"),
                                  QStringLiteral("0.0.0.0"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Listen port"), QStringLiteral("port"),
                                  QStringLiteral("14441"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data directory (default: data beside the program's directory)"),
                                  QStringLiteral("dir"));
    const QCommandLineOption backup(QStringLiteral("backup"),
                                    QStringLiteral("Copy every database of the data directory into dir, "
                                                   "also while a server runs on it, and exit"),
                                    QStringLiteral("dir"));
    const QCommandLineOption test(QStringLiteral("test"), QStringLiteral("Desktop test mode (last argument)"));
    for (const QCommandLineOption &option : {help, version, server, host, port, data, backup, test})
        parser.addOption(option);
    for (const char *name : qtValueOptions) {
        QCommandLineOption option(QLatin1String(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtSwitches) {
        QCommandLineOption option{QLatin1String(name), QString()};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const QString program = arguments.isEmpty() ? QStringLiteral("corvina") : QFileInfo(arguments.first()).fileName();
    line.usage = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
    const auto fail = [&line](const QString &why) {
        line.mode = CommandLine::Mode::Error;
        line.error = why;
        return line;
    };

    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        line.mode = CommandLine::Mode::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.mode = CommandLine::Mode::Version;
        return line;
    }

    // The last of a repeated option counts, as with the options of most programs.
    if (parser.isSet(data)) {
        line.dataDir = parser.values(data).constLast();
        if (line.dataDir.isEmpty())
            return fail(QStringLiteral("--data needs a directory"));
    }
    const bool serverOptions = parser.isSet(host) || parser.isSet(port);
    if (parser.isSet(server) && parser.isSet(backup))
        return fail(QStringLiteral("--server and --backup do not go together"));
    if (serverOptions && !parser.isSet(server))
        return fail(QStringLiteral("--host and --port need --server"));
    bool qtOption = false;
    for (const char *name : qtValueOptions)
        qtOption = qtOption || parser.isSet(QLatin1String(name));
    for (const char *name : qtSwitches)
        qtOption = qtOption || parser.isSet(QLatin1String(name));

    if (parser.isSet(server) || parser.isSet(backup)) {
        if (!parser.positionalArguments().isEmpty())
            return fail(QStringLiteral("Unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
        if (qtOption || parser.isSet(test))
            return fail(QStringLiteral("Window options need the desktop, not --server or --backup"));
    }

    if (parser.isSet(backup)) {
        line.mode = CommandLine::Mode::Backup;
        line.backupDir = parser.values(backup).constLast();
        if (line.backupDir.isEmpty())
            return fail(QStringLiteral("--backup needs a directory"));
        return line;
    }
    if (!parser.isSet(server))
        return line;   // the desktop; its own and Qt's options go to QApplication

    line.mode = CommandLine::Mode::Server;
    QString hostText = parser.values(host).isEmpty() ? QStringLiteral("0.0.0.0") : parser.values(host).constLast();
    if (hostText.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        hostText = QStringLiteral("127.0.0.1");
    if (QHostAddress(hostText).isNull())
        return fail(QStringLiteral("Bad value for --host: '%1' is not an IP address").arg(hostText));
    line.host = hostText;
    if (parser.isSet(port)) {
        const QString portText = parser.values(port).constLast();
        bool ok = false;
        const uint number = portText.toUInt(&ok, 10);
        // 0 lets the system choose a free port.
        if (!ok || number > 65535 || portText.startsWith(QLatin1Char('+')))
            return fail(QStringLiteral("Bad value for --port: '%1' is not a port number (0-65535)").arg(portText));
        line.port = quint16(number);
    }
    return line;
}
