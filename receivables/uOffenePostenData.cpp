/*
 * Holds the open items with their dependent data sets and enforces the rules that fill one field
 * from another. SetDatabase comes first, then OpenData; the first opening of the item table
 * installs the field rules. From then on moving to an item drives the payments, the dunning log
 * and the address, whose record in turn drives the dunning type. Posting passes through
 * BeforePost, which sets the next dunning date and remembers the item number, and LocateRemembered
 * returns to that item afterwards. The window learns of a new discount text through the signal
 * skontoChanged.
 */
#include "receivables/uOffenePostenData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QDateTime>
#include <QStringList>

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
// A rate as the question shows it: five decimals behind a comma.
QString Rate(double rate) {
    // QString::number writes a point whatever the locale and no thousands separators, so replacing
    // that one character is enough: 1.95583 becomes "1,95583".
    return QString::number(rate, 'f', 5).replace(QLatin1Char('.'), QLatin1Char(','));
}
QString Quoted(const QString& text) {
    // Works on a copy because replace changes the string in place. O'Neil becomes O''Neil, which
    // SQL reads as one quote inside the text.
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''"));
}
} // namespace

// Creates the data sets with this object as owner, which is also how SetDatabase finds them, and
// connects the table events. Nothing is opened here.
TdmOffenePostenVerwaltung::TdmOffenePostenVerwaltung(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("dmOffenePostenVerwaltung"));
    IBOffenePostenTable = new db::Table(this);
    IBOffenePostenTable->setObjectName(QStringLiteral("IBOffenePostenTable"));
    IBOffenePostenTable->setTableName(QStringLiteral("OFFENEPOSTEN"));
    IBOffenePostenTable->setIndexFieldNames(QStringLiteral("OPNR DESC")); // IDX_OP_OPNR: newest first
    OffenePostenDataSource = new dbctrls::DataSource(this, IBOffenePostenTable);
    // The compact list's one column.
    IBOffenePostenTable->addCalculatedField(QStringLiteral("Anzeige"), db::FieldType::String, 160);
    // The window's list shows this column by the name "Anzeige", so the name has to match there.
    // The handler reads from the data set passed in, not from the module's table.
    IBOffenePostenTable->onCalcFields.add([](db::DataSet& ds) {
        const auto v = [&ds](const char* n) { return ds.fieldByName(QLatin1String(n)); };
        ds.setValue(QStringLiteral("Anzeige"),
                    CompactLine(v("BELEGDATUM")->asDate(), v("KUNDENFIRMA")->asString(),
                                v("KUNDENNAME")->asString(), v("BELEGBETRAG")->asFloat(),
                                v("ZAHLUNGSART")->asString()));
    });

    // Creates a query that depends on a master's current record. One name serves as both master
    // field and parameter, so the SQL must name its parameter after the master's column, as :OPNR
    // does. The matching data source is handed back through src.
    auto follower = [this](db::DataSet* master, const char* name, const char* sql, const char* field,
                           dbctrls::DataSource*& src) {
        auto* q = new db::Query(this);
        q->setObjectName(QLatin1String(name));
        q->setSql(QLatin1String(sql));
        q->setMasterSource(master, QLatin1String(field), QLatin1String(field));
        src = new dbctrls::DataSource(this, q);
        return q;
    };
    ibdsZahlungen =
        follower(IBOffenePostenTable, "ibdsZahlungen",
                 "select ZAHLUNGSID, DATUM, BUCHUNGSTYP, BETRAG, WAEHRUNG, AUSGEBUCHT, BESCHREIBUNG, "
                 "GELDKONTO_ID from ZAHLUNGEN where OPNR = :OPNR order by ZAHLUNGSID",
                 "OPNR", dsZahlungen);
    // The statement finds the row by the ZAHLUNGSID it was read with, so that column has to stay
    // in the select list above.
    ibdsZahlungen->setDeleteSql(QStringLiteral("delete from ZAHLUNGEN where ZAHLUNGSID = :OLD_ZAHLUNGSID"));
    ibqryMahnstufen = follower(IBOffenePostenTable, "ibqryMahnstufen",
                               "select STUFE, MAHNDATUM, MAHNGEBUEHR, MAHNGEBUEHREN_GEZAHLT, MAHNUNG_ID, "
                               "VERZUGSZINSEN_BERECHNET from OFFENEPOSTEN_MAHNPROTOKOLL where OPNr = :OPNR "
                               "order by Stufe",
                               "OPNR", dsMahnstufen);

    IBAdressenTable = new db::Table(this);
    IBAdressenTable->setObjectName(QStringLiteral("IBAdressenTable"));
    IBAdressenTable->setTableName(QStringLiteral("ADRESSEN"));
    // The address follows the customer number of the current item, and ibqryMahnArt below hangs on
    // the address: a chain of three data sets.
    IBAdressenTable->setMasterSource(IBOffenePostenTable, QStringLiteral("KUNDENNR"),
                                     QStringLiteral("KUNDENNR"));
    IBAdressenTable->setReadOnly(true);
    // The helper insists on a place for the data source; this one is owned by the module and not
    // needed by name.
    dbctrls::DataSource* dsAdresse = nullptr;
    ibqryMahnArt = follower(IBAdressenTable, "ibqryMahnArt",
                            "select MAHNSTUFE1_FRIST from MAHNARTEN where MAHNARTEN_ID = :MAHNART", "MAHNART",
                            dsAdresse);

    // Read-only tables that serve twice: as selection lists in the window and as the source the
    // field rules locate in and copy from.
    auto lookup = [this](const char* table, const char* order, dbctrls::DataSource*& src) {
        auto* t = new db::Table(this);
        t->setTableName(QLatin1String(table));
        t->setIndexFieldNames(QLatin1String(order));
        t->setReadOnly(true);
        src = new dbctrls::DataSource(this, t);
        return t;
    };
    IBZahlungsartenTable = lookup("ZAHLUNGSARTEN", "ZAHLUNGSART", dsZahlungsarten);
    IBWaehrungenTable = lookup("WAEHRUNGEN", "KUERZEL", dsWaehrungen);

    IBOffenePostenTable->onNewRecord.add([this](db::DataSet& ds) { NewRecord(ds); });
    IBOffenePostenTable->beforePost.add([this](db::DataSet& ds) { BeforePost(ds); });
    // Posting and refreshing can leave the table on another record, so both lead back to the
    // remembered item.
    IBOffenePostenTable->afterPost.add([this](db::DataSet&) { LocateRemembered(); });
    IBOffenePostenTable->afterRefresh.add([this](db::DataSet&) { LocateRemembered(); });
    IBOffenePostenTable->afterScroll.add([this](db::DataSet&) { Q_EMIT skontoChanged(SkontoText()); });
    IBOffenePostenTable->afterOpen.add([this](db::DataSet&) {
        // Without the flag, each reopening would add the handlers again, and a change of currency
        // would then ask its question several times.
        if (!m_rulesInstalled) InstallFieldRules();
        m_rulesInstalled = true;
    });
}

TdmOffenePostenVerwaltung::~TdmOffenePostenVerwaltung() = default;

db::Field* TdmOffenePostenVerwaltung::F(const char* name) const {
    return IBOffenePostenTable->fieldByName(QLatin1String(name));
}

// Reaches the data sets owned by this module, so one created with this as owner needs no entry
// here. Call it before OpenData.
void TdmOffenePostenVerwaltung::SetDatabase(db::Database* database) {
    m_database = database;
    for (db::DataSet* ds : db::DataSet::dataSets(this))
        ds->setDatabase(database);
}

void TdmOffenePostenVerwaltung::OpenData() {
    // Masters open before their followers: the address after the items, the queries last. The
    // lookup tables come first, so they are ready when an item is shown. Data sets already open
    // are skipped, so the call can be repeated.
    for (db::Table* t : {IBZahlungsartenTable, IBWaehrungenTable, IBOffenePostenTable, IBAdressenTable})
        if (!t->active()) t->open();
    for (db::Query* q : {ibdsZahlungen, ibqryMahnstufen, ibqryMahnArt})
        if (!q->active()) q->open();
}

// ---- rules -------------------------------------------------------------------------------------

QString TdmOffenePostenVerwaltung::SearchCondition(const TOPSuche& search) {
    // Collects one term per filled criterion and joins them with "and". Without criteria the
    // result is empty, which callers can use directly as "no filter".
    SearchConditions pairs;
    if (!search.belegNr.isEmpty()) pairs << qMakePair(QStringLiteral("BelegNr"), search.belegNr);
    if (!search.kundenNr.isEmpty()) pairs << qMakePair(QStringLiteral("KundenNr"), search.kundenNr);
    // The date joins the starting-with pairs instead of being compared for equality; NewRecord
    // stores the document date together with a time of day.
    if (search.mitDatum) pairs << qMakePair(QStringLiteral("Belegdatum"), FormatIsoDate(search.belegDatum));
    QStringList terms;
    const QString startingWith = BuildStartingWithCondition(pairs, true);
    if (!startingWith.isEmpty()) terms << startingWith;
    // Typed wildcards stay wildcards; a quote is doubled so it is searched, never ends the text.
    const auto like = [&](const char* column, const QString& value) {
        if (value.isEmpty()) return;
        // Both texts go in through a single arg call, which does not scan inserted text again. A
        // search for "1" yields '%1%', and that must not be taken for a placeholder.
        terms << QStringLiteral("UPPER (%1) like '%2'")
                     .arg(QLatin1String(column),
                          Quoted(QLatin1Char('%') + UpperCaseForSearch(value) + QLatin1Char('%')));
    };
    like("KundenFirma", search.firma);
    like("KundenName", search.name);
    if (search.abgeschlosseneAusblenden) terms << QStringLiteral("Abgeschlossen = 'n'");
    return terms.join(QStringLiteral(" and "));
}

QString TdmOffenePostenVerwaltung::CompactLine(const QDate& belegDatum, const QString& firma,
                                               const QString& name, double betrag,
                                               const QString& zahlungsart) {
    // Without a company the person's name takes its place. The date 21.12.2026, no company, the
    // name "Muster", 1234.5 and "RE " give "21.12.2026, Muster, 1.234,50, RE".
    return QStringList{belegDatum.toString(QStringLiteral("dd.MM.yyyy")), firma.isEmpty() ? name : firma,
                       vcl::FormatFloat(QStringLiteral("#,##0.00"), betrag), zahlungsart.trimmed()}
        .join(QStringLiteral(", "));
}

// Computes the amount left after the discount: 200 at 2 percent is 200 * 98 / 100, shown as
// 196.00. Without a record or a positive rate the text is empty, and sending that clears the
// label.
QString TdmOffenePostenVerwaltung::SkontoText() const {
    if (!IBOffenePostenTable->active() || IBOffenePostenTable->isEmpty()) return {};
    const double satz = F("SKONTOSATZ")->asFloat();
    if (satz <= 0) return {};
    return QString::asprintf("Betrag abzgl. Skonto: %.2f", F("BELEGBETRAG")->asFloat() * (100 - satz) / 100);
}

void TdmOffenePostenVerwaltung::NewRecord(db::DataSet& ds) {
    ds.setValue(QStringLiteral("BELEGDATUM"), QDateTime::currentDateTime());
    // The flags are stored as 'j' or 'n' and compared as such. ABGESCHLOSSEN must not stay null,
    // because the filter "Abgeschlossen = 'n'" would then not find the new item.
    for (const char* n : {"ABGESCHLOSSEN", "LASTSCHRIFT", "ABBUCHUNG", "KREDITKARTE", "MAHNBESCHEID",
                          "UNEINBRINGLICH", "GUTHABEN_RUECKUEBERWEISUNG"})
        ds.setValue(QLatin1String(n), QStringLiteral("n"));
    for (const char* n : {"MAHNGEBUEHRBERECHNEN", "MAHNEN", "RLV_BERECHNEN"})
        ds.setValue(QLatin1String(n), QStringLiteral("j"));
    for (const char* n : {"BISHERBEZAHLT", "BELEGBETRAG"})
        ds.setValue(QLatin1String(n), 0.0);
    // OPART 0 and BELEGTYP 0 make a new item a customer's invoice; level 0 means no dunning yet,
    // which BeforePost relies on.
    for (const char* n : {"MAHNSTUFE", "TAGENETTO", "OPART", "BELEGTYP"})
        ds.setValue(QLatin1String(n), 0);
}

void TdmOffenePostenVerwaltung::BeforePost(db::DataSet& ds) {
    // Taken before the early returns, so the way back to the item works for each post. If the
    // number is still null, LocateRemembered leaves the position alone.
    m_rememberedOpnr = ds.fieldByName(QStringLiteral("OPNR"))->value();
    const bool inserting = ds.state() == db::DataSetState::Insert;
    // Once an item has reached a dunning level, its next date is no longer derived from the
    // document date; otherwise a later edit would overwrite it.
    if (!inserting && ds.fieldByName(QStringLiteral("MAHNSTUFE"))->asInteger() != 0) return;
    const QDate belegDatum = ds.fieldByName(QStringLiteral("BELEGDATUM"))->asDate();
    if (!belegDatum.isValid()) return;
    // A customer without a dunning type counts no days for the first level.
    int frist = 0;
    const QVariant kundenNr = ds.fieldByName(QStringLiteral("KUNDENNR"))->value();
    // No matching row gives an empty value, which toInt turns into 0.
    if (!kundenNr.isNull() && m_database)
        frist = db::Sql::scalar(m_database, m_database->defaultTransaction(),
                                QStringLiteral("select M.MAHNSTUFE1_FRIST from ADRESSEN A join MAHNARTEN M "
                                               "on M.MAHNARTEN_ID = A.MAHNART where A.KUNDENNR = :K"),
                                {{QStringLiteral("K"), kundenNr}})
                    .toInt();
    // A document dated 01.03.2026 with 14 net days and a first-level period of 7 days gets
    // 22.03.2026, stored at the start of that day.
    ds.setValue(
        QStringLiteral("NAECHSTEMAHNUNG"),
        belegDatum.addDays(frist + ds.fieldByName(QStringLiteral("TAGENETTO"))->asInteger()).startOfDay());
}

void TdmOffenePostenVerwaltung::LocateRemembered() {
    if (m_rememberedOpnr.isNull() || !IBOffenePostenTable->active()) return;
    // The result is not checked: an item that the current filter excludes simply cannot be found
    // again.
    IBOffenePostenTable->locate(QStringLiteral("OPNR"), m_rememberedOpnr);
}

// Attaches the handlers that fill dependent fields. Some of them write to fields that have rules
// themselves, so one choice can run on: the payment type sets the net days, and these set the due
// date. Avoid rules that write back to their own trigger.
void TdmOffenePostenVerwaltung::InstallFieldRules() {
    // Shared by both inputs of the calculation: 01.03.2026 with 30 net days is due on 31.03.2026.
    // Without a valid document date the due date stays as it is.
    const auto due = [this](db::Field&) {
        const QDate d = F("BELEGDATUM")->asDate();
        if (d.isValid()) F("FAELLIGAM")->setValue(d.addDays(F("TAGENETTO")->asInteger()).startOfDay());
    };
    F("TAGENETTO")->onChange.add(due);
    F("BELEGDATUM")->onChange.add(due);
    F("SKONTOSATZ")->onChange.add([this](db::Field&) { Q_EMIT skontoChanged(SkontoText()); });
    F("ZAHLUNGSART")->onChange.add([this](db::Field& f) {
        // locate also moves the lookup table to the matching row, and copy reads from that row. An
        // empty or unknown payment type leaves the item's fields unchanged.
        if (f.isNull() || !IBZahlungsartenTable->locate(QStringLiteral("ZAHLUNGSART"), f.value())) return;
        const auto copy = [this](const char* from, const char* to) {
            F(to)->setValue(IBZahlungsartenTable->fieldByName(QLatin1String(from))->value());
        };
        copy("LASTSCHRIFTEINZUG", "LASTSCHRIFT");
        copy("KREDITKARTE", "KREDITKARTE");
        copy("ABBUCHUNG", "ABBUCHUNG");
        // The column names differ between the two tables. This write reaches a field with the due
        // date rule, just as SKONTOSATZ below has the rule for the discount text.
        copy("NETTOTAGE", "TAGENETTO");
        copy("MAHNEN", "MAHNEN");
        copy("SKONTOTAGE", "SKONTOTAGE");
        copy("SKONTOSATZ", "SKONTOSATZ");
    });
    F("BELEGWAEHRUNG")->onChange.add([this](db::Field& f) {
        if (f.isNull() || !IBWaehrungenTable->locate(QStringLiteral("KUERZEL"), f.value())) return;
        const double neu = IBWaehrungenTable->fieldByName(QStringLiteral("KURSZUEURO"))->asFloat();
        const double alt = F("BELEGWAEHRUNG_KURSZUEURO")->asFloat();
        // A stored rate of 0 counts as none and is replaced without a question. Answering no keeps
        // the old rate, while the chosen currency stays.
        if (alt != 0 &&
            vcl::MessageDlg(
                S("Wirklich neuen Wechselkurs in Beleg übernehmen? Gespeichert ist ein Kurs von %1, "
                  "der neue Kurs wäre %2.")
                    .arg(Rate(alt), Rate(neu)),
                vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) != vcl::mrYes)
            return;
        F("BELEGWAEHRUNG_KURSZUEURO")->setValue(neu);
    });
    F("ABGESCHLOSSEN")->onChange.add([this](db::Field& f) {
        // Limited to the Edit state, so the paid date is stamped when an existing item is closed,
        // not while a new one is being entered.
        if (f.asString() == QLatin1String("j") && IBOffenePostenTable->state() == db::DataSetState::Edit)
            F("GEZAHLTAM")->setValue(QDateTime::currentDateTime());
    });
}

// ---- actions -----------------------------------------------------------------------------------

bool TdmOffenePostenVerwaltung::CanBookOntoCreditAccount() const {
    const db::Table* t = IBOffenePostenTable;
    if (!t->active() || t->isEmpty() || t->isEditing()) return false;
    return F("OPART")->asInteger() == 0 && F("BELEGTYP")->asInteger() == 1 &&
           F("ABGESCHLOSSEN")->asString() != QLatin1String("j");
}

void TdmOffenePostenVerwaltung::BookOntoCreditAccount() {
    // Checks again, since the caller's button state may be older than the record.
    if (!CanBookOntoCreditAccount()) return;
    db::Transaction* tr = m_database->defaultTransaction();
    db::Sql::exec(m_database, tr, QStringLiteral("EXECUTE PROCEDURE SP_GUTSCHRIFT_AUF_GUTHABENKONTO(:OPNR)"),
                  {{QStringLiteral("OPNR"), F("OPNR")->value()}});
    // The commit comes before the reload, so the record shows the finished booking. If the
    // procedure throws, neither of the two happens.
    tr->commitRetaining();
    IBOffenePostenTable->refreshRecord();
}

// An empty text means the item may be deleted; otherwise it is the reason to show. Needs a current
// record.
QString TdmOffenePostenVerwaltung::DeleteRefusal() const {
    if (F("ABGESCHLOSSEN")->asString() == QLatin1String("j"))
        return S("OP ist bereits abgeschlossen und kann nicht gelöscht werden!");
    return {};
}

QString TdmOffenePostenVerwaltung::DeleteCurrentPayment() {
    if (!ibdsZahlungen->active() || ibdsZahlungen->isEmpty()) return {};
    // With two payments, the first call removes one and returns an empty text; the second empties
    // the list and returns the reminder about the closed flag, which this method does not change
    // itself.
    ibdsZahlungen->remove();
    if (!ibdsZahlungen->isEmpty()) return {};
    return S(
        "Bitte beachten Sie, dass Sie den OP gegebenenfalls auf nicht abgeschlossen / abgeschlossen setzen "
        "müssen");
}

// Copies the address record into the current item, which must be in edit mode. The record in a is
// only read.
void TdmOffenePostenVerwaltung::TakeCustomer(db::DataSet& a) {
    const auto v = [&a](const char* n) { return a.fieldByName(QLatin1String(n))->value(); };
    // Checked before the first write, so a refused address leaves the item untouched.
    if (v("KUNDENNR").isNull() || v("KUNDENNR").toInt() < 1)
        throw db::Error(S("Ausgewählte Person / Firma ist nicht als Kunde markiert!"), 0, {});
    // The copy is cut to the item's columns.
    const auto put = [this](const char* column, const QString& text) {
        db::Field* f = F(column);
        // A column of 30 characters takes the first 30 of a longer text; a size of 0 means no
        // limit is known and the text goes in whole.
        f->setValue(f->size() > 0 ? text.left(f->size()) : text);
    };
    F("KUNDENNR")->setValue(v("KUNDENNR"));
    put("KUNDENFIRMA", v("FIRMA").toString());
    put("KUNDENNAME", v("NAME").toString());
    put("KUNDENSTRASSE", v("STRASSE").toString());
    put("KUNDENPLZORT", v("PLZ").toString() + QLatin1Char(' ') + v("ORT").toString());
    put("KUNDENLAND", v("LANDESKENNZAHL").toString());
    put("KUNDENUMSTID", v("USTID").toString());
    // These two come last because both fields carry rules: the first fills terms and flags, the
    // second may ask about the exchange rate, by which time the customer's data is already in
    // place.
    F("ZAHLUNGSART")->setValue(v("ZAHLUNGSART"));
    F("BELEGWAEHRUNG")->setValue(v("WAEHRUNG_VK"));
}
