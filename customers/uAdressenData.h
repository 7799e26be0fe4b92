#pragma once
#include <QHash>
// The address unit's data: the index list, ADRESSEN with its registry handles and newsletter
// categories, the lookup lists, and every rule of a new, changed or deleted address. The address
// window binds its controls to the sources here; the import and other unseen writers create this
// module alone and get the same dataset events.
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {
class Database;
class DataSet;
class Field;
class Query;
class Table;
} // namespace db
namespace dbctrls {
class DataSource;
}

// What the clerk typed into the search panel; empty values take no part.
struct TAdressSuche {
    QString matchcode, kundenNr, resellerNr, lieferantenNr, plz, ort, sachbearbeiter;
    QString name, firma, telefon, ripe, coco, email;
    bool caseSensitive = false; // "Groß- / Kleinschreibung"
};

// The unit's datasets and their sources by component name: the module's, and the window's
// names for the same objects.
struct TAdressenComponents {
    db::Query* ibqryIndey;
    dbctrls::DataSource* dsIndex;
    db::Table* IBAdressenTable;
    dbctrls::DataSource* AdressenDataSource;
    db::Table *IBZahlungsartenTable, *IBWaehrungenTable, *IBBranchenTable, *IBBenutzerTable, *IBResellerTable;
    db::Query *ibqryMahnarten, *ibqryUrsprung;
    dbctrls::DataSource *dsZahlungsarten, *dsWaehrungen, *dsBranchen, *dsBenutzer, *dsReseller, *dsMahnarten;
    db::Table *IBRIPETable, *IBCOCOTable, *IBDenicHandleTable, *IBZugeordneteNLKatsTable,
        *IBNewsletterKatTable, *IBNLKatAlleTable;
    dbctrls::DataSource *dsRIPE, *dsCOCO, *dsDenicHandle, *dsZugeordneteNLKats, *NewsletterKatDataSource;
};

class TdmAdressen : public QObject, public TAdressenComponents {
    Q_OBJECT
public:
    explicit TdmAdressen(QObject* owner = nullptr);
    ~TdmAdressen() override;

    db::Database* Database() const { return m_database; }
    // Binds every dataset to the database (closed).
    void SetDatabase(db::Database* database);
    // Opens the lookups and the address tables (read-only where the user may not write) and,
    // with openIndex, the index list.
    void OpenData(bool openIndex = true);
    bool DataOpened() const { return m_dataOpened; }

    // ---- the index list ----
    // The combined search condition with its parameters (none when all values are empty).
    static QString SearchCondition(const TAdressSuche& search, QMap<QString, QVariant>& params);
    // Characters each searched text column holds, as "TABLE.COLUMN" (empty without database).
    QHash<QString, int> SearchTextLengths() const;
    // Closes the index list and gives it the condition; later reopens keep it.
    void SetIndexCondition(const QString& condition, const QMap<QString, QVariant>& params = {});
    // Reopens the index list, on the given address if listed.
    void ReopenIndexOn(int adressNr);
    // "Select Count(AdressNr) from Adressen" (0 without database); countChanged tells it.
    int CountAddresses();

    // ---- rules of the address being edited ----
    // Rebuilds MATCHCODE of the row being edited (see MatchCode).
    void DeriveMatchCode();
    // Why the address being saved is refused before any write (no kind ticked); empty: none.
    QString KindRefusal() const;
    // Why the current address may not be deleted; empty when it may.
    QString DeleteRefusal() const;
    // Empty COCO fields of the row being edited take the address's values; a value the COCO
    // column cannot hold (too long: cut; a character outside the character set: left out) never
    // makes the COCO row fail.
    void FillCOCO();
    // The card expiry as the month and year fields show it, and written back from them.
    static QPair<QString, QString> SplitCardExpiry(const QString& value);
    void SetCardExpiry(const QString& month, const QString& year);
    // Offers the newsletter categories the address has not got (resellers: all of them).
    void FilterNewsletterCategories();
    // Assigns the category to the address being edited and posts the row at once.
    void AssignCategory(int categoryId);
    // The address posted last (saved in the before-post step).
    int SavedAdressNr() const { return m_savedAdressNr; }

    // ---- credit pay-out ----
    // The customer's credit into a credit note ("-> auszahlen").
    void PayOutCredit();
    // Every credit above the limit (a German amount, 0 or more) into credit notes; a limit that
    // is no such amount is refused with a db::Error naming it.
    void PayOutCredits(const QString& limitText);

    // ---- pure rules ----
    // The match code after the derivation: `current` stays unless it is empty or a four-letter
    // code equal (ignoring case) to the name part.
    static QString MatchCode(const QString& current, const QString& firmaOrName, const QString& ort);
    // "Amex", "VISA", "Euro-/Mastercard" or "Nicht bekannt"; empty for an empty number.
    static QString CardType(const QString& number);
    // All but the last four digits as '*'.
    static QString MaskCardNumber(const QString& number);
    // The complaint about a typed card month (empty: accepted); *clear: the field is emptied.
    static QString CardMonthError(const QString& text, bool* clear = nullptr);
    static QString CardYearError(const QString& text, bool* clear = nullptr);
    // First name and surname of a COCO contact from the address's name.
    static QPair<QString, QString> SplitName(const QString& name);
    // The clerk's names of STATUS 0..3.
    static const QStringList& StatusTexts();

Q_SIGNALS:
    void countChanged(int count);

private:
    void NewRecord(db::DataSet& ds);
    void BeforePost(db::DataSet& ds);
    void InstallFieldRules(db::DataSet& ds);
    void InstallCompanionRules();
    db::Field* F(const QString& name) const;

    QPointer<db::Database> m_database;
    bool m_dataOpened = false;
    bool m_fieldRulesInstalled = false;
    bool m_blzBusy = false;
    int m_savedAdressNr = 0;
};
