#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. The mode follows the options: --server runs the server,
// --backup copies the databases, --help and --version print; nothing of these opens the desktop.
struct CommandLine
{
    enum class Mode { Desktop, Server, Backup, Help, Version, Error };
    Mode mode = Mode::Desktop;
    QString host = QStringLiteral("0.0.0.0");
    quint16 port = 14441;
    QString dataDir;     // empty: the default data directory
    QString backupDir;
    QString error;       // Mode::Error: what was wrong, one line
    QString usage;       // the help text, for Help and Error
};

// Reads the arguments (the program name first) without an application object, so that
// help, version and mistakes need no display.
CommandLine parseCommandLine(const QStringList &arguments);
