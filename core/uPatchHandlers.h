#pragma once

class TIBPatcher;
namespace db {
class Database;
}

// Program-side work of single patches, bound to their after-patch events.

// Fills the gross/net and home-currency totals that 1.40.03 adds to BELEGE.
void ConvertVoucherTotals(db::Database* database);
// Commits the main transaction and starts it again.
void CommitMainTransaction(db::Database* database);
// Disconnects, connects again and starts the main transaction.
void ReconnectMainDatabase(db::Database* database);

// Fills DOMAINNAME_PLUS_ENDUNG_ASCII of every domain (1.50.43); a name that has no ASCII form
// is logged and passed over.
void FillAsciiDomainNames(db::Database* database);

void BindAfterPatchHandlers(TIBPatcher& patcher, db::Database* database);
