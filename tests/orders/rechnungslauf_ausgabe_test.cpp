// The invoice run through the real voucher output (templates, PDF folder, outbox) and the real
// undo of the invoice-run management: what the clerk finds after a run, and that a run undone and
// run again bills the same.
#include "tests/orders/AusgabeFixture.h"
#include "tests/orders/RechnungsLaufFixture.h"

#include "orders/uRechnungslaeufeVerwaltenData.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using lauf_test::L;

namespace {

// Keeps the log only: printing and mailing are the output's own.
struct NurProtokoll : IRechnungsLaufAnzeige {
    QStringList zeilen;
    void Protokoll(const QString& z) override {
        // Empty lines are dropped, so the last entry is the run's closing message and not a blank.
        if (!z.isEmpty()) zeilen << z;
    }
};

// Joins the invoice run's fixture with the output's folder and templates, so that a run here
// really writes PDF files and outbox rows.
struct LaufMitAusgabe : lauf_test::RechnungsLaufFixture, ausgabe_test::AusgabeOrdner {
    NurProtokoll protokoll;

    void SetUp() override {
        RechnungsLaufFixture::SetUp();
        einrichten(*c);
        vorlage(L("Rechnung"));
        vorlage(L("RechnungMail"));
        // The tables exist since the base SetUp, so the settings are read again to show what was
        // set up after that.
        tables->IBDefaultSettingsTable->refresh();
        ausgeben();
        dialogs.answer = vcl::mrNo; // print all at once
    }
    // A new run printing and mailing through the voucher output.
    void ausgeben() {
        // neuerLauf() gives a fresh run object, so log and print option have to be set each time.
        // A second run in the same test therefore starts with a call to this method.
        neuerLauf();
        lauf->Anzeige = &protokoll;
        lauf->Optionen.Drucken = true;
    }
    // A customer with print and mail output; `adresse` empty: without voucher e-mail address.
    void kunde(int nr, const QString& adresse) {
        // Calls the base method of the same name with extra columns and their values; both lists
        // must keep the same order. An empty address becomes an unquoted NULL, any other is put in
        // quotes.
        RechnungsLaufFixture::kunde(
            nr,
            L("RECHNUNGPERMAIL,BELEG_EMAILADRESSE,REPORT_RECHNUNG,REPORT_RECHNUNG_MAIL,KOPIEZAHL_RECHNUNG"),
            L("'j',%1,'Rechnung.frf','RechnungMail.frf',1")
                .arg(adresse.isEmpty() ? L("NULL") : L("'%1'").arg(adresse)));
    }
    // The rows another workstation reads, columns joined by " | " as the clerk reads them.
    QStringList zeilen(const char* sql, int wert) {
        QStringList out;
        // A connection of its own sees only what has been committed, so the expectations cover
        // what the run really left behind.
        auto other = verbinden();
        db::Sql q(&other->db, &other->tr);
        other->tr.start();
        q.setSql(L(sql));
        q.setInt(L("P"), wert);
        q.execute();
        while (q.next()) {
            QStringList spalten;
            for (int i = 0; i < q.columnCount(); ++i) {
                const QVariant v = q.value(i);
                // Dates and amounts are put in the clerk's format, so expected rows can be written
                // as plain text; other types use their own text form.
                spalten << (v.typeId() == QMetaType::QDate    ? v.toDate().toString(L("dd.MM.yyyy"))
                            : v.typeId() == QMetaType::Double ? lauf_test::geld(v)
                                                              : v.toString());
            }
            out << spalten.join(L(" | "));
        }
        return out;
    }
    // The output journal of an invoice, oldest first.
    QString journal(int nr) {
        // Type 1 stands for printed and 0 for mailed, so "1,0" means printed first, then mailed.
        // The column names are quoted because they are stored in lower case.
        return zeilen("SELECT \"action_type\" FROM JOURNAL WHERE \"object_majorid\" = 'VOU' AND "
                      "\"object_minorid\" = :P AND \"action_type\" IN (0, 1) ORDER BY \"journal_id\"",
                      nr)
            .join(L(","));
    }
    // The outbox rows of an invoice: address, subject, attachment, run, customer, unsent.
    QStringList ausgang(int nr) {
        // Finds the rows by the attachment's name, customer number and voucher number joined by a
        // hyphen, rather than by the run. A mail queued twice would therefore show up as a second
        // row.
        return zeilen("SELECT AN, SUBJECT, ATTACHEMENT, RECHNUNGSLAUFID, KUNDENNR, SENDESTATUS FROM "
                      "EMAIL_AUSGANG WHERE ATTACHEMENT = "
                      "(SELECT KUNDENNR FROM BELEGE WHERE BELEGNR = :P) || '-' || :P || '.pdf'",
                      nr);
    }
    // The run's invoices: customer, total, and each position's text, period and amount.
    QStringList rechnungenDesLaufs(int laufId) {
        // The voucher number is left out and the order goes by customer and position, so the lists
        // of two runs can be equal even if the numbers are dealt out differently.
        return zeilen("SELECT B.KUNDENNR, B.GESAMTPREIS, P.BEZEICHNUNG, P.ALTESABGERECHNETBIS, "
                      "P.ABGERECHNETBIS, P.GESAMTPREIS FROM BELEGE B JOIN BELEGPOSITIONEN P ON P.BELEGNR = "
                      "B.BELEGNR WHERE B.RECHNUNGSLAUFID = :P AND B.BELEGTYP = 0 ORDER BY B.KUNDENNR, "
                      "P.POSITIONSID",
                      laufId);
    }
    QString serverBis() {
        return zeilen("SELECT SERVERID, ABGERECHNET_BIS FROM SERVER WHERE SERVERID > :P ORDER BY SERVERID", 0)
            .join(L(", "));
    }
};

TEST_F(LaufMitAusgabe, EachInvoiceIsPrintedAndQueuedOnceAndAMissingAddressStopsOnlyItsMail) {
    kunde(20001, L("k20001@example.org"));
    kunde(20002, {});
    kunde(20003, L("k20003@example.org"));
    for (int k = 20001; k <= 20003; ++k)
        server(k, k);
    starten();
    // The invoices come in the order of the customers, so nr[i] belongs to customer 20001 + i.
    const QVector<int> nr = lauf->Rechnungen();
    ASSERT_EQ(nr.size(), 3) << protokoll.zeilen.join(L("\n")).toStdString();
    const int id = lauf->RechnungsLaufId();

    // The first and third customer have an address; the one between them is checked separately
    // below.
    for (int i : {0, 2}) {
        const QString name = L("%1-%2.pdf").arg(20001 + i).arg(nr[i]);
        EXPECT_EQ(ausgang(nr[i]), QStringList{L("k%1@example.org | Nordlicht Hosting GmbH - Rechnung vom "
                                                "15-03-2027 für Firma %1 | %2 | %3 | %1 | 0")
                                                  .arg(20001 + i)
                                                  .arg(name)
                                                  .arg(id)});
        ASSERT_TRUE(QFile::exists(datei(name))) << name.toStdString();
        EXPECT_TRUE(beleg_test::pdfText(datei(name)).contains(L("Vorlage RechnungMail Beleg %1").arg(nr[i])));
        EXPECT_EQ(journal(nr[i]), L("1,0")) << "printed, then mailed";
    }
    EXPECT_TRUE(protokoll.zeilen.contains(
        L("Bei der eMail-Erstellung von Rechnung %1 für Kunden 20002 trat folgender Fehler auf: Kann eMail "
          "für Kunden Firma 20002 nicht erstellen. Überprüfen sie den Kunden bitte in den Stammdaten! "
          "Fehler war: \"An\" Feld ist leer!")
            .arg(nr[1])))
        << protokoll.zeilen.join(L("\n")).toStdString();
    EXPECT_TRUE(ausgang(nr[1]).isEmpty());
    // Counted over the whole outbox: two mails for three invoices, so nothing was queued twice or
    // under another name.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM EMAIL_AUSGANG"), 2);
    EXPECT_FALSE(QFile::exists(datei(L("20002-%1.pdf").arg(nr[1]))));
    EXPECT_EQ(journal(nr[1]), L("1")) << "printed only";

    QStringList drucke;
    // All three invoices are expected, one copy each, including the one whose mail failed.
    for (int n : nr)
        drucke << L("Rechnung %1 x1").arg(n);
    EXPECT_EQ(gedruckt(), drucke);
    // The failed mail did not break off the run.
    EXPECT_EQ(protokoll.zeilen.last(), L("Fertig."));
}

TEST_F(LaufMitAusgabe, ARunUndoneAndRunAgainBillsTheSameInvoices) {
    kunde(20001, L("k20001@example.org"));
    kunde(20002, L("k20002@example.org"));
    server(1, 20001);
    // Billed only up to 31.01.2027, so a run to 31.03.2027 owes February and March, and the server
    // appears as two positions.
    server(2, 20001, QDate(2027, 1, 31), 9.5); // two months due
    server(3, 20002);
    const QString bisVorher = serverBis();
    starten();
    const int erster = lauf->RechnungsLaufId();
    // Kept as text before the undo removes the vouchers. Customer 20001 has 19,90 + 9,50 + 9,50 =
    // 38,90, with 19 % tax 46,29; customer 20002 has 19,90, which makes 23,68.
    const QStringList rechnungen = rechnungenDesLaufs(erster);
    QVector<int> nummern = lauf->Rechnungen();
    ASSERT_EQ(nummern.size(), 2) << protokoll.zeilen.join(L("\n")).toStdString();
    // srv2 two months behind: a further period carries the object's old date, as cancelling wants it
    EXPECT_EQ(rechnungen, (QStringList{L("20001 | 46,29 | Server srv1 | 28.02.2027 | 31.03.2027 | 19,90"),
                                       L("20001 | 46,29 | Server srv2 | 31.01.2027 | 28.02.2027 | 9,50"),
                                       L("20001 | 46,29 | Server srv2 | 31.01.2027 | 31.03.2027 | 9,50"),
                                       L("20002 | 23,68 | Server srv3 | 28.02.2027 | 31.03.2027 | 19,90")}));
    EXPECT_EQ(serverBis(), L("1 | 31.03.2027, 2 | 31.03.2027, 3 | 31.03.2027"));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM EMAIL_AUSGANG WHERE RECHNUNGSLAUFID = :L", {{L("L"), erster}}), 2);

    // The undo needs a yes, where the run needed a no to its printing question. The earlier texts
    // are cleared so that only the undo's own dialogs are counted.
    dialogs.answer = vcl::mrYes;
    dialogs.clear();
    {
        // The module lives in a block of its own, so it is closed and gone before the second run
        // starts on the same connection.
        TdmRechnungslaeufeVerwalten dm;
        dm.SetDatabase(&c->db);
        dm.OpenData();
        EXPECT_TRUE(dm.LaufStornieren()) << dialogs.texts().join(L("\n")).toStdString();
        dm.ibtblRechnungen->close();
        dm.IBRechnungsLaeufeQuery->close();
    }
    EXPECT_EQ(dialogs.texts(), QStringList{L("Rechnungslauf wirklich rückgängig machen?")});
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM EMAIL_AUSGANG WHERE RECHNUNGSLAUFID = :L", {{L("L"), erster}}), 0);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE RECHNUNGSLAUFID = :L", {{L("L"), erster}}), 0);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGNRRECYCLER"), nummern.size());
    // Each server is back at its own earlier date, server 2 at 31.01.2027 and not just one month
    // back. Without this the second run could not bill the two months again.
    EXPECT_EQ(serverBis(), bisVorher);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN"), 0) << "cancelled with their invoices";
    EXPECT_TRUE(QFile::exists(datei(L("20001-%1.pdf").arg(nummern[0])))) << "the sent PDF stays";
    EXPECT_EQ(journal(nummern[0]), L("1,0")) << "kept until the number is handed out again";

    // Back to the answer that prints everything at once, with an empty log and a new run object
    // for the second billing.
    dialogs.answer = vcl::mrNo;
    protokoll.zeilen.clear();
    ausgeben();
    starten();
    const int zweiter = lauf->RechnungsLaufId();
    // A different run number shows that the lists compared next come from two separate runs.
    ASSERT_NE(zweiter, erster);
    EXPECT_EQ(rechnungenDesLaufs(zweiter), rechnungen);
    QVector<int> wieder = lauf->Rechnungen();
    // Which customer gets which recycled number is left open, so both lists are sorted before they
    // are compared.
    std::sort(nummern.begin(), nummern.end());
    std::sort(wieder.begin(), wieder.end());
    EXPECT_EQ(wieder, nummern) << "the recycled numbers are used again";
    // Had the old entries survived the reuse of the number, the journal would read "1,0,1,0".
    for (int nr : wieder)
        EXPECT_EQ(journal(nr), L("1,0")) << "only the new invoice's output, " << nr;
    // Both recycled numbers have been taken, so no number is left over.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGNRRECYCLER"), 0);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN"), 2);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM EMAIL_AUSGANG WHERE RECHNUNGSLAUFID = :L", {{L("L"), zweiter}}),
              2);
    EXPECT_EQ(serverBis(), L("1 | 31.03.2027, 2 | 31.03.2027, 3 | 31.03.2027"));
}

} // namespace
