/*
 * Keeps the vouchers and whatever hangs on them in one transaction and carries a voucher from
 * insert or edit to save, booking, cancellation, take-over, renumbering and output. The head table
 * is the master; positions, address, currency, tax set, open items, journal and change log are
 * details that follow its columns. SetDatabase comes first, then OpenData or Neu; the first
 * opening of the head hooks up the field handlers, which keep rates, prices and totals in step
 * while a user or an import writes fields. Bearbeiten takes a record lock that lives in the
 * transaction, so commitRetaining or rollbackRetaining is what ends it. Several flags tell the
 * handlers that a change comes from the program and needs no check or dialog.
 */
#include "orders/uAuftragsbearbeitungData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "orders/uArtikelAuswahl.h"
#include "orders/uArtikelarten.h"
#include "orders/uBelegAusgabe.h"
#include "orders/uBelegModell.h"
#include "orders/uBelegartAuswahl.h"
#include "orders/uBruttoRechner.h"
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

#include <QCoreApplication>
#include <QLineEdit>
#include <QRegularExpression>

#include <memory>

// These three have external linkage, unlike the helpers below, and are shared by all instances of
// the module. BruttoWechselLaeuft is true while the BRUTTOBELEG handler runs.
bool BruttoWechselLaeuft = false;
// True while the module itself writes a freshly drawn number. The duplicate check on BELEGNR is
// skipped then; a number that is taken after all is caught when the head is posted.
bool NeueNummerLaeuft = false;
// True while GeschlosseneAusblenden swaps the filter, opens the data if necessary and goes to the
// first row.
bool FilterWechselLaeuft = false;

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Quotes text for a condition that is built as a string and has no parameters. Single quotes are
// doubled, so O'Brien becomes 'O''Brien' and cannot end the literal early.
QString literal(const QString& text) {
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Flags are stored as the letters j and n. Null turns into an empty string here and so counts as
// no.
bool ja(const QVariant& v) {
    return v.toString() == QLatin1String("j");
}

// Sets a flag for the length of a scope, also when left by an exception.
struct Flag {
    // The destructor writes false and does not bring back the earlier value. Two Flags on the same
    // bool must therefore not be nested: the inner one would clear it for the rest of the outer
    // scope.
    bool& f;
    explicit Flag(bool& flag) : f(flag) { f = true; }
    ~Flag() { f = false; }
};

// Compared with the database error in onPostError of the head. This code alone leads to the offer
// of a new voucher number; other errors pass through untouched.
constexpr int kEindeutigVerletzt = 335544665;

// The range the clerk may type into a percentage.
void bereich(db::Field* f, double von, double bis) {
    // The limits are captured by value because the handler outlives this call. Both ends belong to
    // the range: with 0 and 100 the value 100 is accepted and 100.5 is refused by the exception.
    // Null passes, so a discount can stay empty.
    if (!f) return;
    f->onValidate.add([von, bis](db::Field& field) {
        const QVariant v = field.value();
        if (v.isNull()) return;
        const double x = v.toDouble();
        if (x < von || x > bis)
            throw db::Error(S("Der Wert %1 für \"%2\" liegt nicht im Bereich von %3 bis %4.")
                                .arg(vcl::FloatToStr(x), field.displayLabel(), vcl::FloatToStr(von),
                                     vcl::FloatToStr(bis)),
                            0, {});
    });
}

// Handing the dataset to the owner matters twice: SetDatabase later collects the module's datasets
// through that owner, and the shared transaction puts their reads and writes into one unit.
template <class T> T* dataSet(QObject* owner, const char* name, db::Transaction* tr) {
    auto* d = new T(owner);
    d->setObjectName(QLatin1String(name));
    d->setTransaction(tr);
    return d;
}

dbctrls::DataSource* source(QObject* owner, const char* name, db::DataSet* ds) {
    auto* s = new dbctrls::DataSource(owner, ds);
    s->setObjectName(QLatin1String(name));
    // Without auto edit, typing in a bound control does not start an edit past Bearbeiten, which
    // has to check the rules and take the lock first. The positions' source gets it switched on
    // for the length of an edit.
    s->setAutoEdit(false);
    return s;
}
} // namespace

// Builds and links the datasets without touching a database; nothing can be opened until
// SetDatabase has been called.
TdmAuftragsbearbeitung::TdmAuftragsbearbeitung(QObject* owner)
    : QObject(owner), m_transaction(new db::Transaction(nullptr, this)) {
    setObjectName(QStringLiteral("dmAuftragsbearbeitung"));
    // With read_committed the rereading in Bearbeiten sees what colleagues have committed
    // meanwhile. With nowait a conflicting lock fails at once, so the user gets a message where
    // the program would otherwise hang until the other user is done.
    m_transaction->setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    auto* tr = m_transaction;

    IBBelegeTable = dataSet<db::Table>(this, "IBBelegeTable", tr);
    IBBelegeTable->setTableName(QStringLiteral("BELEGE"));
    IBBelegeTable->setIndexName(QStringLiteral("IDX_BELEGE_DATUM_DESC"));
    BelegeDataSource = source(this, "BelegeDataSource", IBBelegeTable);

    // A table in an order, and a query following a column of the head.
    auto tabelle = [this, tr](const char* name, const char* table, const char* order, bool readOnly) {
        auto* t = dataSet<db::Table>(this, name, tr);
        t->setTableName(QLatin1String(table));
        t->setIndexFieldNames(QLatin1String(order));
        t->setReadOnly(readOnly);
        return t;
    };
    // The same list is passed as master fields and as parameter names. A detail query must
    // therefore name its parameter exactly like the column of the head it follows.
    auto detail = [this, tr](const char* name, const QString& sql, const char* masterFields) {
        auto* q = dataSet<db::Query>(this, name, tr);
        q->setSql(sql);
        q->setMasterSource(IBBelegeTable, QLatin1String(masterFields), QLatin1String(masterFields));
        return q;
    };

    IBBelegePositionenTable =
        detail("IBBelegePositionenTable",
               QStringLiteral("select * from BELEGPOSITIONEN where BELEGNR = :BELEGNR order by POSITIONSID"),
               "BELEGNR");
    // The positions come from a query, not a table. The key tells which row a change belongs to,
    // and the update table below tells where it is written.
    IBBelegePositionenTable->setKeyLinks({QStringLiteral("POSITIONSID")});
    IBBelegePositionenTable->setUpdateTableName(QStringLiteral("BELEGPOSITIONEN"));
    BelegPositionenDataSource = source(this, "BelegPositionenDataSource", IBBelegePositionenTable);

    IBAdressenTable = detail("IBAdressenTable",
                             QStringLiteral("select * from ADRESSEN where KUNDENNR = :KUNDENNR"), "KUNDENNR");
    AdressenDataSource = source(this, "AdressenDataSource", IBAdressenTable);

    IBBelegwaehrungTable =
        detail("IBBelegwaehrungTable",
               QStringLiteral("select * from WAEHRUNGEN where KUERZEL = :BELEGWAEHRUNG"), "BELEGWAEHRUNG");
    BelegwaehrungDataSource = source(this, "BelegwaehrungDataSource", IBBelegwaehrungTable);

    IBWaehrungenTable = tabelle("IBWaehrungenTable", "WAEHRUNGEN", "KUERZEL", true);
    WaehrungsDataSource = source(this, "WaehrungsDataSource", IBWaehrungenTable);

    // An open item is found by number and type together. Changing the type of the head therefore
    // also changes which open item this table shows.
    IBOffenePostenTable = dataSet<db::Table>(this, "IBOffenePostenTable", tr);
    IBOffenePostenTable->setTableName(QStringLiteral("OFFENEPOSTEN"));
    IBOffenePostenTable->setMasterSource(IBBelegeTable, QStringLiteral("BELEGNR;BELEGTYP"),
                                         QStringLiteral("BELEGNR;BELEGTYP"));
    OffenePostenDataSource = source(this, "OffenePostenDataSource", IBOffenePostenTable);

    IBZahlungsartenTable = tabelle("IBZahlungsartenTable", "ZAHLUNGSARTEN", "ZAHLUNGSART", true);
    ZahlungsartenDataSource = source(this, "ZahlungsartenDataSource", IBZahlungsartenTable);

    // The set valid today: a set ending today still holds all day.
    IBMehrwertStTable =
        detail("IBMehrwertStTable",
               QStringLiteral("select * from MEHRWERTSTSAETZE where WAEHRUNG = :BELEGWAEHRUNG "
                              "and GUELTIG_VON <= CURRENT_DATE and GUELTIG_BIS >= CURRENT_DATE"),
               "BELEGWAEHRUNG");
    IBMehrwertStTable->setReadOnly(true);
    MehrwertStSaetzeDataSource = source(this, "MehrwertStSaetzeDataSource", IBMehrwertStTable);

    ibtblBelegUrsprung = tabelle("ibtblBelegUrsprung", "BELEGURSPRUNG", "URSPRUNG", false);
    dsUrsprung = source(this, "dsUrsprung", ibtblBelegUrsprung);

    // The column names are lower case in the database and need their quotes. The descending id
    // settles the order of entries with the same time.
    ibqryJournal = detail("ibqryJournal",
                          QStringLiteral("select * from JOURNAL where \"object_majorid\" = 'VOU' and "
                                         "\"object_minorid\" = :BELEGNR order by \"occured_at\" desc, "
                                         "\"journal_id\" desc"),
                          "BELEGNR");
    dsJournal = source(this, "dsJournal", ibqryJournal);

    // A change of the head carries the voucher number as its own record id, a change of a position
    // carries it as parent id. Asking for both puts the two kinds into one list.
    ibqryChangeLog =
        detail("ibqryChangeLog",
               QStringLiteral("select * from V_CHANGELOG where (TABLENAME = 'Belege' and RECORD_ID = "
                              ":BELEGNR) or (TABLENAME = 'Belegpositionen' and PARENT_ID = :BELEGNR) "
                              "order by CHANGEDATE desc, RECORD_VER desc"),
               "BELEGNR");
    dsChangeLog = source(this, "dsChangeLog", ibqryChangeLog);

    IBBelegeTable->onNewRecord.add([this](db::DataSet& ds) { NeuerKopf(ds); });
    // The number drawn by NeuerKopf counts as unused until the head is written. Abbrechen reads
    // this mark to decide whether the number goes back.
    IBBelegeTable->afterInsert.add([this](db::DataSet&) {
        NummerRecyceln = true;
        m_kopfGeschrieben = false;
    });
    IBBelegeTable->beforePost.add([this](db::DataSet& ds) {
        ds.setValue(S("BELEGVERSION"), 2);
        // Kept for Gespeichert, which publishes it as AngezeigteBelegNr once the save is through.
        GespeicherteBelegNr = ds.value(S("BELEGNR")).toInt();
    });
    // The check on the field runs when the number is entered, so a colleague can still take it
    // before the post. Answering no ends in Abort, which Speichern turns into false with the head
    // still in editing; answering yes puts in a new number and repeats the post.
    IBBelegeTable->onPostError.add([this](db::DataSet& ds, const db::Error& e, db::DataAction& action) {
        if (!e.hasGds(kEindeutigVerletzt)) return;
        vcl::MessageDlg(S("BelegNr ist bereits vorhanden!"), vcl::MsgDlgType::Error, vcl::mbOK);
        if (vcl::MessageDlg(S("Neue Belegnr generieren?"), vcl::MsgDlgType::Confirmation,
                            vcl::mbYes | vcl::mbNo) != vcl::mrYes) {
            action = db::DataAction::Abort;
            return;
        }
        {
            Flag laeuft(NeueNummerLaeuft);
            ds.setValue(S("BELEGNR"), GlobalTables->NextVoucherNumber(Typ(), m_transaction, false));
        }
        action = db::DataAction::Retry;
    });
    IBBelegeTable->beforeCancel.add([this](db::DataSet& ds) {
        // The open position goes first, since it belongs to the head being given up. Number and
        // type are noted now because the row no longer holds them after the cancel, and
        // NummerZurueckgeben needs both.
        if (IBBelegePositionenTable->isEditing()) IBBelegePositionenTable->cancel();
        AbbruchBelegNr = ds.value(S("BELEGNR")).toInt();
        AbbruchBelegTyp = ds.value(S("BELEGTYP")).toInt();
    });
    // The mark applies to one position. Without the reset here and in the two handlers of the
    // positions, it would suppress the type list on the next row.
    IBBelegeTable->afterScroll.add([this](db::DataSet&) { ArtikelartBehandelt = false; });
    connect(IBBelegeTable, &db::DataSet::stateChanged, this, &TdmAuftragsbearbeitung::bearbeitungChanged);

    IBBelegePositionenTable->onNewRecord.add([this](db::DataSet& ds) { NeuePosition(ds); });
    IBBelegePositionenTable->beforeInsert.add([this](db::DataSet&) {
        if (!PositionenEditierbar()) throw db::Abort();
    });
    // Totals may have to write to positions that the user is not allowed to change, so an edit is
    // let through while SummenBerechnungLaeuft is set. Inserting and deleting have no such
    // exception.
    IBBelegePositionenTable->beforeEdit.add([this](db::DataSet&) {
        if (!PositionenEditierbar() && !SummenBerechnungLaeuft) throw db::Abort();
    });
    IBBelegePositionenTable->beforeDelete.add([this](db::DataSet&) {
        if (!PositionenEditierbar()) throw db::Abort();
    });
    IBBelegePositionenTable->beforePost.add([this](db::DataSet& ds) { PositionVorPost(ds); });
    IBBelegePositionenTable->afterScroll.add([this](db::DataSet&) { ArtikelartBehandelt = false; });
    IBBelegePositionenTable->afterCancel.add([this](db::DataSet&) { ArtikelartBehandelt = false; });

    // The field objects are needed for the handlers and exist once the table is open.
    // InstallHandlers guards itself, so opening the table again does not hook them up twice.
    IBBelegeTable->afterOpen.add([this](db::DataSet&) { InstallHandlers(); });
}

TdmAuftragsbearbeitung::~TdmAuftragsbearbeitung() {
    // AktuellerBelegEditor is shared beyond this module and holds pointers to its tables. It is
    // cleared if it still points here; the entry of another editor opened later stays as it is.
    if (AktuellerBelegEditor.Positionen == IBBelegePositionenTable) AktuellerBelegEditor = {};
}

// Shorthand for a field of the current head row; P below does the same for the current position.
db::Field* TdmAuftragsbearbeitung::K(const char* name) const {
    return IBBelegeTable->fieldByName(S(name));
}

db::Field* TdmAuftragsbearbeitung::P(const char* name) const {
    return IBBelegePositionenTable->fieldByName(S(name));
}

// The result is -1 while the list is closed, which lets the checks on the type be asked before
// OpenData.
int TdmAuftragsbearbeitung::Typ() const {
    return IBBelegeTable->active() ? IBBelegeTable->value(S("BELEGTYP")).toInt() : -1;
}

// Must run before anything is opened. It reaches the datasets through their owner, so one added in
// the constructor with dataSet needs no extra line here.
void TdmAuftragsbearbeitung::SetDatabase(db::Database* database) {
    m_database = database;
    m_transaction->setDatabase(database);
    for (db::DataSet* ds : db::DataSet::dataSets(this))
        ds->setDatabase(database);
}

// Can be called repeatedly, as open datasets are skipped. The lookup tables come before the head
// and the details after it, because the details take their parameters from the head's row. Journal
// and change log are left out; OpenJournal and OpenChangeLog fetch them when they are wanted.
void TdmAuftragsbearbeitung::OpenData() {
    m_transaction->startIfNeeded();
    for (db::DataSet* ds :
         {static_cast<db::DataSet*>(IBWaehrungenTable), static_cast<db::DataSet*>(IBZahlungsartenTable),
          static_cast<db::DataSet*>(ibtblBelegUrsprung), static_cast<db::DataSet*>(IBBelegeTable),
          static_cast<db::DataSet*>(IBBelegePositionenTable), static_cast<db::DataSet*>(IBAdressenTable),
          static_cast<db::DataSet*>(IBBelegwaehrungTable), static_cast<db::DataSet*>(IBOffenePostenTable),
          static_cast<db::DataSet*>(IBMehrwertStTable)})
        if (!ds->active()) ds->open();
    // Publishes this module's tables as the current editor; the destructor takes the entry back.
    AktuellerBelegEditor = {IBBelegeTable, IBBelegePositionenTable};
    if (!IBBelegeTable->isEmpty()) IBBelegeTable->first();
    m_dataOpened = true;
}

// Once open, the query follows the head like the other details, so one call is enough. The same
// goes for OpenChangeLog.
void TdmAuftragsbearbeitung::OpenJournal() {
    if (!ibqryJournal->active()) ibqryJournal->open();
}

void TdmAuftragsbearbeitung::OpenChangeLog() {
    if (!ibqryChangeLog->active()) ibqryChangeLog->open();
}

void TdmAuftragsbearbeitung::InstallHandlers() {
    // Handlers are added, not replaced. Running this twice would make each change calculate and
    // ask twice.
    if (m_handlersInstalled) return;
    m_handlersInstalled = true;
    const QString kurz = S("#######0.00");
    const QString lang = S("#######0.00###");
    K("GESAMTPREIS")->setDisplayFormat(kurz);
    for (const char* f : {"NETTOSUMME_STAMM", "NETTOSUMME_FREMD", "MWST1", "MWST2", "MWST1_STAMM",
                          "MWST2_STAMM", "GESAMTPREIS_STAMM"})
        K(f)->setDisplayFormat(lang);
    K("BELEGWAEHRUNG_KURSZUEURO")->setDisplayFormat(S("###########0.00###"));
    K("GESAMTRABATT")->setDisplayFormat(S("#0.0#"));
    K("GESAMTRABATT")->setDisplayLabel(S("Gesamtrabatt"));
    bereich(K("GESAMTRABATT"), 0, 100);

    K("BELEGNR")->onValidate.add([this](db::Field& f) {
        // Checked while inserting, when the number can be typed. During an edit the field is
        // read-only, and numbers drawn by the module are exempt through the flag. An empty number
        // passes here.
        if (NeueNummerLaeuft || IBBelegeTable->state() != db::DataSetState::Insert || f.value().isNull())
            return;
        const QVariant da =
            db::Sql::scalar(m_database, m_transaction, S("select BELEGNR from BELEGE where BELEGNR = :NR"),
                            {{S("NR"), f.value()}});
        if (!da.isNull()) throw db::Error(S("Beleg mit dieser BelegNr bereits vorhanden!"), 0, {});
    });
    K("BELEGWAEHRUNG")->onChange.add([this](db::Field& f) {
        // A cleared currency leaves rate, tax and totals as they are, since there is nothing to
        // look up.
        if (!f.isNull()) WaehrungGeaendert();
    });
    // OHNEMWST and BRUTTOBELEG exclude each other. Setting this one to j sets the other to n, and
    // the totals are then recomputed by the other field's handler in its else branch. That is why
    // this branch does not call the calculation itself; n never writes back, so the pair cannot
    // loop.
    K("OHNEMWST")->onChange.add([this](db::Field& f) {
        if (ja(f.value()))
            K("BRUTTOBELEG")->setValue(S("n"));
        else
            BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    });
    K("BRUTTOBELEG")->onChange.add([this](db::Field& f) {
        Flag laeuft(BruttoWechselLaeuft);
        if (ja(f.value()))
            K("OHNEMWST")->setValue(S("n"));
        else
            BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    });
    K("GESAMTRABATT")->onChange.add([this](db::Field&) {
        BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    });
    K("ZAHLUNGSART")->onChange.add([this](db::Field&) { ZahlungsartGeaendert(); });

    // The fields of the positions are needed next, and this code runs inside the opening of the
    // head, before OpenData gets to the positions.
    if (!IBBelegePositionenTable->active()) IBBelegePositionenTable->open();
    P("PREIS")->setDisplayFormat(kurz);
    P("GESAMTPREIS")->setDisplayFormat(kurz);
    P("RABATT")->setDisplayFormat(S("#0.0#"));
    P("RABATT")->setDisplayLabel(S("Rabatt"));
    P("STUECK")->setDisplayFormat(S("0.000"));
    bereich(P("RABATT"), 0, 100);
    auto preis = [this](db::Field&) { PositionsPreisBerechnen(*IBBelegeTable, *IBBelegePositionenTable); };
    P("PREIS")->onChange.add(preis);
    P("RABATT")->onChange.add(preis);
    // The graduated price comes before the line total because the total depends on it. With an
    // article on the row, going from 1 to 10 pieces fetches the price for 10, checks the stock for
    // 10 and then calculates. Without an article, or while one is being filled in, the calculation
    // alone runs.
    P("STUECK")->onChange.add([this](db::Field& f) {
        const QVariant nr = P("ARTIKELNUMMER")->value();
        if (!nr.isNull() && !nr.toString().trimmed().isEmpty() && !ArtikelFuellungLaeuft) {
            StaffelpreisSetzen(nr, f.asFloat());
            LagerbestandPruefen(nr, f.asFloat());
        }
        PositionsPreisBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    });
    P("ARTIKELNUMMER")->onChange.add([this](db::Field&) { ArtikelnummerGeaendert(); });
    P("ARTIKELART")->onChange.add([this](db::Field&) { ArtikelartGeaendert(); });
}

// ---- state ---------------------------------------------------------------------------------------

bool TdmAuftragsbearbeitung::KopfInBearbeitung() const {
    return IBBelegeTable->isEditing();
}

// Two conditions: the permission given by PositionenSeiteGezeigt or Bearbeiten, and a head that is
// really in editing. The permission alone is not enough if the head has left editing by another
// way.
bool TdmAuftragsbearbeitung::PositionenEditierbar() const {
    return m_positionenEditierbar && IBBelegeTable->isEditing();
}

// Auto edit follows the permission, so typing in the grid opens a position while the voucher is
// edited. The signal lets listeners recompute what they enable.
void TdmAuftragsbearbeitung::SetPositionenEditierbar(bool on) {
    m_positionenEditierbar = on;
    BelegPositionenDataSource->setAutoEdit(on);
    Q_EMIT bearbeitungChanged();
}

// ---- new voucher -----------------------------------------------------------------------------------

void TdmAuftragsbearbeitung::Neu() {
    // The head must be open before insert, since NeuerKopf writes its fields and relies on the
    // installed handlers.
    if (!m_dataOpened) OpenData();
    IBBelegeTable->insert();
}

// Runs as the onNewRecord handler of the head. The order counts: the type decides which number is
// drawn, and the currency sets off a chain of lookups.
void TdmAuftragsbearbeitung::NeuerKopf(db::DataSet& ds) {
    int typ = VorgabeBelegtyp;
    {
        Flag laeuft(NeueNummerLaeuft);
        // -1 means that no type is preset and the user is asked. A negative answer means the
        // choice was dropped, and Abort then gives up the insert before a number has been drawn.
        if (typ == -1) {
            typ = BelegartAuswaehlen(
                {btRechnung, btGutschrift, btAngebot, btAuftragsbestaetigung, btStornorechnung});
            if (typ < 0) throw db::Abort();
        }
        ds.setValue(S("BELEGTYP"), typ);
        ds.setValue(S("BELEGNR"), GlobalTables->NextVoucherNumber(typ, m_transaction, false));
    }
    db::DataSet* settings = GlobalTables->IBDefaultSettingsTable;
    // Yields null when the settings are absent, closed or lack the column, so a new voucher can
    // still be made without its defaults.
    auto setting = [settings](const char* column) {
        return settings && settings->active() && settings->findField(S(column)) ? settings->value(S(column))
                                                                                : QVariant();
    };
    ds.setValue(S("BELEGSTATUS"), int(bsOffen));
    ds.setValue(S("BELEGDATUM"), QDate::currentDate());
    ds.setValue(S("GESAMTRABATT"), 0);
    // A currency that is not null triggers WaehrungGeaendert, which fills in rate and tax. The
    // rate of a new head is still 0, so it is taken over without a question.
    ds.setValue(S("BELEGWAEHRUNG"), setting("DEFAULTWAEHRUNG"));
    ds.setValue(S("OHNEMWST"), S("n"));
    ds.setValue(S("VERSANDPERMAIL"), S("n"));
    ds.setValue(S("VERSANDPERDRUCK"), S("j"));
    ds.setValue(S("URSPRUNG"), setting("DEFAULTURSPRUNG"));
    ds.setValue(S("REGELMAESSIGE_RECHNUNG"), S("n"));
    // The cancellation type serves for the choice and for drawing the number. The head itself goes
    // on as an ordinary invoice.
    if (ds.value(S("BELEGTYP")).toInt() == btStornorechnung) ds.setValue(S("BELEGTYP"), int(btRechnung));
}

void TdmAuftragsbearbeitung::PositionenSeiteGezeigt() {
    // Does its work once per new voucher. After the post the head is in edit state, so showing the
    // page again returns here.
    if (IBBelegeTable->state() != db::DataSetState::Insert) return;
    // The positions refer to the head: it is written now, inside the transaction, and stays in edit.
    IBBelegeTable->post();
    IBBelegeTable->edit();
    K("BELEGNR")->setReadOnly(true);
    m_kopfGeschrieben = true;
    // From now on a cancel removes the written head by rollback, and Abbrechen no longer hands the
    // number back separately.
    NummerRecyceln = false;
    SetPositionenEditierbar(true);
}

// ---- rules before a change -------------------------------------------------------------------------

bool TdmAuftragsbearbeitung::StornoNichtExportiert(const QList<int>& aktionen) {
    const int storno = int(aktionen.lastIndexOf(jaStorniert));
    if (storno < 0) return false;
    const bool exportiertDavor = aktionen.mid(0, storno).contains(jaFibuExportiert);
    const bool stornoExportiert = aktionen.mid(storno + 1).contains(jaStornoExportiert);
    return exportiertDavor && !stornoExportiert;
}

QString TdmAuftragsbearbeitung::StornoExportFehler() const {
    db::Sql q(m_database, m_transaction);
    // Ordered by id, as StornoNichtExportiert reads the list as a sequence. An empty text returned
    // from this method means there is no objection.
    q.setSql(
        S("select \"action_type\" from JOURNAL where \"object_majorid\" = 'VOU' and \"object_minorid\" = :NR "
          "order by \"journal_id\""));
    q.setParam(S("NR"), IBBelegeTable->value(S("BELEGNR")));
    q.execute();
    QList<int> aktionen;
    while (q.next())
        aktionen << q.value(0).toInt();
    q.close();
    if (!StornoNichtExportiert(aktionen)) return {};
    return S("Dieser Beleg wurde bereits ausgebucht und nach dem Storno noch nicht wieder exportiert. \r\n"
             "Bitte exportieren Sie diesen Beleg zuerst per FiBu-Export!");
}

// There is no result: a refusal arrives as an exception, so callers holding the lock have to
// release it in a catch. An empty list has nothing to check.
void TdmAuftragsbearbeitung::UebernahmePruefen() const {
    if (!IBBelegeTable->active() || IBBelegeTable->isEmpty()) return;
    BelegUebernahmePruefen(IBBelegeTable->value(S("BELEGNR")).toInt(), *m_transaction);
}

// The lock belongs to the transaction, so one must be running first. On false the user has already
// been told and the caller just stops; on true the caller owes a commit or Freigeben.
bool TdmAuftragsbearbeitung::Sperren() {
    m_transaction->startIfNeeded();
    if (LockRecord(*m_database, S("BELEGE"), S("BELEGNR"), IBBelegeTable->value(S("BELEGNR")).toString(),
                   m_transaction))
        return true;
    ShowRecordLocked();
    return false;
}

// A lock can be given up only with its transaction. The rollback also discards whatever else is
// uncommitted in it, while the retaining form lets the open datasets carry on.
void TdmAuftragsbearbeitung::Freigeben() {
    if (m_transaction->inTransaction()) m_transaction->rollbackRetaining();
}

// Checks the displayed row first, which is cheap, then locks, rereads and checks again. False
// means nothing was started and no lock is left; breaking the export rule is reported by
// EBelegError.
bool TdmAuftragsbearbeitung::Bearbeiten() {
    if (!IBBelegeTable->active() || IBBelegeTable->isEmpty() || IBBelegeTable->isEditing()) return false;
    // Asked twice: of the row as the list knows it, and of the row reread under the lock. The
    // first saves a lock, the second catches a booking made in between.
    auto gebucht = [this] {
        if (IBBelegeTable->value(S("BELEGSTATUS")).toInt() != bsGebucht) return false;
        MessageDlgOrLog(S("Beleg ist bereits gebucht! Um ihn bearbeiten zu können bitte stornieren."),
                        vcl::MsgDlgType::Information, vcl::mbOK);
        return true;
    };
    if (gebucht()) return false;
    if (const QString fehler = StornoExportFehler(); !fehler.isEmpty()) throw EBelegError(fehler);
    if (!Sperren()) return false;
    try {
        // Under the lock: a colleague may have booked it since the list was read.
        IBBelegeTable->refreshRecord();
        UebernahmePruefen();
    } catch (...) {
        Freigeben();
        throw;
    }
    if (gebucht()) {
        Freigeben();
        return false;
    }
    const bool storno = Typ() == btStornorechnung;
    // The question is put while the lock is held, so declining has to release it.
    if (storno &&
        vcl::MessageDlg(
            S("Sie bearbeiten eine Stornorechnung. Um diese wieder in eine normale Rechnung "
              "umzuwandeln, muss die Belegart auf \"Rechnung\" geändert werden. Wollen Sie das jetzt "
              "tun?"),
            vcl::MsgDlgType::Information, vcl::mbYes | vcl::mbNo) != vcl::mrYes) {
        Freigeben();
        return false;
    }
    try {
        IBBelegeTable->refreshRecord();
        IBBelegeTable->edit();
    } catch (...) {
        Freigeben();
        throw;
    }
    // Set after edit, so the change sits in the pending record and a cancel brings the
    // cancellation invoice back.
    if (storno) IBBelegeTable->setValue(S("BELEGTYP"), int(btRechnung));
    // The positions refer to this number. Renumbering goes through BelegNrAendern, which also
    // moves the journal and the orders.
    K("BELEGNR")->setReadOnly(true);
    SetPositionenEditierbar(true);
    return true;
}

// ---- save, cancel, delete --------------------------------------------------------------------------

bool TdmAuftragsbearbeitung::Speichern() {
    if (!IBBelegeTable->isEditing()) return true;
    if (IBBelegePositionenTable->isEditing()) IBBelegePositionenTable->post();
    BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    try {
        // Abort is the quiet refusal, for instance after a duplicate number was answered with no,
        // and leaves the voucher open for correction. Other errors go on to the caller with the
        // lock still held.
        IBBelegeTable->post();
    } catch (const db::Abort&) {
        return false;
    }
    Gespeichert();
    return true;
}

// Common end of Speichern and SpeichernBuchen. It must run after the head has been posted, because
// the commit fixes whatever the transaction holds at that moment.
void TdmAuftragsbearbeitung::Gespeichert() {
    AngezeigteBelegNr = GespeicherteBelegNr;
    K("BELEGNR")->setReadOnly(false);
    m_kopfGeschrieben = false;
    NummerRecyceln = false;
    // The edit lock ends with the commit.
    m_transaction->commitRetaining();
    SetPositionenEditierbar(false);
}

void TdmAuftragsbearbeitung::Abbrechen() {
    if (!IBBelegeTable->isEditing()) return;
    // Both marks are copied because they are reset below, before they are acted upon.
    const bool zurueckgeben = NummerRecyceln;
    const bool geschrieben = m_kopfGeschrieben;
    IBBelegeTable->cancel();
    Freigeben();
    K("BELEGNR")->setReadOnly(false);
    m_kopfGeschrieben = false;
    NummerRecyceln = false;
    SetPositionenEditierbar(false);
    // A head written during its insert is gone with the rollback.
    if (geschrieben) IBBelegeTable->refresh();
    // Comes after the rollback on purpose: the return of the number is written in the same
    // transaction and would be undone by it. NummerZurueckgeben commits it separately.
    if (zurueckgeben) NummerZurueckgeben();
}

// Works on the number and type noted in beforeCancel, as the row itself is already gone.
void TdmAuftragsbearbeitung::NummerZurueckgeben() {
    NummerRecyceln = false;
    GlobalTables->RecycleVoucherNumber(AbbruchBelegNr, AbbruchBelegTyp, false, m_transaction);
    m_transaction->commitRetaining();
}

bool TdmAuftragsbearbeitung::Loeschen(const std::function<bool()>& rueckfrage) {
    if (!IBBelegeTable->active() || IBBelegeTable->isEmpty()) return false;
    if (IBBelegeTable->value(S("BELEGSTATUS")).toInt() == bsGebucht) {
        MessageDlgOrLog(S("Beleg ist bereits gebucht! Um ihn löschen zu können bitte stornieren."),
                        vcl::MsgDlgType::Information, vcl::mbOK);
        return false;
    }
    if (const QString fehler = StornoExportFehler(); !fehler.isEmpty()) throw EBelegError(fehler);
    if (Typ() == btStornorechnung &&
        vcl::MessageDlg(S("Eine Stornorechnung darf nicht gelöscht werden, sobald Sie versandt worden ist! "
                          "Trotzdem löschen ?"),
                        vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) != vcl::mrYes)
        return false;
    // The questions are finished before the lock is taken, so no colleague is blocked while a
    // dialog stands open. A missing callback counts as consent.
    if (rueckfrage && !rueckfrage()) return false;
    if (!Sperren()) return false;
    try {
        // Checked under the lock, so that the voucher cannot change between the check and the
        // removal.
        UebernahmePruefen();
        IBBelegeTable->remove();
    } catch (...) {
        Freigeben();
        throw;
    }
    m_transaction->commitRetaining();
    return true;
}

// ---- booking, cancellation, take-over ---------------------------------------------------------------

bool TdmAuftragsbearbeitung::Gezeigt() const {
    return IBBelegeTable->active() && !IBBelegeTable->isEmpty() && !IBBelegeTable->isEditing();
}

bool TdmAuftragsbearbeitung::BuchenMoeglich() const {
    const int typ = Typ();
    return IBBelegeTable->isEditing() && (typ == btRechnung || typ == btGutschrift);
}

bool TdmAuftragsbearbeitung::StornoMoeglich() const {
    return Gezeigt() && IBBelegeTable->value(S("BELEGSTATUS")).toInt() == bsGebucht;
}

bool TdmAuftragsbearbeitung::UebernahmeMoeglich() const {
    const int typ = Typ();
    return Gezeigt() && (typ == btAngebot || typ == btAuftragsbestaetigung);
}

// The work before it was done through functions that may write past these datasets, so the list is
// read anew and put on the voucher. The open items are refreshed too, since their link values can
// be unchanged although their rows are not.
void TdmAuftragsbearbeitung::Zeigen(int nr) {
    IBBelegeTable->refresh();
    IBBelegeTable->locate(S("BELEGNR"), nr);
    if (IBOffenePostenTable->active()) IBOffenePostenTable->refresh();
}

// True means booked and committed. False means either that booking was not possible at this point
// or that it was refused; an exception means the edit has been rolled back.
bool TdmAuftragsbearbeitung::SpeichernBuchen(bool allowZero) {
    if (!BuchenMoeglich()) return false;
    if (IBBelegePositionenTable->isEditing()) IBBelegePositionenTable->post();
    BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    try {
        // The lock reads the stored type: a cancellation invoice turned back into an invoice is
        // written as one first, and stays in editing.
        if (IBBelegeTable->state() == db::DataSetState::Edit) {
            IBBelegeTable->post();
            IBBelegeTable->edit();
        }
        BelegBuchen(*IBAdressenTable, *IBBelegeTable, *IBOffenePostenTable, true, allowZero, false,
                    *IBZahlungsartenTable);
    } catch (...) {
        // Nothing of a failed booking stays: the edit goes with the rollback, as a cancel would.
        try {
            // Abbrechen also resets the marks and gives an unused number back. If the head has
            // already left editing, there is nothing to cancel, and rolling back and rereading the
            // list are enough.
            if (IBBelegeTable->isEditing()) {
                Abbrechen();
            } else {
                Freigeben();
                IBBelegeTable->refresh();
            }
        } catch (...) {
        }
        throw;
    }
    // A credit note is booked whatever the result; a refused invoice is still being edited.
    if (IBBelegeTable->isEditing() || IBBelegeTable->value(S("BELEGSTATUS")).toInt() != bsGebucht)
        return false;
    Gespeichert();
    return true;
}

bool TdmAuftragsbearbeitung::Stornieren(const TBelegartWahl& wahl) {
    if (!StornoMoeglich()) return false;
    const int nr = IBBelegeTable->value(S("BELEGNR")).toInt();
    bool storniert = false;
    try {
        // An empty choice function is replaced by the dialog. A caller can pass its own function
        // and run without one.
        storniert = BelegStornieren(nr, *m_transaction, wahl ? wahl : TBelegartWahl(BelegartAuswaehlen));
    } catch (...) {
        // The voucher lock ends only with the transaction.
        Freigeben();
        throw;
    }
    // A cancellation that was declined leaves the lock behind, so it is released as after an
    // error.
    if (!storniert) {
        Freigeben();
        return false;
    }
    Zeigen(nr);
    return true;
}

// Returns the number of the new voucher, or 0 if none was made. After success the list stands on
// the new voucher, not on the one it came from.
int TdmAuftragsbearbeitung::Uebernehmen(int zielTyp, const TBelegartWahl& wahl) {
    if (!UebernahmeMoeglich()) return 0;
    int neu = 0;
    try {
        neu = BelegUebernehmen(IBBelegeTable->value(S("BELEGNR")).toInt(), zielTyp, *m_transaction,
                               wahl ? wahl : TBelegartWahl(BelegartAuswaehlen));
    } catch (...) {
        Freigeben();
        throw;
    }
    if (!neu) return 0;
    m_transaction->commitRetaining();
    Zeigen(neu);
    return neu;
}

// ---- renumber --------------------------------------------------------------------------------------

void TdmAuftragsbearbeitung::BelegNrAendern(const QString& neueNummer) {
    int neu = 0;
    // The text must be a whole number: 4712 is accepted, 47a raises the error. Typing the present
    // number again ends below without a lock.
    if (!vcl::TryStrToInt(neueNummer, neu))
        throw db::Error(S("'%1' ist kein gültiger Integerwert").arg(neueNummer), 0, {});
    const int alt = IBBelegeTable->value(S("BELEGNR")).toInt();
    if (neu == alt) return;
    if (!Sperren()) return;
    try {
        const QMap<QString, QVariant> p{{S("NEU"), neu}, {S("ALT"), alt}};
        // The head goes first, so a number already in use fails here before anything else is
        // moved. The three updates share one commit: changing 4711 to 4712 either moves voucher,
        // journal and orders together or leaves them as they were.
        db::Sql::exec(m_database, m_transaction, S("update BELEGE set BELEGNR = :NEU where BELEGNR = :ALT"),
                      p);
        // References without a cascading key move along by hand.
        db::Sql::exec(m_database, m_transaction,
                      S("update JOURNAL set \"object_minorid\" = :NEU where \"object_majorid\" = 'VOU' and "
                        "\"object_minorid\" = :ALT"),
                      p);
        db::Sql::exec(m_database, m_transaction,
                      S("update BESTELLUNGEN set BELEGNR = :NEU where BELEGNR = :ALT"), p);
        m_transaction->commitRetaining();
    } catch (...) {
        Freigeben();
        throw;
    }
    IBBelegeTable->refresh();
    IBBelegeTable->locate(S("BELEGNR"), neu);
}

// ---- customer --------------------------------------------------------------------------------------

void TdmAuftragsbearbeitung::KundeUebernehmen(int kundenNr) {
    // Numbers below 1 mark an address that is not a customer; it is refused before the head is
    // touched.
    if (kundenNr < 1) throw EBelegError(S("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    KundeInBelegUebernehmen(*IBBelegeTable, *IBAdressenTable, kundenNr);
}

// ---- head handlers ---------------------------------------------------------------------------------

void TdmAuftragsbearbeitung::WaehrungGeaendert() {
    // The head is in the middle of an edit and has not scrolled, so the detail is closed and
    // opened to take up the new currency.
    IBBelegwaehrungTable->close();
    IBBelegwaehrungTable->open();
    MwstSatzAktualisieren();
    const double gespeichert = K("BELEGWAEHRUNG_KURSZUEURO")->asFloat();
    // A currency without a row in WAEHRUNGEN gives null. It counts as 0 in the comparison below
    // and would be stored as null.
    const QVariant neuV =
        IBBelegwaehrungTable->isEmpty() ? QVariant() : IBBelegwaehrungTable->value(S("KURSZUEURO"));
    const double neu = neuV.toDouble();
    // An import has nobody to ask: its vouchers take the currency's rate.
    if (gespeichert != 0 && gespeichert != neu && !ImportSilent) {
        const QString frage =
            vcl::Format(S("Wirklich neuen Wechselkurs in Beleg übernehmen? Gespeichert ist ein Kurs "
                          "von %.5f, der neue Kurs wäre %.5f."),
                        {gespeichert, neu});
        if (vcl::MessageDlg(frage, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes)
            K("BELEGWAEHRUNG_KURSZUEURO")->setValue(neuV);
    } else if (gespeichert == 0 || gespeichert != neu) {
        K("BELEGWAEHRUNG_KURSZUEURO")->setValue(neuV);
    }
    // Follows the rate, because the totals are kept in the voucher's currency and in the base
    // currency.
    BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
    const int vorgabe = IBMehrwertStTable->isEmpty() ? 0 : IBMehrwertStTable->value(S("VORGABE")).toInt();
    // VORGABE counts from 0 and is held within the four rates; a stored 5 becomes 3 and selects
    // MWST4.
    MwstVorgabeSetzen(qBound(0, vorgabe, 3));
}

void TdmAuftragsbearbeitung::MwstSatzAktualisieren() {
    IBMehrwertStTable->close();
    IBMehrwertStTable->open();
    // An empty set is no reason for a message on a voucher without tax.
    if (IBMehrwertStTable->isEmpty() && K("OHNEMWST")->asString() == QLatin1String("n"))
        MessageDlgOrLog(S("Keine passende Mehrwertsteuer vorhanden! Überprüfen Sie gegebenenfalls das "
                          "Gültigkeitsdatum!"),
                        vcl::MsgDlgType::Information, vcl::mbOK);
}

// Counts from 1, matching the columns MWST1 to MWST4. Null covers a closed or empty set as well as
// text that is no number, which keeps a missing rate apart from a real 0.
QVariant TdmAuftragsbearbeitung::MwstSatz(int nummer) const {
    if (!IBMehrwertStTable->active() || IBMehrwertStTable->isEmpty()) return {};
    const QString text = IBMehrwertStTable->value(QStringLiteral("MWST%1").arg(nummer)).toString().trimmed();
    double v = 0;
    if (text.isEmpty() || !vcl::TryStrToFloat(text, v)) return {};
    return v;
}

// Takes an index from 0, hence the step to the column number. The head's MWST is the rate that new
// positions copy; positions already there keep theirs. The signal is sent even when no head is in
// editing, so that a display can follow.
void TdmAuftragsbearbeitung::MwstVorgabeSetzen(int index) {
    m_mwstVorgabe = index;
    if (IBBelegeTable->isEditing()) {
        const QVariant satz = MwstSatz(index + 1);
        IBBelegeTable->setValue(S("MWST"), satz.isNull() ? QVariant(0) : satz);
    }
    Q_EMIT mwstVorgabeChanged(index);
}

void TdmAuftragsbearbeitung::ZahlungsartGeaendert() {
    const QVariant code = K("ZAHLUNGSART")->value();
    // Locating moves the lookup table to the payment type, and wert then reads from that row. If
    // the type is empty or unknown, the net days become 0 and both discount fields null, so the
    // terms of the previous type do not linger.
    const bool da = IBZahlungsartenTable->active() && !code.isNull() &&
                    IBZahlungsartenTable->locate(S("ZAHLUNGSART"), code);
    auto wert = [&](const char* column) { return da ? IBZahlungsartenTable->value(S(column)) : QVariant(); };
    const QVariant netto = wert("NETTOTAGE");
    K("NETTOTAGE")->setValue(netto.isNull() ? QVariant(0) : netto);
    K("SKONTOTAGE")->setValue(wert("SKONTOTAGE"));
    K("SKONTOSATZ")->setValue(wert("SKONTOSATZ"));
}

// ---- positions -------------------------------------------------------------------------------------

void TdmAuftragsbearbeitung::NeuePosition(db::DataSet& ds) {
    // The id comes from a generator, which a rollback does not turn back. Cancelled positions
    // therefore leave gaps in the ids.
    ds.setValue(S("POSITIONSID"), GenId(*m_database, S("G_POSITIONSID"), 1));
    ds.setValue(S("BELEGNR"), IBBelegeTable->value(S("BELEGNR")));
    ds.setValue(S("EINRICHTUNGSPOSITION"), S("n"));
    // Runs the quantity handler, but the row has no article yet, so neither a graduated price nor
    // the stock is looked up.
    ds.setValue(S("STUECK"), 1);
    ds.setValue(S("RABATT"), QVariant());
    ds.setValue(S("PREIS"), QVariant());
    ds.setValue(S("GESAMTPREIS"), QVariant());
    // The rate is copied from the head at this moment. On a voucher without tax it stays null.
    ds.setValue(S("MWST"), K("OHNEMWST")->asString() == QLatin1String("n") ? K("MWST")->value() : QVariant());
}

void TdmAuftragsbearbeitung::PositionVorPost(db::DataSet& ds) {
    // Posts made by the calculation of the totals must not alter the type of a position.
    if (SummenBerechnungLaeuft) return;
    const bool ohneArt = ds.value(S("ARTIKELART")).toString().trimmed().isEmpty();
    const bool ohneNr = ds.value(S("ARTIKELNUMMER")).toString().trimmed().isEmpty();
    if (ohneArt && ohneNr) {
        // Set before the type is written, since ArtikelartGeaendert would otherwise open the type
        // list in the middle of a post. A row with neither type nor number becomes SON; on a
        // credit note it stays without a type.
        ArtikelartBehandelt = true;
        if (Typ() != btGutschrift) ds.setValue(S("ARTIKELART"), S("SON"));
    }
}

void TdmAuftragsbearbeitung::ArtikelnummerGeaendert() {
    const QVariant nr = P("ARTIKELNUMMER")->value();
    // ArtikelFuellungLaeuft guards against re-entry: a number written while an article is being
    // filled in must not start another fill. An emptied number ends here too, which lets
    // ArtikelAuswahlOeffnen clear it quietly.
    if (Typ() == btGutschrift || nr.isNull() || nr.toString().trimmed().isEmpty() || ArtikelFuellungLaeuft)
        return;
    if (ArtikelEinfuegen(nr)) return;
    // An import has nobody to choose an article. The unknown number stays on the position and goes
    // to the log, if there is an importer to write it.
    if (ImportSilent) {
        if (CurrentImporter)
            CurrentImporter->Log(
                S("Artikel mit der Nummer %1 existiert nicht mehr. Beleg muss überprüft werden!!!")
                    .arg(nr.toString()),
                false);
        return;
    }
    ArtikelAuswahlOeffnen();
}

void TdmAuftragsbearbeitung::ArtikelartGeaendert() {
    if (VorgabeBelegtyp != -1 || Typ() == btGutschrift) return;
    // ArtikelartBehandelt is used up here: it silences one change and is then reset. The type that
    // VertragspositionEinfuegen writes arrives with m_artikelartwahlLaeuft set and also stops at
    // this point.
    if (P("ARTIKELART")->isNull() || m_artikelartwahlLaeuft || ArtikelartBehandelt) {
        ArtikelartBehandelt = false;
        return;
    }
    if (!ArtikelFuellungLaeuft) VertragspositionEinfuegen(false);
}

// Reached from a change of the type with false, in which case a type that matches needs no list;
// true shows the list regardless.
void TdmAuftragsbearbeitung::VertragspositionEinfuegen(bool listeErzwingen) {
    db::DataSet& pos = *IBBelegePositionenTable;
    if (!pos.isEditing() && !PositionenEditierbar()) return;
    // This method writes ARTIKELART itself. Without the flag that write would come back through
    // the handler and open the list again.
    Flag laeuft(m_artikelartwahlLaeuft);
    std::unique_ptr<TfmArtikelarten> arten(
        TQuandrelForm::CreateOnDatabase<TfmArtikelarten>(nullptr, m_database, true));
    const QString art = pos.isEmpty() ? QString() : pos.value(S("ARTIKELART")).toString().trimmed();
    if (!art.isEmpty()) arten->Positionieren(art);
    ArtikelartBehandelt = true;
    // If son is typed and the list lands on SON, the two match apart from case: no dialog appears,
    // and the spelling of the list is written. If the list lands elsewhere or the type is empty,
    // the user has to choose.
    const bool ohneListe =
        !listeErzwingen && !art.isEmpty() && arten->Artikelart().compare(art, Qt::CaseInsensitive) == 0;
    // Leaving the list without a choice empties the type, so an unknown one does not stay on the
    // row.
    if (!ohneListe && arten->ShowModal() != vcl::mrOk) {
        if (!pos.isEditing()) pos.edit();
        pos.setValue(S("ARTIKELART"), QVariant());
        return;
    }
    const QString gewaehlt = arten->Artikelart();
    if (!pos.isEditing()) pos.edit();
    pos.setValue(S("ARTIKELART"), gewaehlt);
    if (Typ() != btRechnung) return;
    // Contract objects are billed through their pickers; until those exist the type alone is written.
    static const QStringList vertragsarten{S("CLC"), S("SRV"), S("VHS"), S("DOM"), S("RED"),
                                           S("SQL"), S("DIN"), S("TRF"), S("DLS")};
    if (vertragsarten.contains(gewaehlt.toUpper())) return;
    // An article chosen under the earlier type no longer fits. The handler ignores the empty
    // number, so this does not open the picker by itself.
    pos.setValue(S("ARTIKELNUMMER"), QVariant());
    // A type with articles goes on to the picker, which narrows its search by the type just
    // written. Other types have no article to supply a text, so their own description becomes the
    // text of the position.
    if (ArtikelartHatArtikel(gewaehlt)) {
        if (!ArtikelFuellungLaeuft) ArtikelAuswahlOeffnen();
    } else {
        SetFieldTextCut(*pos.fieldByName(S("BEZEICHNUNG")), ArtikelartBeschreibung(gewaehlt));
    }
}

void TdmAuftragsbearbeitung::ArtikelAuswahlOeffnen() {
    db::DataSet& pos = *IBBelegePositionenTable;
    if (!pos.isEditing()) return;
    std::unique_ptr<TfmArtikelAuswahl> w(
        TQuandrelForm::CreateOnDatabase<TfmArtikelAuswahl>(nullptr, m_database, true));
    // The picker starts with what the row already holds, so a mistyped number can be corrected
    // instead of entered again.
    w->edSearchArtikelArt->setText(pos.value(S("ARTIKELART")).toString().trimmed());
    w->edSearchArtikelNummer->setText(pos.value(S("ARTIKELNUMMER")).toString().trimmed());
    if (w->ShowModal() == vcl::mrOk && w->ibqryArtikel->active() && !w->ibqryArtikel->isEmpty()) {
        // Otherwise the number is cleared, because the dialog also opens for numbers that matched
        // no article, and such a number would remain.
        ArtikelEinfuegen(w->ibqryArtikel->value(S("ARTIKELNUMMER")));
    } else if (pos.isEditing()) {
        pos.setValue(S("ARTIKELNUMMER"), QVariant());
    }
}

void TdmAuftragsbearbeitung::FreitextEinfuegen(const QString& text) {
    if (!PositionenEditierbar()) return;
    db::DataSet& pos = *IBBelegePositionenTable;
    // An open position is saved before the text is added behind it.
    if (pos.isEditing()) pos.post();
    // The two-character line end is tried first. A\r\nB thus gives two positions; with \r ahead of
    // it, an empty third would appear in between. Blank lines in the text do become positions with
    // an empty description.
    const QStringList zeilen = text.split(QRegularExpression(S("\r\n|\n|\r")));
    for (const QString& zeile : zeilen) {
        pos.append();
        // Free text needs no type list.
        ArtikelartBehandelt = true;
        pos.setValue(S("ARTIKELART"), S("SON"));
        SetFieldTextCut(*pos.fieldByName(S("BEZEICHNUNG")), zeile);
        pos.post();
    }
}

void TdmAuftragsbearbeitung::PreisAusBruttoRechner() {
    if (!PositionenEditierbar()) return;
    db::DataSet& pos = *IBBelegePositionenTable;
    if (!pos.isEditing()) pos.edit();
    // On a voucher without tax, gross and net are the same, so the calculator works with 0
    // whatever rate the position carries.
    const double satz = ja(K("OHNEMWST")->value()) ? 0 : P("MWST")->asFloat();
    const QVariant alt = P("PREIS")->value();
    const double netto = BruttoRechnerZeigen(satz, alt.toDouble());
    // A price that was never set stays null when the calculator returns 0. An unchanged price is
    // not written either, which spares the price handler and its recalculation.
    if (alt.isNull() && netto == 0) return;
    if (netto != alt.toDouble()) pos.setValue(S("PREIS"), netto);
}

// ---- list ------------------------------------------------------------------------------------------

QString TdmAuftragsbearbeitung::SuchBedingung(const TBelegSuche& s) {
    QStringList teile;
    SearchConditions nummern;
    if (!s.belegNr.isEmpty()) nummern << qMakePair(S("BelegNr"), s.belegNr);
    if (!s.kundenNr.isEmpty()) nummern << qMakePair(S("KundenNr"), s.kundenNr);
    if (!nummern.isEmpty()) teile << BuildStartingWithCondition(nummern, false);
    // Matches the text anywhere in the column. The column goes through UPPER and the search text
    // through UpperCaseForSearch, so both sides are compared in capitals.
    auto like = [&](const char* spalte, const QString& text) {
        if (!text.isEmpty())
            teile << S("UPPER(%1) LIKE %2")
                         .arg(S(spalte),
                              literal(QLatin1Char('%') + UpperCaseForSearch(text) + QLatin1Char('%')));
    };
    like("KundenFirma", s.firma);
    like("KundenName", s.name);
    // A date counts if its box is ticked and it is valid. Both limits are inclusive, so the same
    // day in both finds the vouchers of that day.
    if (s.mitDatumVon && s.datumVon.isValid())
        teile << S("%1 >= %2").arg(S("Belegdatum"), literal(FormatIsoDate(s.datumVon)));
    if (s.mitDatumBis && s.datumBis.isValid())
        teile << S("%1 <= %2").arg(S("Belegdatum"), literal(FormatIsoDate(s.datumBis)));
    return teile.join(S(" and "));
}

void TdmAuftragsbearbeitung::SucheAnwenden(const TBelegSuche& suche) {
    // Replaces the whole filter, including one set by GeschlosseneAusblenden or AufBelegFiltern;
    // the conditions do not add up.
    IBBelegeTable->setFilter(SuchBedingung(suche));
}

void TdmAuftragsbearbeitung::GeschlosseneAusblenden(bool ausblenden) {
    Flag laeuft(FilterWechselLaeuft);
    // The filter is set before the data is opened, so the first opening already reads the
    // shortened list. Switching it off removes a search condition as well.
    IBBelegeTable->setFilter(ausblenden ? S("BelegStatus <> 1 and BelegTyp <> %1").arg(int(btStornorechnung))
                                        : QString());
    if (!m_dataOpened) OpenData();
    IBBelegeTable->first();
}

void TdmAuftragsbearbeitung::NachDatumSortieren(bool nachDatum) {
    // Both orders are descending, so the newest or highest voucher stands at the top.
    IBBelegeTable->setIndexName(nachDatum ? S("IDX_BELEGE_DATUM_DESC") : S("IDX_BELEGE_BELEGNR_DESC"));
}

void TdmAuftragsbearbeitung::AufBelegFiltern(int belegNr) {
    IBBelegeTable->setFilter(S("BELEGNR = %1").arg(belegNr));
}

// ---- output ----------------------------------------------------------------------------------

void TdmAuftragsbearbeitung::AusgabeProtokollieren(const std::function<void()>& ausgabe, const QString& text,
                                                   int aktion) {
    // The entry is written after the output has succeeded, so a failed print leaves none. Each
    // output is committed on its own: if printing works and the mail after it fails, the entry for
    // the print remains.
    try {
        ausgabe();
        GlobalTables->AddJournalEntry(text, S("VOU"), IBBelegeTable->value(S("BELEGNR")).toInt(), aktion,
                                      m_transaction);
    } catch (...) {
        m_transaction->rollbackRetaining();
        throw;
    }
    m_transaction->commitRetaining();
}

void TdmAuftragsbearbeitung::Ausgeben() {
    const int nr = IBBelegeTable->value(S("BELEGNR")).toInt();
    const QString filter = IBBelegeTable->filter();
    IBBelegeTable->disableControls();
    try {
        // The filter in force may hide this voucher, so it is lifted for the output and put back
        // afterwards, on the error path too. The number is read beforehand, as lifting the filter
        // can move the row.
        IBBelegeTable->setFilter({});
        IBBelegeTable->locate(S("BELEGNR"), nr);
        if (IBBelegeTable->value(S("VERSANDPERDRUCK")).toString() == QLatin1String("j"))
            AusgabeProtokollieren([this] { BelegDrucken(*IBBelegeTable, *IBAdressenTable, 0); },
                                  S("Ausgedruckt"), 1);
        // Print and mail are independent: a voucher with both flags set to j is printed first and
        // then sent, and one with neither leaves without any output.
        if (IBBelegeTable->value(S("VERSANDPERMAIL")).toString() == QLatin1String("j"))
            AusgabeProtokollieren([this] { BelegPerMailVersenden(*IBBelegeTable, *IBAdressenTable); },
                                  S("Ausgegeben per eMail"), 0);
    } catch (...) {
        IBBelegeTable->setFilter(filter);
        IBBelegeTable->locate(S("BELEGNR"), nr);
        IBBelegeTable->enableControls();
        throw;
    }
    IBBelegeTable->setFilter(filter);
    IBBelegeTable->locate(S("BELEGNR"), nr);
    IBBelegeTable->enableControls();
}

void TdmAuftragsbearbeitung::PerMailVersenden() {
    AusgabeProtokollieren([this] { BelegPerMailVersenden(*IBBelegeTable, *IBAdressenTable); },
                          S("Ausgegeben per eMail"), 0);
}

std::pair<int, int> TdmAuftragsbearbeitung::OffenerBelegNrBereich() const {
    db::Sql q(m_database, m_transaction);
    q.setSql(S("SELECT MIN(BELEGNR), MAX(BELEGNR) FROM BELEGE WHERE BELEGSTATUS = 0"));
    q.execute();
    // The aggregate yields a row even if no voucher matches. Its values are then null and become
    // 0, so the caller gets 0 and 0.
    if (!q.next()) return {0, 0};
    return {q.value(0).toInt(), q.value(1).toInt()};
}

// Calls jeBeleg once per voucher of the inclusive range. The controls stay enabled, unlike in
// BelegeExportieren, and the earlier filter returns afterwards, also when the callback throws.
void TdmAuftragsbearbeitung::BereichAbgehen(int von, int bis, const std::function<void()>& jeBeleg) {
    const QString filter = IBBelegeTable->filter();
    try {
        IBBelegeTable->setFilter(S("BELEGNR >= %1 and BELEGNR <= %2").arg(von).arg(bis));
        // The list runs newest first: from its end, the vouchers come in ascending order.
        IBBelegeTable->last();
        while (!IBBelegeTable->isEmpty()) {
            jeBeleg();
            // Lets the window repaint during a long run. User input is handled as well, so
            // whatever could move the list or change its filter should be disabled by the caller.
            QCoreApplication::processEvents();
            // The check follows the work, so the top row is handled too: with three vouchers the
            // rows 3, 2 and 1 are processed and the loop ends there.
            if (IBBelegeTable->bof() || IBBelegeTable->recNo() <= 1) break;
            IBBelegeTable->prior();
        }
    } catch (...) {
        IBBelegeTable->setFilter(filter);
        throw;
    }
    IBBelegeTable->setFilter(filter);
}

void TdmAuftragsbearbeitung::BelegeDrucken(int von, int bis, bool einmal) {
    BereichAbgehen(von, bis, [this, einmal] {
        // Makes sure the address read belongs to the voucher the list has just moved to.
        IBAdressenTable->refresh();
        BelegDrucken(*IBBelegeTable, *IBAdressenTable, einmal ? 1 : 0);
    });
}

void TdmAuftragsbearbeitung::BelegeTicketsDrucken(int von, int bis) {
    BereichAbgehen(von, bis, [this] { BelegMitTicketsDrucken(*IBBelegeTable, *IBAdressenTable); });
}

// Takes the vouchers of the list as it is filtered and sorted at the moment, from the top; it sets
// no range of its own.
void TdmAuftragsbearbeitung::BelegeExportieren(const QString& ordner, bool pdf, bool html) {
    // The list's details stand still with it: each voucher's customer is read anew here.
    db::Query kunde;
    kunde.setDatabase(m_database);
    kunde.setTransaction(m_transaction);
    kunde.setSql(S("select * from ADRESSEN where KUNDENNR = :KUNDENNR"));
    kunde.setReadOnly(true);
    IBBelegeTable->disableControls();
    try {
        for (IBBelegeTable->first(); !IBBelegeTable->eof(); IBBelegeTable->next()) {
            // Closed before the parameter changes, so that the next open runs with the new
            // customer number.
            kunde.close();
            kunde.setParam(S("KUNDENNR"), IBBelegeTable->value(S("KUNDENNR")));
            kunde.open();
            BelegExportieren(*IBBelegeTable, kunde, ordner, pdf, html);
            QCoreApplication::processEvents();
        }
    } catch (...) {
        IBBelegeTable->enableControls();
        throw;
    }
    IBBelegeTable->enableControls();
}
