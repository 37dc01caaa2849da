#pragma once

// Stand-in for the shared import pipeline until parser/statementimport.h lands; same names.

#include "records/row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class User;

struct StatementFile { QString name; QByteArray data; };
enum class SkipReason { Unreadable, NotStatement, NoPayments };
struct SkippedStatement { QString name; SkipReason reason; QString detail; };
QString skipReasonText(SkipReason reason);
struct ImportOptions { bool merge = true; bool price = true; };
struct StatementImport { QList<Row> rows; QList<SkippedStatement> skipped; };
StatementImport importStatements(const QList<StatementFile> &files, User *user, const ImportOptions &options = {});
StatementImport importStatementPaths(const QStringList &paths, User *user, const ImportOptions &options = {});
StatementImport importText(const QByteArray &text, User *user, const ImportOptions &options = {});
void priceRows(QList<Row> &rows);
