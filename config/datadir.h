#pragma once

#include <QString>

// Where the databases live and what a fresh data directory starts with.
namespace datadir {

// The directory used when the command line names none: "data" beside the program's
// directory where that exists (a build tree, an unpacked tree), otherwise the user's own
// data directory ($XDG_DATA_HOME/corvina, usually ~/.local/share/corvina) for an installed program.
QString defaultDir();

// Makes `dir` ready for the store: creates it when missing and copies the shipped
// conf.db and data.db from `shippedDir` where `dir` lacks them. Empty on success,
// otherwise one line saying what failed.
QString prepare(const QString &dir, const QString &shippedDir);

} // namespace datadir
