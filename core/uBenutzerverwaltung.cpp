/*
 * Rebuilds the administrators' rights on the tables. User and table names are first read
 * completely into lists, then each pair gets a REVOKE and a GRANT, and one commit follows at the
 * end.
 */
#include "core/uBenutzerverwaltung.h"

#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"

#include <QApplication>

namespace {
// A quoted identifier keeps its case, and a quote inside it is doubled: a"b becomes "a""b".
QString Quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}
} // namespace

void ResetAdminRights(db::Database& database) {
    vcl::Hourglass hourglass;
    db::Transaction* tr = database.defaultTransaction();
    try {
        QStringList admins, tables;
        db::Sql users(&database, tr);
        users.setSql(
            QStringLiteral("SELECT BENUTZER FROM PROGRAMMBENUTZER WHERE ISADMIN = 'j' ORDER BY BENUTZERID"));
        users.execute();
        while (users.next()) {
            // Quoted makes the name case-sensitive, while the server keeps ordinary user names in
            // capitals, so "meier " must become "MEIER" to match.
            const QString u = users.value(0).toString().trimmed().toUpper();
            if (!u.isEmpty()) admins << u;
        }
        db::Sql rel(&database, tr);
        rel.setSql(QStringLiteral(
            "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
            "ORDER BY RDB$RELATION_NAME"));
        rel.execute();
        while (rel.next())
            tables << rel.value(0).toString();
        for (const QString& user : admins) {
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            for (const QString& t : tables) {
                db::Sql::exec(&database, tr,
                              QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(Quoted(t), Quoted(user)));
                db::Sql::exec(&database, tr,
                              QStringLiteral("GRANT ALL PRIVILEGES ON %1 TO %2 WITH GRANT OPTION")
                                  .arg(Quoted(t), Quoted(user)));
            }
        }
        // Not reached after an error: a db::Error leaves both loops at once, and other exceptions
        // go on to the caller.
        tr->commitRetaining();
    } catch (const db::Error& e) {
        vcl::ShowException(e);
    }
}
