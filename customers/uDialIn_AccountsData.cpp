/*
 * Answers two yes-or-no questions about a voucher's dial-in accounts with one query that differs
 * in the flag column.
 */
#include "customers/uDialIn_AccountsData.h"

#include "platform/db/Sql.h"

namespace {
bool hasAccountWith(db::Database& database, int belegNr, db::Transaction* transaction, const char* flag) {
    db::Sql q(&database, transaction);
    // A column name cannot be bound as a parameter, so the flag goes into the text and must be a
    // fixed name from this code. The ARTIKELART test keeps out positions of other kinds whose
    // INTERNENR happens to equal an account's id.
    q.setSql(QStringLiteral("SELECT FIRST 1 1 FROM BELEGPOSITIONEN P JOIN DIALIN_ACCOUNTS A ON "
                            "A.DIALIN_ACCOUNT_ID = P.INTERNENR WHERE P.BELEGNR = :BelegNr AND "
                            "P.ARTIKELART = 'DIN' AND A.%1 = 'j'")
                 .arg(QLatin1String(flag)));
    q.setInt(QStringLiteral("BelegNr"), belegNr);
    q.execute();
    return q.next();
}
} // namespace

bool HasItemisedDialInAccounts(db::Database& database, int belegNr, db::Transaction* transaction) {
    return hasAccountWith(database, belegNr, transaction, "EINZELVERBINDUNGSNACHWEIS");
}

bool HasMailedItemisedDialInAccounts(db::Database& database, int belegNr, db::Transaction* transaction) {
    return hasAccountWith(database, belegNr, transaction, "EVN_PERMAIL");
}
