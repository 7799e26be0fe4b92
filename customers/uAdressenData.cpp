/*
 * Keeps an address record, its index list and its detail tables in step, and fills, checks or
 * refuses values while the record is edited. The index query is the master of the address table,
 * which in turn is the master of the handle and newsletter tables, so a move in the list carries
 * down through both links by ADRESSNR. The constructor creates and wires everything without
 * opening it; SetDatabase has to run before OpenData, which opens the tables on the database
 * stored there. Change handlers on the fields derive further fields, and the record events handle
 * defaults and the checks before saving. Refusals on kind and deletion are returned as texts,
 * where empty means no objection, so the caller has to ask for them and act on them.
 */
#include "customers/uAdressenData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uSearchConditions.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QDate>

#include <tuple>

namespace {
// Ordered by the name's collation rather than the column: the same order, but Firebird then sorts
// the rows a search found instead of walking the name index over the whole table.
const QString kIndexSql =
    QStringLiteral("select DISPLAYNAME, ADRESSNR from ADRESSEN order by Displayname collate DE_DE");

QString S(const char* utf8) {
    // German texts with umlauts need decoding as UTF-8; the QLatin1String used for plain column
    // names would garble them.
    return QString::fromUtf8(utf8);
}

// The first up to four characters with every non-ASCII-letter among them dropped.
QString LetterPart(const QString& text) {
    QString t = text;
    // Runs from the back so that a removal does not shift characters still to be checked. Text
    // behind the fourth character stays attached, which is why MatchCode cuts with left(4): "A&B
    // Cargo" loses the blank and the "&", becomes "ABCargo" and yields "ABCa".
    for (int i = qMin(4, int(t.size())) - 1; i >= 0; --i) {
        const QChar c = t.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter) t.remove(i, 1);
    }
    return t;
}

// A value worth copying into another column: not empty, and storable (a copy the database
// refuses would stay behind after the clerk corrected the original).
bool copyable(const QString& value) {
    return !value.isEmpty() && db::storableText(value);
}

// The global data module's procedure, or one of the module's own where there is none (or it
// works on another database).
db::StoredProc* CreditProc(TdmAdressen& dm, db::StoredProc* global, const char* name) {
    // A global procedure bound to another database would pay out there, so it is taken only when
    // its database is the module's own.
    if (global && global->database() == dm.Database()) return global;
    auto* own = dm.findChild<db::StoredProc*>(QLatin1String(name));
    // The module's own procedure is found again by its object name, so repeated pay-outs reuse one
    // child instead of adding another each time.
    if (!own) {
        own = new db::StoredProc(&dm);
        own->setObjectName(QLatin1String(name));
        own->setStoredProcName(QLatin1String(name));
    }
    // Set on every call, since the procedure may have been created while the module was on a
    // different database.
    own->setDatabase(dm.Database());
    return own;
}
} // namespace

// ---- pure rules --------------------------------------------------------------------------------

QString TdmAdressen::MatchCode(const QString& current, const QString& firmaOrName, const QString& ort) {
    const QString name = LetterPart(firmaOrName);
    const QString town = LetterPart(ort);
    // A code is rebuilt only while it is empty or consists of just the four name letters, that is,
    // while the town was still missing. With "Dr. Hein" and "Köln" the parts are "DrHe" and "Kln":
    // "DRHE" becomes "DRHEKLN", and from then on the seven characters are returned unchanged, as
    // is any code the clerk typed himself that does not match the name part.
    const bool rebuild =
        current.isEmpty() || (current.size() == 4 && current.compare(name.left(4), Qt::CaseInsensitive) == 0);
    if (!rebuild) return current;
    return (name.left(4) + town.left(4)).toUpper();
}

QString TdmAdressen::CardType(const QString& number) {
    // An empty number gives an empty text, so "Nicht bekannt" appears only for a number that is
    // there but starts with another character. Just the first character is looked at; length and
    // check digit play no part.
    if (number.isEmpty()) return {};
    switch (number.at(0).unicode()) {
    case '3':
        return QStringLiteral("Amex");
    case '4':
        return QStringLiteral("VISA");
    case '5':
        return QStringLiteral("Euro-/Mastercard");
    default:
        return QStringLiteral("Nicht bekannt");
    }
}

QString TdmAdressen::MaskCardNumber(const QString& number) {
    // The length is preserved: 16 characters become twelve asterisks and the last four. A text of
    // up to four characters is returned as it is, which also keeps the repeat count below from
    // going negative.
    if (number.size() <= 4) return number;
    return QString(number.size() - 4, QLatin1Char('*')) + number.right(4);
}

QString TdmAdressen::CardMonthError(const QString& text, bool* clear) {
    // The flag is reset first, so a caller may reuse its variable; it turns true only for text
    // that is too long and not for the other errors. A null pointer is allowed when the caller
    // does not need it.
    if (clear) *clear = false;
    if (text.size() > 2) {
        if (clear) *clear = true;
        return S("Die Angabe für \"Kreditkarte gültig bis\" darf nur 2 stellig sein!");
    }
    if (text.isEmpty()) return {};
    bool ok = false;
    const int m = text.toInt(&ok);
    if (!ok) return S("'%1' ist kein gültiger Integerwert").arg(text);
    // A single digit outside the range passes because it may be the start of a longer entry: "0"
    // is accepted on the way to "07", whereas "00" and "13" are refused.
    if ((m < 1 || m > 12) && text.size() > 1) return S("Wert muss im Bereich 1..12 liegen!");
    return {};
}

QString TdmAdressen::CardYearError(const QString& text, bool* clear) {
    if (clear) *clear = false;
    if (text.size() > 2) {
        if (clear) *clear = true;
        return S("Die Angabe für \"Kreditkarte gültig bis\" darf nur 2 stellig sein!");
    }
    bool ok = false;
    // Unlike the month there is no range check; an integer of up to two characters passes, and an
    // empty text counts as no error.
    if (!text.isEmpty()) text.toInt(&ok);
    if (!text.isEmpty() && !ok) return S("'%1' ist kein gültiger Integerwert").arg(text);
    return {};
}

QPair<QString, QString> TdmAdressen::SplitName(const QString& name) {
    // Splits at the first blank only: "Anna Maria Berg" gives "Anna" and "Maria Berg". A name
    // without a blank goes entirely into the second part, the surname for FillCOCO.
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0) return {QString(), name};
    return {name.left(blank), name.mid(blank + 1)};
}

QPair<QString, QString> TdmAdressen::SplitCardExpiry(const QString& value) {
    // The counterpart of SetCardExpiry: "07-27" gives "07" and "27". Without a dash the whole
    // value counts as the month and the year is empty.
    const int dash = value.indexOf(QLatin1Char('-'));
    if (dash < 0) return {value, QString()};
    return {value.left(dash), value.mid(dash + 1)};
}

const QStringList& TdmAdressen::StatusTexts() {
    static const QStringList texts = {S("Interessent"), S("Neukunde"), S("Kunde"), S("Ex-Kunde")};
    return texts;
}

// ---- construction ------------------------------------------------------------------------------

TdmAdressen::TdmAdressen(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("dmAdressen"));
    // The index list lives in the main transaction, as every table here.
    ibqryIndey = new db::Query(this);
    ibqryIndey->setObjectName(QStringLiteral("ibqryIndey"));
    ibqryIndey->setSql(kIndexSql);
    dsIndex = new dbctrls::DataSource(this, ibqryIndey);

    IBAdressenTable = new db::Table(this);
    IBAdressenTable->setObjectName(QStringLiteral("IBAdressenTable"));
    IBAdressenTable->setTableName(QStringLiteral("ADRESSEN"));
    // The address table follows the current index row, so the index statement must keep ADRESSNR
    // among its columns; ReopenIndexOn looks for an address by the same column.
    IBAdressenTable->setMasterSource(ibqryIndey, QStringLiteral("ADRESSNR"), QStringLiteral("ADRESSNR"));
    AdressenDataSource = new dbctrls::DataSource(this, IBAdressenTable);

    // The source is handed back through a reference to the member, so one call sets both the table
    // and its data source.
    auto lookupTable = [this](const char* table, const char* order, dbctrls::DataSource*& src) {
        auto* t = new db::Table(this);
        t->setTableName(QLatin1String(table));
        t->setIndexFieldNames(QLatin1String(order));
        src = new dbctrls::DataSource(this, t);
        return t;
    };
    IBZahlungsartenTable = lookupTable("ZAHLUNGSARTEN", "ZAHLUNGSART", dsZahlungsarten);
    IBWaehrungenTable = lookupTable("WAEHRUNGEN", "KUERZEL", dsWaehrungen);
    IBBranchenTable = lookupTable("BRANCHEN", "BRANCHE", dsBranchen);
    IBBenutzerTable = lookupTable("PROGRAMMBENUTZER", "BENUTZER", dsBenutzer);
    // A second cursor on ADRESSEN, so that moving in the reseller list does not move the address
    // shown or edited.
    IBResellerTable = lookupTable("ADRESSEN", "DISPLAYNAME", dsReseller);
    IBResellerTable->setFilter(QStringLiteral("Reseller='j'"));
    ibqryMahnarten = new db::Query(this);
    ibqryMahnarten->setSql(QStringLiteral("select BESCHREIBUNG, MAHNARTEN_ID from MAHNARTEN"));
    dsMahnarten = new dbctrls::DataSource(this, ibqryMahnarten);
    ibqryUrsprung = new db::Query(this);
    ibqryUrsprung->setObjectName(QStringLiteral("ibqryUrsprung"));
    ibqryUrsprung->setSql(QStringLiteral("select BESCHREIBUNG from ADRESSENURSPRUNG"));
    // Card number and registry passwords are stored encrypted.
    DeclareSecretField(*IBAdressenTable, QStringLiteral("KREDITKARTENNR"));

    // IBAdressenTable must already exist here, as it becomes the master. The detail tables then
    // hold just the rows carrying the ADRESSNR of the current address.
    auto detail = [this](const char* table, const char* name, dbctrls::DataSource*& src) {
        auto* t = new db::Table(this);
        t->setObjectName(QLatin1String(name));
        t->setTableName(QLatin1String(table));
        t->setMasterSource(IBAdressenTable, QStringLiteral("ADRESSNR"), QStringLiteral("ADRESSNR"));
        src = new dbctrls::DataSource(this, t);
        return t;
    };
    IBRIPETable = detail("RIPEDATEN", "IBRIPETable", dsRIPE);
    IBDenicHandleTable = detail("DENICHDLDATEN", "IBDenicHandleTable", dsDenicHandle);
    IBDenicHandleTable->setIndexFieldNames(QStringLiteral("DENIC_HANDLE"));
    IBCOCOTable = detail("COCODATEN", "IBCOCOTable", dsCOCO);
    DeclareSecretField(*IBRIPETable, QStringLiteral("PASSWORT"));
    DeclareSecretField(*IBDenicHandleTable, QStringLiteral("PASSWORT"));
    // Descriptions of the assigned categories come from the unfiltered list.
    IBNLKatAlleTable = new db::Table(this);
    IBNLKatAlleTable->setObjectName(QStringLiteral("IBNLKatAlleTable"));
    IBNLKatAlleTable->setTableName(QStringLiteral("NEWSLETTERKATHEGORIEN"));
    IBZugeordneteNLKatsTable =
        detail("NEWSLETTERKATZUORDNUNGEN", "IBZugeordneteNLKatsTable", dsZugeordneteNLKats);
    IBZugeordneteNLKatsTable->addLookupField(
        QStringLiteral("Beschreibung"), db::FieldType::String, 60, IBNLKatAlleTable,
        QStringLiteral("NEWSLETTERKATID"), QStringLiteral("NEWSLETTERKATID"), QStringLiteral("BESCHREIBUNG"));
    // The list to choose from, which FilterNewsletterCategories narrows to categories not yet
    // assigned. An assigned category is therefore missing here, and a lookup through this table
    // would find no description for it.
    IBNewsletterKatTable = lookupTable("NEWSLETTERKATHEGORIEN", "BESCHREIBUNG", NewsletterKatDataSource);
    IBNewsletterKatTable->setObjectName(QStringLiteral("IBNewsletterKatTable"));

    IBAdressenTable->onNewRecord.add([this](db::DataSet& ds) { NewRecord(ds); });
    IBAdressenTable->beforePost.add([this](db::DataSet& ds) { BeforePost(ds); });
    IBAdressenTable->afterOpen.add([this](db::DataSet& ds) {
        // Fields are kept over a reopen: their rules are installed once.
        if (!m_fieldRulesInstalled) InstallFieldRules(ds);
        m_fieldRulesInstalled = true;
    });
    // Only a duplicate key is turned into a message and an abort; for other errors the action
    // stays untouched. Either code is enough to recognize the duplicate.
    IBAdressenTable->onPostError.add([](db::DataSet&, const db::Error& e, db::DataAction& action) {
        if (e.sqlCode() == -803 || e.hasGds(db::gds::unique_key_violation)) {
            vcl::MessageDlg(S("Der Matchcode muß eindeutig sein"), vcl::MsgDlgType::Error, vcl::mbOK);
            action = db::DataAction::Abort;
        }
    });
    // Hooks handlers onto the three handle tables and the address table, so it has to come after
    // all of them are created.
    InstallCompanionRules();
    // Each opening of the list, after a search too, counts again and thereby announces the number
    // through countChanged.
    ibqryIndey->afterOpen.add([this](db::DataSet&) { CountAddresses(); });
}

TdmAdressen::~TdmAdressen() = default;

db::Field* TdmAdressen::F(const QString& name) const {
    return IBAdressenTable->findField(name);
}

void TdmAdressen::SetDatabase(db::Database* database) {
    m_database = database;
    // Assigns the database without opening anything. The direct SQL of this class uses m_database
    // as well, so new records, searches and the bank lookup depend on this call too.
    for (db::DataSet* ds : db::DataSet::dataSets(this))
        ds->setDatabase(database);
}

void TdmAdressen::OpenData(bool openIndex) {
    for (db::DataSet* q :
         {static_cast<db::DataSet*>(ibqryMahnarten), static_cast<db::DataSet*>(ibqryUrsprung)})
        if (!q->active()) q->open();
    // The tables of the main transaction, read-only where the user may not write.
    for (db::DataSet* ds : db::DataSet::dataSets(this)) {
        auto* t = qobject_cast<db::Table*>(ds);
        // Queries are skipped: they have no table name whose write permission could be asked.
        if (!t) continue;
        t->close();
        t->setDatabase(m_database);
        t->setTransaction(nullptr);
        // Set between close and open, so a repeated call takes over a changed permission. The
        // handle rules later test canModify before they edit or append.
        t->setReadOnly(IsTableReadOnly(t->tableName()));
        t->open();
    }
    m_dataOpened = true;
    // With openIndex false the list is not opened here, which lets the caller set a condition
    // before the first fetch.
    if (openIndex && !ibqryIndey->active()) ibqryIndey->open();
}

// ---- the index list ----------------------------------------------------------------------------

QString TdmAdressen::SearchCondition(const TAdressSuche& search, QMap<QString, QVariant>& params) {
    // Each filled search field adds one condition and an empty one adds none; all must hold
    // together. If every field is empty the result is an empty text and params gains nothing.
    QStringList parts;
    // Stores the value in params and returns the text that stands for it in the SQL, so what the
    // clerk typed does not become part of the statement.
    auto param = [&](const QVariant& v) { return AddSearchParam(params, v); };
    // Starting-with conditions, in forms their indexes serve: the kind numbers and the clerk as
    // number ranges, the texts as they are or upper-cased.
    const QList<QPair<QString, QString>> numbers = {
        {search.kundenNr, QStringLiteral("KUNDENNR")},
        {search.resellerNr, QStringLiteral("RESELLERNR")},
        {search.lieferantenNr, QStringLiteral("LIEFERANTENNR")},
        {search.sachbearbeiter, QStringLiteral("SACHBEARBEITER")}};
    const QList<QPair<QString, QString>> texts = {{search.matchcode, QStringLiteral("MATCHCODE")},
                                                  {search.plz, QStringLiteral("PLZ")},
                                                  {search.ort, QStringLiteral("ORT")}};
    // Of all the search fields, only these three texts take the case setting into account.
    for (const auto& [text, column] : texts)
        if (!text.isEmpty()) parts << TextPrefixCondition(column, text, search.caseSensitive, params);
    for (const auto& [text, column] : numbers)
        if (!text.isEmpty()) parts << NumericPrefixCondition(column, text, params);
    // Finds the text anywhere in the column. Both sides are upper-cased, so the case setting has
    // no effect here: "meier" also finds "Obermeier".
    auto contains = [&](const QString& text, const char* column) {
        if (text.isEmpty()) return;
        parts << QStringLiteral("(UPPER(%1) CONTAINING %2)")
                     .arg(QLatin1String(column), param(UpperCaseForSearch(text)));
    };
    contains(search.name, "NAME");
    contains(search.firma, "FIRMA");
    contains(search.telefon, "TELEFON1");
    // EXISTS keeps an address to one row in the list even if several of its handles match; a join
    // would show it once per handle.
    auto handle = [&](const QString& text, const char* table, const char* column) {
        if (text.isEmpty()) return;
        parts << QStringLiteral("(EXISTS (SELECT 1 FROM %1 H WHERE H.ADRESSNR = ADRESSEN.ADRESSNR AND "
                                "UPPER(H.%2) STARTING WITH %3))")
                     .arg(QLatin1String(table), QLatin1String(column), param(UpperCaseForSearch(text)));
    };
    handle(search.ripe, "RIPEDATEN", "RIPE_HANDLE");
    handle(search.coco, "COCODATEN", "COCO_HANDLE");
    contains(search.email, "EMAIL");
    return parts.join(QStringLiteral(" and "));
}

QHash<QString, int> TdmAdressen::SearchTextLengths() const {
    QHash<QString, int> lengths;
    if (!m_database) return lengths;
    db::Sql q(m_database);
    // System names are padded with blanks, hence the trim; the keys read like "ADRESSEN.NAME".
    // Lengths are in characters, not bytes, and columns without one, such as numbers, are absent
    // from the result.
    q.setSql(QStringLiteral(
        "select trim(RF.RDB$RELATION_NAME) || '.' || trim(RF.RDB$FIELD_NAME), F.RDB$CHARACTER_LENGTH "
        "from RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "where RF.RDB$RELATION_NAME in ('ADRESSEN', 'RIPEDATEN', 'COCODATEN') "
        "and F.RDB$CHARACTER_LENGTH is not null"));
    q.execute();
    while (q.next())
        lengths.insert(q.value(0).toString(), q.value(1).toInt());
    return lengths;
}

void TdmAdressen::SetIndexCondition(const QString& condition, const QMap<QString, QVariant>& params) {
    // Starts from the plain statement each time, so a new condition replaces the previous one
    // instead of being added to it.
    QStringList lines{kIndexSql};
    SetWhereClause(lines, condition);
    ibqryIndey->close();
    // The parameters belong to the new statement and are therefore set after it. The query stays
    // closed; opening it is up to the caller.
    ibqryIndey->setSql(lines.join(QLatin1Char('\n')));
    for (auto it = params.begin(); it != params.end(); ++it)
        ibqryIndey->setParam(it.key(), it.value());
}

void TdmAdressen::ReopenIndexOn(int adressNr) {
    // Closed before the database check, so without a database the list ends up closed rather than
    // showing old rows. Statement and parameters are kept, so the last condition still applies.
    ibqryIndey->close();
    if (!m_database) return;
    ibqryIndey->open();
    // An address that does not meet the current condition is not in the list and cannot be found;
    // the result of locate is deliberately not needed. With 0 no address is looked for.
    if (adressNr != 0) ibqryIndey->locate(QStringLiteral("ADRESSNR"), adressNr);
}

int TdmAdressen::CountAddresses() {
    if (!m_database) return 0;
    // Counts the whole table, whatever the current search condition is. It runs in the default
    // transaction and so includes addresses inserted there but not yet committed. Without a
    // database it returns 0 and sends no signal.
    const int count = db::Sql::scalar(m_database, m_database->defaultTransaction(),
                                      QStringLiteral("Select Count(AdressNr) from Adressen"))
                          .toInt();
    Q_EMIT countChanged(count);
    return count;
}

// ---- field rules -------------------------------------------------------------------------------

void TdmAdressen::InstallFieldRules(db::DataSet& ds) {
    if (auto* f = ds.findField(QStringLiteral("EMAIL")))
        f->onChange.add([this](db::Field& e) {
            db::Field* beleg = F(QStringLiteral("BELEG_EMAILADRESSE"));
            // Copies only into an empty field, so a separate address for documents is preserved.
            // Once filled it does not follow later changes of EMAIL.
            if (beleg && beleg->asString().isEmpty() && copyable(e.asString())) beleg->setValue(e.value());
        });
    if (auto* f = ds.findField(QStringLiteral("RESELLERPREISE")))
        f->onChange.add([this](db::Field& e) {
            // Works in one direction: reseller prices switch the discounts off, but taking them
            // back does not switch the discounts on again.
            if (e.asString() == QLatin1String("j"))
                F(QStringLiteral("HAT_RABATTE"))->setValue(QStringLiteral("n"));
        });
    if (auto* f = ds.findField(QStringLiteral("RESELLER")))
        f->onChange.add([this](db::Field& e) {
            // A reseller is made a customer as well; clearing the reseller flag leaves KUNDE as it
            // is. The category list depends on the flag and is therefore filtered again in both
            // cases.
            if (e.asString() == QLatin1String("j")) F(QStringLiteral("KUNDE"))->setValue(QStringLiteral("j"));
            FilterNewsletterCategories();
        });
    // The name (and, as the form always did, the second name server) fills empty holders.
    for (const char* c : {"NAME", "NAMESERVER2"})
        if (auto* f = ds.findField(QLatin1String(c)))
            f->onChange.add([this](db::Field&) {
                // Reads NAME whichever of the two fields changed. When NewRecord presets the
                // second name server NAME is normally still empty, and copyable then keeps the
                // holders from being set.
                const QString name = F(QStringLiteral("NAME"))->asString();
                for (const char* h : {"BANKDATEN_INHABER", "KREDITKARTENINHABER"})
                    if (db::Field* holder = F(QLatin1String(h));
                        holder && holder->asString().isEmpty() && copyable(name))
                        holder->setValue(name);
                DeriveMatchCode();
            });
    for (const char* c : {"FIRMA", "FIRMA2", "ORT", "NAMESERVER1"})
        if (auto* f = ds.findField(QLatin1String(c)))
            f->onChange.add([this](db::Field&) { DeriveMatchCode(); });
    if (auto* f = ds.findField(QStringLiteral("BANKDATEN_BLZ")))
        f->onChange.add([this](db::Field& e) {
            if (m_blzBusy || e.isNull()) return; // the clearing below re-enters
            bool ok = false;
            // The number is only a test; the lookup below uses the trimmed text. "abc" or "100 500
            // 00" with blanks inside fails the test and the field is emptied.
            e.asString().trimmed().toLongLong(&ok);
            if (!ok) {
                m_blzBusy = true;
                e.clear();
                m_blzBusy = false;
                return;
            }
            // A known bank code brings its bank's name.
            const QVariant bank =
                db::Sql::scalar(m_database, m_database->defaultTransaction(),
                                QStringLiteral("SELECT BANKNAME FROM BLZDATEN WHERE BLZ = :BLZ"),
                                {{QStringLiteral("BLZ"), e.asString().trimmed()}});
            // An unknown bank code leaves the present bank name alone, so a name typed by hand
            // survives.
            if (!bank.isNull() && IBAdressenTable->isEditing())
                F(QStringLiteral("BANKDATEN_BANKNAME"))->setValue(bank);
        });
    // The full card number only while the clerk edits it.
    if (auto* f = ds.findField(QStringLiteral("KREDITKARTENNR")))
        f->onGetText = [this](const db::Field& fld) {
            // a locked secret shows as such
            return IBAdressenTable->isEditing() || fld.readOnly() ? fld.asString()
                                                                  : MaskCardNumber(fld.asString());
        };
}

void TdmAdressen::DeriveMatchCode() {
    // The change handlers can also fire outside editing, when the record must not be written to.
    if (!IBAdressenTable->isEditing()) return;
    db::Field* mc = F(QStringLiteral("MATCHCODE"));
    const QString firma = F(QStringLiteral("FIRMA"))->asString();
    // The company comes first and the person's name counts only when there is none. Entering the
    // company "Muster GmbH" gives "MUST", and the town "Berlin" then completes it to "MUSTBERL".
    const QString name = firma.isEmpty() ? F(QStringLiteral("NAME"))->asString() : firma;
    const QString code = MatchCode(mc->asString(), name, F(QStringLiteral("ORT"))->asString());
    if (code != mc->asString()) mc->setValue(code.isEmpty() ? QVariant() : QVariant(code));
}

void TdmAdressen::SetCardExpiry(const QString& month, const QString& year) {
    if (!IBAdressenTable->isEditing()) return;
    const QString value = month + QLatin1Char('-') + year;
    // Compared first so that an unchanged date does not count as a change to the record. Nothing
    // is checked here; month and year are joined as given, and two empty parts yield "-".
    if (F(QStringLiteral("KREDITKARTENGUELTIGBIS"))->asString() != value)
        F(QStringLiteral("KREDITKARTENGUELTIGBIS"))->setValue(value);
}

// ---- record events -----------------------------------------------------------------------------

void TdmAdressen::NewRecord(db::DataSet& ds) {
    // Values set here run the same change rules as typed ones, so the order of the assignments
    // matters to the fields derived from them.
    auto set = [&ds](const char* c, const QVariant& v) { ds.fieldByName(QLatin1String(c))->setValue(v); };
    // KUNDE, LIEFERANT and RESELLER all start as "n", so KindRefusal objects until the clerk picks
    // one. MAHNEN below starts as "j" without a MAHNART being set here, which makes BeforePost
    // insist on one.
    for (const char* c :
         {"KUNDE", "LIEFERANT", "RESELLER", "PARTNERNR_AKTIV", "LIEFERSPERRE", "RESELLERPREISE", "OHNEMWST",
          "NICHT_INTERVALLABRECHNEN", "PORTO_NICHTBERECHNEN", "POSTANSCHRIFT_FALSCH"})
        set(c, QStringLiteral("n"));
    set("MAHNEN", QStringLiteral("j"));
    set("HAT_RABATTE", QStringLiteral("j"));
    set("LANDESKENNZAHL", QStringLiteral("D"));
    set("ANREDE", QStringLiteral("Firma"));
    set("ERSTKONTAKT", QDate::currentDate());
    set("FREIERSUPPORTBIS", QDate::currentDate());
    set("KREDITKARTENGUELTIGBIS", QStringLiteral("01-00"));

    // Target column <- DEFAULTSETTINGS column.
    static const QList<QPair<const char*, const char*>> fromSettings = {
        {"RECHNUNGPERMAIL", "DEFAULTBELEGPERMAIL"},
        {"RECHNUNGPERDRUCK", "DEFAULTBELEGPERDRUCK"},
        {"KREDITLIMIT", "DEFAULTKREDITLIMIT"},
        {"ABRECHNUNGSTAG", "ABRECHNUNGSTAG"},
        {"ZAHLUNGSART", "DEFAULTZAHLUNGSART"},
        {"WAEHRUNG_VK", "DEFAULTWAEHRUNG"},
        {"BRUTTOBELEGE", "BRUTTOBELEGE"},
        {"COHO1", "DEFAULTCOHOSERVER1"},
        {"COHO2", "DEFAULTCOHOSERVER2"},
        {"COHO3", "DEFAULTCOHOSERVER3"},
        {"COHO4", "DEFAULTCOHOSERVER4"},
        {"NAMESERVER1", "DEFAULTNAMESERVER1"},
        {"NAMESERVER2", "DEFAULTNAMESERVER2"},
        {"NAMESERVER3", "DEFAULTNAMESERVER3"},
        {"REPORT_ANGEBOT", "ANGEBOTFORMULAR"},
        {"REPORT_RECHNUNG", "REPORT_RECHNUNG"},
        {"REPORT_AUFTRAGSBESTAETIGUNG", "AUFTRAGSBESTATIGUNGFORMULAR"},
        {"REPORT_KONTOAUSZUG", "KONTOAUSZUGSFORMULAR"},
        {"REPORT_GUTSCHRIFT", "GUTSCHRIFTFORMULAR"},
        {"KOPIEZAHL_ANGEBOT", "KOPIEZAHL_ANGEBOT"},
        {"KOPIEZAHL_RECHNUNG", "KOPIEZAHL_RECHNUNG"},
        {"KOPIEZAHL_AUFTRAGSBESTAETIGUNG", "KOPIEZAHL_AUFTRAGSBESTAETIGUNG"},
        {"KOPIEZAHL_KONTOAUSZUG", "KOPIEZAHL_KONTOAUSZUG"},
        {"KOPIEZAHL_GUTSCHRIFT", "KOPIEZAHL_GUTSCHRIFT"},
        {"REPORT_ANGEBOT_MAIL", "REPORT_ANGEBOT_MAIL"},
        {"REPORT_RECHNUNG_MAIL", "REPORT_RECHNUNG_MAIL"},
        {"REPORT_AUFTRAGSBEST_MAIL", "REPORT_AUFTRAGSBEST_MAIL"},
        {"REPORT_KONTOAUSZUG_MAIL", "REPORT_KONTOAUSZUG_MAIL"},
        {"REPORT_GUTSCHRIFT_MAIL", "REPORT_GUTSCHRIFT_MAIL"},
    };
    // The select list is built in the order of the pairs, so result column i belongs to the target
    // of pair i: column 2, DEFAULTKREDITLIMIT, goes to KREDITLIMIT. A further default needs just
    // one more pair.
    QStringList cols;
    for (const auto& p : fromSettings)
        cols << QLatin1String(p.second);
    db::Sql q(m_database, m_database->defaultTransaction());
    q.setSql(QStringLiteral("SELECT FIRST 1 %1 FROM DEFAULTSETTINGS").arg(cols.join(QStringLiteral(", "))));
    q.execute();
    // Without a settings row these columns keep what they have, but the address number below is
    // still drawn. It must be set before the categories, because AssignCategory does nothing
    // without it.
    if (q.next())
        for (int i = 0; i < fromSettings.size(); ++i)
            set(fromSettings[i].first, q.value(i));
    set("ADRESSNR", GenId(*m_database, QStringLiteral("G_ADRESSNR"), 1));

    // Last, every preset category, walked from the end of the list to its start.
    QList<int> preset;
    db::Sql cats(m_database, m_database->defaultTransaction());
    cats.setSql(QStringLiteral("SELECT NEWSLETTERKATID FROM NEWSLETTERKATHEGORIEN WHERE VORGEBEN = 'j' "
                               "ORDER BY BESCHREIBUNG DESC, NEWSLETTERKATID DESC"));
    cats.execute();
    // All ids are read before the first one is assigned, so no row is written while this cursor is
    // still being read.
    while (cats.next())
        preset << cats.value(0).toInt();
    for (int id : preset)
        AssignCategory(id);
    // Filtered once after the loop, so the categories just assigned disappear from the list to
    // choose from.
    if (!preset.isEmpty()) FilterNewsletterCategories();
}

void TdmAdressen::BeforePost(db::DataSet& ds) {
    auto f = [&ds](const char* c) { return ds.fieldByName(QLatin1String(c)); };
    // Checked before anything is changed, so a refused save leaves the record as the clerk entered
    // it. The clerk has already seen the reason when the exception stops the post.
    if (f("MAHNEN")->asString() == QLatin1String("j") && f("MAHNART")->isNull()) {
        vcl::MessageDlg(S("Bei Kunden die gemahnt werden sollen, müssen Sie eine Mahnart hinterlegen!"),
                        vcl::MsgDlgType::Error, vcl::mbOK);
        throw db::Abort();
    }
    // Catches a code that is still empty or has only its name letters at the moment of saving.
    DeriveMatchCode();
    // The customer number (with the postcode when the settings ask for it) comes from the
    // insert trigger, so imports and other writers get the same rule.
    m_savedAdressNr = f("ADRESSNR")->asInteger();
    // Only missing values become 0; counts already entered stay.
    for (const char* c : {"FREIDOMAINS_VHOST", "FREIDOMAINS_SERVER", "FREIDOMAINS_GENUTZT"})
        if (f(c)->isNull()) f(c)->setValue(0);
}

QString TdmAdressen::KindRefusal() const {
    // BeforePost does not ask this question, so whoever saves must call it first and show the
    // text. Outside editing there is nothing to object to.
    if (!IBAdressenTable->isEditing()) return {};
    auto flag = [this](const char* n) { return F(QLatin1String(n))->asString() == QLatin1String("j"); };
    if (flag("KUNDE") || flag("LIEFERANT") || flag("RESELLER")) return {};
    return QStringLiteral("Es muss mindestens eins der Felder Kunden-Nr., Lieferanten-Nr. oder Reseller-Nr. "
                          "angeklickt sein");
}

// ---- deleting ----------------------------------------------------------------------------------

QString TdmAdressen::DeleteRefusal() const {
    if (!IBAdressenTable->active() || IBAdressenTable->isEmpty()) return {};
    // Any turnover other than zero blocks the deletion, a negative one too. It is tested first
    // because it needs no query.
    if (F(QStringLiteral("GESAMTUMSATZ"))->asFloat() != 0)
        return QStringLiteral(
            "Kunde ist bereits bebucht(Gesamtumsatz > 0) und kann nicht mehr gelöscht werden!");
    db::Field* nr = F(QStringLiteral("KUNDENNR"));
    // The tables below refer to an address by its customer number; a supplier or reseller without
    // one has nothing to look for there.
    if (nr->isNull()) return {};
    // What still names the customer number, and how it is called for the clerk.
    static const QList<std::tuple<const char*, const char*, const char*>> refs = {
        {"BELEGE", "KUNDENNR", "Belege"},
        {"OFFENEPOSTEN", "KUNDENNR", "offene Posten"},
        {"SERVER", "KUNDE", "Server"},
        {"VIRTUELLEHOSTS", "KUNDE", "virtuelle Hosts"},
        {"DOMAINDATEN", "KUNDENNR", "Domains"},
        {"DIENSTLEISTUNGSDATEN", "KUNDE", "Dienstleistungen"},
        {"CLASSC_DATEN", "KUNDE", "Class-C-Netze"},
        {"DIALIN_ACCOUNTS", "KUNDENNR", "Einwahl-Accounts"},
    };
    QStringList found;
    // All tables are checked instead of stopping at the first hit, so the clerk gets the whole
    // list at once, for example "Belege, Domains". Each query asks for a single row, which is
    // enough to know that something exists. Table and column come from the fixed list above, and
    // only the number is a parameter.
    for (const auto& [table, column, caption] : refs) {
        const QVariant hit = db::Sql::scalar(m_database, m_database->defaultTransaction(),
                                             QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2 = :NR")
                                                 .arg(QLatin1String(table), QLatin1String(column)),
                                             {{QStringLiteral("NR"), nr->value()}});
        if (!hit.isNull()) found << QString::fromUtf8(caption);
    }
    if (found.isEmpty()) return {};
    return S("Die Adresse kann nicht gelöscht werden: Für die Kunden-Nr. %1 gibt es noch %2.")
        .arg(nr->asString(), found.join(QStringLiteral(", ")));
}

// ---- registry handles --------------------------------------------------------------------------

void TdmAdressen::InstallCompanionRules() {
    const QList<db::Table*> handles = {IBRIPETable, IBDenicHandleTable, IBCOCOTable};
    for (db::Table* t : handles) {
        t->onNewRecord.add([this, t](db::DataSet& ds) {
            // Takes the number of the current address, so a new handle row belongs to it from the
            // start.
            if (db::Field* nr = F(QStringLiteral("ADRESSNR")))
                ds.fieldByName(QStringLiteral("ADRESSNR"))->setValue(nr->value());
            if (t == IBCOCOTable) ds.fieldByName(QStringLiteral("INDIVIDUAL"))->setValue(QStringLiteral("n"));
        });
        // A row scrolled to while the address is edited is edited with it.
        t->afterScroll.add([this](db::DataSet& ds) {
            // Without an address number the row could not be tied to its address, so it is not put
            // into edit mode. The test of the row's own state leaves one alone that is already
            // being edited or inserted.
            db::Field* nr = F(QStringLiteral("ADRESSNR"));
            if (IBAdressenTable->isEditing() && !ds.isEditing() && !ds.isEmpty() && nr &&
                nr->asInteger() != 0)
                ds.edit();
        });
        // A row that reached the database before its address had a number gets it now.
        t->onPostError.add([this](db::DataSet& ds, const db::Error&, db::DataAction& action) {
            db::Field* own = ds.fieldByName(QStringLiteral("ADRESSNR"));
            db::Field* nr = F(QStringLiteral("ADRESSNR"));
            // Retries only while the row has no number and the address has one. After the
            // assignment the number is no longer 0, so a second failure is not retried and no
            // endless loop arises.
            if (own->asInteger() == 0 && nr && nr->asInteger() != 0) {
                own->setValue(nr->value());
                action = db::DataAction::Retry;
            }
        });
    }
    // A new address brings an empty RIPE and COCO row (dropped again when left empty); the
    // handles are saved with their address and thrown away with it (the dataset layer's rule).
    for (db::Table* t : {IBRIPETable, IBCOCOTable})
        t->afterOpen.add([this](db::DataSet& ds) {
            // Restricted to a new address: browsing to an existing one without handles adds no
            // row. canModify keeps read-only tables out.
            if (IBAdressenTable->state() == db::DataSetState::Insert && ds.isEmpty() && ds.canModify())
                ds.append();
        });
    IBAdressenTable->afterEdit.add([this](db::DataSet&) {
        // Covers the rows current when editing starts; the scroll rule above takes care of rows
        // reached later. The DENIC table is handled by the scroll rule alone.
        for (db::Table* t : {IBRIPETable, IBCOCOTable})
            if (t->active() && !t->isEditing() && t->canModify()) t->edit();
    });
}

void TdmAdressen::FillCOCO() {
    // Both records must be in edit mode, since values are read from the address as it stands on
    // the screen and written to the COCO row at once.
    if (!IBAdressenTable->isEditing() || !IBCOCOTable->active() || !IBCOCOTable->isEditing()) return;
    const auto [first, last] = SplitName(F(QStringLiteral("NAME"))->asString());
    const QList<QPair<const char*, QString>> values = {
        {"VORNAME", first},
        {"NACHNAME", last},
        {"FIRMA", F(QStringLiteral("FIRMA"))->asString()},
        {"ANSCHRIFT1", F(QStringLiteral("STRASSE"))->asString()},
        {"LAND", F(QStringLiteral("LANDESKENNZAHL"))->asString()},
        {"PLZ", F(QStringLiteral("PLZ"))->asString()},
        {"ORT", F(QStringLiteral("ORT"))->asString()},
        {"EMAIL", F(QStringLiteral("EMAIL"))->asString()},
        {"TELEFON", F(QStringLiteral("TELEFON1"))->asString()},
        {"TELEFAX", F(QStringLiteral("TELEFON2"))->asString()},
    };
    for (const auto& [column, value] : values) {
        db::Field* f = IBCOCOTable->fieldByName(QLatin1String(column));
        // Only empty columns are filled, so entries made for the registry are preserved and a
        // repeated call does no harm. A one-word name leaves VORNAME empty, as SplitName returns
        // no first part for it.
        if (!f->asString().isEmpty() || !copyable(value)) continue;
        // Some COCO columns are narrower than the address's (PLZ 5 against 8).
        f->setValue(f->size() > 0 ? value.left(f->size()) : value);
    }
}

// ---- newsletter categories ---------------------------------------------------------------------

void TdmAdressen::FilterNewsletterCategories() {
    if (!IBAdressenTable->active()) return;
    db::Field* nr = F(QStringLiteral("ADRESSNR"));
    // Hides the categories the address already has. Without an address number -1 is used, which
    // keeps the statement valid and, with no assignments under that number, hides none.
    QString condition = QStringLiteral("NEWSLETTERKATID NOT IN (SELECT Z.NEWSLETTERKATID FROM "
                                       "NEWSLETTERKATZUORDNUNGEN Z WHERE Z.ADRESSNR = %1)")
                            .arg(nr && !nr->isNull() ? nr->asInteger() : -1);
    if (F(QStringLiteral("RESELLER"))->asString() != QLatin1String("j"))
        condition += QStringLiteral(" AND RESELLER = 'n'");
    // The text of the condition depends only on the address and its reseller flag. After a
    // category is assigned to address 12 it still reads "ADRESSNR = 12" although the result has
    // changed, so an open table has to be refreshed explicitly.
    if (IBNewsletterKatTable->filter() != condition)
        IBNewsletterKatTable->setFilter(condition);
    else if (IBNewsletterKatTable->active())
        IBNewsletterKatTable->refresh();
}

void TdmAdressen::AssignCategory(int categoryId) {
    db::Field* nr = F(QStringLiteral("ADRESSNR"));
    if (!nr || nr->isNull()) return;
    // An open table takes the row itself, so it appears in the list without reloading; otherwise
    // it is inserted directly. Neither way updates the list to choose from, so callers filter it
    // again afterwards.
    if (IBZugeordneteNLKatsTable->active()) {
        IBZugeordneteNLKatsTable->append();
        IBZugeordneteNLKatsTable->fieldByName(QStringLiteral("ADRESSNR"))->setValue(nr->value());
        IBZugeordneteNLKatsTable->fieldByName(QStringLiteral("NEWSLETTERKATID"))->setValue(categoryId);
        IBZugeordneteNLKatsTable->post();
    } else {
        db::Sql::exec(m_database, m_database->defaultTransaction(),
                      QStringLiteral(
                          "INSERT INTO NEWSLETTERKATZUORDNUNGEN (ADRESSNR, NEWSLETTERKATID) VALUES (:A, :K)"),
                      {{QStringLiteral("A"), nr->value()}, {QStringLiteral("K"), categoryId}});
    }
}

// ---- credit pay-out ----------------------------------------------------------------------------

namespace {
// A failing procedure raises its error before anything is committed.
void RunCreditProc(TdmAdressen& dm, db::StoredProc* sp, const QString& done) {
    sp->execProc();
    // The success message waits for the commit. Anything else pending in this transaction is
    // committed along with it.
    sp->transaction()->commit();
    vcl::ShowMessage(done);
    // Shows the clerk what the procedure changed in the current address. The module can also be
    // used for a pay-out without open tables, and there is nothing to refresh then.
    if (dm.DataOpened() && dm.IBAdressenTable->active()) dm.IBAdressenTable->refresh();
}
} // namespace

void TdmAdressen::PayOutCredit() {
    db::StoredProc* sp = CreditProc(*this, GlobalTables ? GlobalTables->SP_Guthaben_In_Gutschrift : nullptr,
                                    "SP_GUTHABENKONTO_IN_GUTSCHRIFT");
    // Pays out for the address currently selected, so the address table has to be open and on the
    // right record.
    sp->setParam(QStringLiteral("KUNDENNR"), F(QStringLiteral("KUNDENNR"))->value());
    RunCreditProc(*this, sp, QStringLiteral("Gutschrift wurde erstellt in den offenen Posten"));
}

void TdmAdressen::PayOutCredits(const QString& limitText) {
    double limit = 0;
    // Checked before the procedure is touched, so a wrong entry changes nothing. A limit of 0 is
    // allowed; "-5" and text that is not a number raise the error, which quotes the entry back.
    if (!vcl::TryStrToFloat(limitText, limit) || limit < 0)
        throw db::Error(
            S("\"%1\" ist keine gültige Guthaben-Grenze. Bitte einen Betrag von 0 oder mehr eingeben, "
              "z. B. 10,00.")
                .arg(limitText),
            0, {});
    db::StoredProc* sp = CreditProc(*this, GlobalTables ? GlobalTables->Sp_Guthaben_Gutschriften : nullptr,
                                    "SP_GUTHABEN_IN_GUTSCHRIFTEN");
    sp->setParam(QStringLiteral("GRENZE"), limit);
    RunCreditProc(*this, sp, QStringLiteral("Gutschrift(en) wurde(n) erstellt in den offenen Posten"));
}
