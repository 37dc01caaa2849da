#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// Each database records the version of its schema in SQLite's user_version. A database of
// an older program is brought forward step by step in one transaction; one of a newer
// program is refused before anything in it is touched.
namespace schemaversion {

// One step: from version `to` - 1 to `to`. Returns false (with the reason in *error) to
// undo the whole migration.
struct Step
{
    int to = 0;
    std::function<bool(QSqlDatabase &db, QString *error)> apply;
};

struct Store
{
    QSqlDatabase *db = nullptr;
    QString file;          // "user.db", for the messages
    int current = 0;       // the version this program writes
    QList<Step> steps;     // ascending, the last one's `to` being `current`
    bool fresh = false;    // filled by prepare: no tables yet, stamped by finish
};

// The recorded version, -1 when it cannot be read.
int recorded(const QSqlDatabase &db);

// Before the program creates its tables: refuses (one line, nothing changed) when any store
// was written by a newer program, then migrates every store that holds tables of an older
// version. Empty on success, otherwise the reason.
QString prepare(QList<Store> &stores);

// After the tables exist: records the current version in the stores that were new.
QString finish(const QList<Store> &stores);

} // namespace schemaversion
