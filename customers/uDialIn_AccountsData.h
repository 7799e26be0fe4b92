#pragma once
// Dial-in accounts: what voucher output and the invoice run ask of a voucher's accounts.
namespace db {
class Database;
class Transaction;
} // namespace db

// Whether the voucher holds a 'DIN' position of an account with EINZELVERBINDUNGSNACHWEIS 'j'.
// Read in the given transaction (the caller's, so positions not yet committed count).
bool HasItemisedDialInAccounts(db::Database& database, int belegNr, db::Transaction* transaction = nullptr);
// The same for accounts whose itemised record is mailed (EVN_PERMAIL 'j').
bool HasMailedItemisedDialInAccounts(db::Database& database, int belegNr,
                                     db::Transaction* transaction = nullptr);
