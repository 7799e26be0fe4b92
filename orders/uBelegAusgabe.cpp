/*
 * Turns one voucher into paper, a queued e-mail with its PDF, or exported files. Each output first
 * builds a BelegReport, which lends the voucher's transaction to the report holder's queries and
 * gives it back when it goes out of scope. The customer's settings and the voucher's type then
 * decide, through the table in ausgabeart, which template is loaded. Printing hands the loaded
 * report to the holder; mailing and exporting lay it out first and write files from the prepared
 * pages. Mailing queues the outbox row before it writes the PDF and deletes that row if the
 * writing fails.
 */
#include "orders/uBelegAusgabe.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uReports.h"
#include "customers/uDialIn_AccountsData.h"
#include "customers/uEMail_AusgangData.h"
#include "customers/uReportSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

// Decodes UTF-8, because the subjects and messages passed through it hold umlauts; read as
// Latin-1, each of them would turn into two characters.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// What each voucher type prints and mails with.
struct Ausgabeart {
    // Pointers to members, not values: one static table serves every customer, and
    // rs.*(art->druck) reads the chosen field from the settings just loaded.
    QString TReportSettings::*druck;
    int TReportSettings::*kopien;
    QString TReportSettings::*mail;
    // The three %s are filled in this order: company name, voucher date, recipient.
    const char* betreff;
    // Handed to QueueEMail as its first argument; it is a numbering of its own, so voucher type 1
    // mails with 4.
    int emailArt;
};

const Ausgabeart* ausgabeart(int typ) {
    // The position in the table is the BELEGTYP, so rows must not be reordered. Type 3, for
    // example, takes the fourth row: the Auftragsbestätigung templates and mail kind 6. Type 4
    // shares the invoice's templates and copies and differs in subject and mail kind.
    static const Ausgabeart arten[] = {
        {&TReportSettings::REPORT_RECHNUNG, &TReportSettings::KOPIEZAHL_RECHNUNG,
         &TReportSettings::REPORT_RECHNUNG_MAIL, "%s - Rechnung vom %s für %s", 0},
        {&TReportSettings::REPORT_GUTSCHRIFT, &TReportSettings::KOPIEZAHL_GUTSCHRIFT,
         &TReportSettings::REPORT_GUTSCHRIFT_MAIL, "%s - Gutschrift vom %s für %s", 4},
        {&TReportSettings::REPORT_ANGEBOT, &TReportSettings::KOPIEZAHL_ANGEBOT,
         &TReportSettings::REPORT_ANGEBOT_MAIL, "%s - Angebot vom %s für %s", 5},
        {&TReportSettings::REPORT_AUFTRAGSBESTAETIGUNG, &TReportSettings::KOPIEZAHL_AUFTRAGSBESTAETIGUNG,
         &TReportSettings::REPORT_AUFTRAGSBEST_MAIL, "%s - Auftragsbestätigung vom %s für %s", 6},
        {&TReportSettings::REPORT_RECHNUNG, &TReportSettings::KOPIEZAHL_RECHNUNG,
         &TReportSettings::REPORT_RECHNUNG_MAIL, "%s - Stornorechnung vom %s für %s", 9},
    };
    // The bound 5 is the table's length and has to grow with it. Other types give nullptr, which
    // each caller must test.
    return typ >= 0 && typ < 5 ? &arten[typ] : nullptr;
}

// An unloaded or closed settings table reads like an empty setting, so callers need their own
// fallback.
QString einstellung(const char* column) {
    if (!GlobalTables || !GlobalTables->IBDefaultSettingsTable->active()) return {};
    return GlobalTables->IBDefaultSettingsTable->value(QLatin1String(column)).toString();
}

// An empty, non-numeric, zero or negative setting gives 300; "600" gives 600.
int dpi() {
    bool ok = false;
    const int d = einstellung("REPORT_DEFAULTDPI").toInt(&ok);
    return ok && d > 0 ? d : 300;
}

TReportSettings einstellungen(db::DataSet& kunde) {
    // ReadReportSettings takes a data source, so the customer dataset is wrapped in one that lives
    // just for this call.
    dbctrls::DataSource source(nullptr, &kunde);
    TReportSettings rs;
    ReadReportSettings(&source, rs);
    return rs;
}

// True as soon as one row comes back. The SQL must contain :BelegNr, and it runs in the voucher's
// transaction so that uncommitted positions count too.
bool hatPosition(db::DataSet& beleg, int belegNr, const QString& sql) {
    db::Sql q(beleg.database(), beleg.transaction());
    q.setSql(sql);
    q.setInt(QStringLiteral("BelegNr"), belegNr);
    q.execute();
    return q.next();
}

// The report holder read in the voucher dataset's transaction for the time of one output, so a
// voucher the caller has not committed yet prints as written. Without a holder (a run without
// the program's window) one is made for the output.
class BelegReport {
public:
    explicit BelegReport(db::DataSet& beleg)
        : m_beleg(beleg), m_nr(beleg.value(QStringLiteral("BELEGNR")).toInt()),
          m_typ(beleg.value(QStringLiteral("BELEGTYP")).toInt()) {
        if (!fmReport) m_eigener = std::make_unique<TfmReport>(beleg.database(), beleg.transaction());
        // Read from fmReport in both cases, so a holder made here is found through the global that
        // its constructor has to set.
        m_holder = fmReport;
        for (db::Query* q : abfragen()) {
            q->close();
            // Remembered in the order of abfragen(), since zurueck pairs transactions and queries
            // by index.
            m_transaktionen.append(q->transaction());
            q->setTransaction(beleg.transaction());
        }
        try {
            m_holder->OpenVoucherReportData(m_nr);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the borrowed queries must be
            // given back by hand here.
            zurueck();
            throw;
        }
    }
    ~BelegReport() { zurueck(); }
    BelegReport(const BelegReport&) = delete;
    BelegReport& operator=(const BelegReport&) = delete;

    int nr() const { return m_nr; }
    int typ() const { return m_typ; }
    TfmReport& holder() { return *m_holder; }

    // A report on the voucher with the template loaded; an empty name fails like a missing file.
    std::unique_ptr<report::Report> laden(const QString& vorlage) {
        auto r = m_holder->NewReport();
        r->setDatabase(m_beleg.database(), m_beleg.transaction());
        r->setVariable(QStringLiteral("intBelegNr"), m_nr);
        if (vorlage.trimmed().isEmpty())
            throw report::ReportError(report::LoadErrorMessage(GlobalTables ? GlobalTables->ReportDirectory()
                                                                            : AbsoluteDirectory(QString())));
        r->loadFromFile(m_holder->ReportFileName(vorlage));
        return r;
    }
    std::unique_ptr<report::Report> evn(bool perDruck) {
        auto r = laden(QStringLiteral("EVN.frf"));
        // The two flags are opposites, so the template always sees exactly one of them set.
        r->setVariable(QStringLiteral("EVN_perDruck"), perDruck);
        r->setVariable(QStringLiteral("EVN_perMail"), !perDruck);
        return r;
    }

private:
    // The holder's datasets closed and back on their own transaction.
    void zurueck() {
        const QList<db::Query*> qs = abfragen();
        for (int i = 0; i < qs.size(); ++i) {
            // Closed before the transaction is swapped, so no query stays open on the voucher's
            // transaction after the output.
            qs[i]->close();
            qs[i]->setTransaction(m_transaktionen.value(i));
        }
    }
    QList<db::Query*> abfragen() const {
        return {m_holder->ibqryBelegKunde, m_holder->ibqryBelegPositionen, m_holder->ibqryZahlungsart,
                m_holder->ibqryBeleg};
    }
    db::DataSet& m_beleg;
    // Read once on construction; moving the voucher dataset later does not change which voucher is
    // reported.
    int m_nr, m_typ;
    // Empty when the program already had a holder; otherwise it keeps the temporary one alive
    // until after zurueck has run.
    std::unique_ptr<TfmReport> m_eigener;
    TfmReport* m_holder = nullptr;
    QList<db::Transaction*> m_transaktionen;
};

report::PreparedReport vorbereitet(report::Report& r) {
    try {
        return r.prepare();
    } catch (const report::ReportError& e) {
        // Puts the PDF context in front of the report's own message; exceptions of other types
        // pass through unchanged.
        throw report::ReportError(S("Konnte Report nicht vorbereiten für den PDF-Export!\n\n") + e.message());
    }
}

void zeileEntfernen(db::DataSet& beleg, int emailId) {
    // Same transaction as the one QueueEMail was given, so the row is found although nothing is
    // committed yet.
    db::Sql q(beleg.database(), beleg.transaction());
    q.setSql(QStringLiteral("DELETE FROM EMAIL_AUSGANG WHERE EMAILID = :ID"));
    q.setInt(QStringLiteral("ID"), emailId);
    q.execute();
}

} // namespace

QString BelegPdfDateiName(db::DataSet& beleg) {
    const QString name = QStringLiteral("%1-%2.pdf")
                             .arg(beleg.value(QStringLiteral("KUNDENNR")).toInt())
                             .arg(beleg.value(QStringLiteral("BELEGNR")).toInt());
    return beleg.value(QStringLiteral("BELEGTYP")).toInt() == 4 ? QStringLiteral("Storno_") + name : name;
}

void BelegDrucken(db::DataSet& beleg, db::DataSet& kunde, int kopien) {
    BelegReport br(beleg);
    const TReportSettings rs = einstellungen(kunde);
    const Ausgabeart* art = ausgabeart(br.typ());
    // A type outside the table prints nothing and raises nothing, whereas mailing raises for it.
    if (!art) return;
    auto r = br.laden(rs.*(art->druck));
    br.holder().PrintReport(*r, kopien != 0 ? kopien : rs.*(art->kopien));
    // The itemised record follows the invoice preset, not `kopien`: called with 3, the voucher
    // prints three times and the record KOPIEZAHL_RECHNUNG times.
    if (HasItemisedDialInAccounts(*beleg.database(), br.nr(), beleg.transaction()))
        br.holder().PrintReport(*br.evn(true), rs.KOPIEZAHL_RECHNUNG);
}

void BelegPerMailVersenden(db::DataSet& beleg, db::DataSet& kunde) {
    BelegReport br(beleg);
    const TReportSettings rs = einstellungen(kunde);
    const Ausgabeart* art = ausgabeart(br.typ());
    if (!art) throw report::ReportError(S("Konnte Report nicht vorbereiten für den PDF-Export!"));
    auto r = br.laden(rs.*(art->mail));
    // Laid out before the outbox is touched, so a broken template raises while there is no row to
    // take back.
    const report::PreparedReport seiten = vorbereitet(*r);

    // trimmed: the subject and the messages name the customer without the column's padding
    QString empfaenger = beleg.value(QStringLiteral("KUNDENFIRMA")).toString().trimmed();
    // The person's name stands in when the company is blank.
    if (empfaenger.isEmpty()) empfaenger = beleg.value(QStringLiteral("KUNDENNAME")).toString().trimmed();
    const QString betreff = vcl::Format(
        S(art->betreff),
        {GlobalTables ? GlobalTables->CompanyName() : QString(),
         beleg.value(QStringLiteral("BELEGDATUM")).toDate().toString(QStringLiteral("dd-MM-yyyy")),
         empfaenger});
    const QString datei = BelegPdfDateiName(beleg);
    const int kundenNr = beleg.value(QStringLiteral("KUNDENNR")).toInt();

    // The outbox unseen, as the run and the editor use it.
    TdmeMailAusgang ausgang;
    ausgang.SetDatabase(beleg.database());
    int emailId = 0;
    // This failure needs no delete, because emailId is assigned only when QueueEMail returns. Only
    // EEmailCreateException is turned into the message about the customer's master data.
    try {
        emailId = ausgang.QueueEMail(
            art->emailArt, GetCustomerEmail(*beleg.database(), QStringLiteral("KUNDENNR"), kundenNr, true),
            betreff, einstellung("EMAIL_TEXT"), datei, QDateTime::currentDateTime(), 0,
            beleg.value(QStringLiteral("RECHNUNGSLAUFID")).toInt(), kundenNr, QString(), false,
            beleg.transaction());
    } catch (const EEmailCreateException& e) {
        throw EBelegAusgabeError(
            S("Kann eMail für Kunden %1 nicht erstellen. Überprüfen sie den Kunden bitte "
              "in den Stammdaten! Fehler war: %2")
                .arg(empfaenger, e.message()));
    }
    // A row whose PDF was not written would send a mail without its voucher: it goes again.
    try {
        const QString ordner = AbsoluteDirectory(einstellung("DEFAULTPDFVERZEICHNIS"));
        QDir().mkpath(ordner);
        seiten.exportPdf(QDir(ordner).filePath(datei), dpi());
        const QString evnDatei = QDir(ordner).filePath(QStringLiteral("EVN_") + datei);
        if (HasMailedItemisedDialInAccounts(*beleg.database(), br.nr(), beleg.transaction())) {
            auto evn = br.evn(false);
            vorbereitet(*evn).exportPdf(evnDatei, dpi());
        } else if (QFile::exists(evnDatei) && !QFile::remove(evnDatei)) {
            throw report::ReportError(
                QStringLiteral("Die Datei %1 kann nicht gelöscht werden.").arg(evnDatei));
        }
    } catch (...) {
        zeileEntfernen(beleg, emailId);
        throw;
    }
}

void BelegMitTicketsDrucken(db::DataSet& beleg, db::DataSet& kunde) {
    BelegDrucken(beleg, kunde, 0);
    // Built only after BelegDrucken has returned and released the holder, so the transactions
    // saved here are the holder's own again.
    BelegReport br(beleg);
    // The inner join drops positions whose article number is not in LAGERDATEN, such as free text
    // lines.
    if (hatPosition(
            beleg, br.nr(),
            QStringLiteral("SELECT FIRST 1 1 FROM BELEGPOSITIONEN P JOIN LAGERDATEN L ON L.ARTIKELNUMMER "
                           "= P.ARTIKELNUMMER WHERE P.BELEGNR = :BelegNr AND P.ARTIKELART = 'VER' AND "
                           "L.UMTAUSCH_TICKET = 'j'")))
        br.holder().PrintReport(*br.laden(QStringLiteral("ticket.frf")), 1);
    // In SQL a null LAGERORT fails the <> test as well, so an article without a storage place
    // causes no packing slip.
    if (hatPosition(
            beleg, br.nr(),
            QStringLiteral("SELECT FIRST 1 1 FROM BELEGPOSITIONEN P JOIN LAGERDATEN L ON L.ARTIKELNUMMER "
                           "= P.ARTIKELNUMMER WHERE P.BELEGNR = :BelegNr AND L.LAGERORT <> 'kein Lager'")))
        br.holder().PrintReport(*br.laden(QStringLiteral("Packschein.frf")), 1);
}

void BelegExportieren(db::DataSet& beleg, db::DataSet& kunde, const QString& ordner, bool pdf, bool html) {
    BelegReport br(beleg);
    const TReportSettings rs = einstellungen(kunde);
    const Ausgabeart* art = ausgabeart(br.typ());
    if (!art) return;
    // The report is a temporary that ends with this statement; both exports then share the one
    // layout held in `seiten`.
    const report::PreparedReport seiten = br.laden(rs.*(art->druck))->prepare();
    // Unlike the mailed PDF, a type 4 voucher gets no Storno_ prefix here: it exports as
    // 4711-20071.pdf.
    const QString basis = QDir(ordner).filePath(
        QStringLiteral("%1-%2").arg(beleg.value(QStringLiteral("KUNDENNR")).toInt()).arg(br.nr()));
    if (pdf) seiten.exportPdf(basis + QStringLiteral(".pdf"), dpi());
    if (html) seiten.exportHtml(basis + QStringLiteral(".html"), dpi());
}
