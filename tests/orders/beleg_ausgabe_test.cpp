// A voucher printed and mailed as its customer has chosen: forms, copies, the outbox row, the PDF
// and the itemised record beside it, and what is left when something fails.
#include "orders/uBelegAusgabe.h"
#include "tests/orders/AusgabeFixture.h"

#include "platform/report/Report.h"

using namespace ausgabe_test;

namespace {

// Prints and mails one voucher through the output functions directly, without a window, and checks
// the printed forms and copies, the outbox row and the files in the PDF folder. The helpers pass
// in the module's header and customer records, commit after a successful mailing and turn raised
// errors into text. Tests change customers and settings by SQL and then refresh the loaded table,
// because the output reads the loaded record. The last test uses its own queries inside an open
// transaction, to show that the caller decides whether a queued mail stays.
struct BelegAusgabe : AusgabeFixture {
    // The module's loaded address table. After an UPDATE on ADRESSEN it has to be refreshed, or
    // the output still works with the old values.
    db::DataSet& kunde() { return *modul()->IBAdressenTable; }
    void drucken(int kopien) { BelegDrucken(kopf(), kunde(), kopien); }
    // Mails and commits the module's transaction, as the editor does after its journal row.
    void mailen() {
        BelegPerMailVersenden(kopf(), kunde());
        // Not reached when the mailing throws, so nothing is committed for a failed one. The
        // retaining form keeps the module's open datasets usable.
        modul()->Transaction()->commitRetaining();
    }
    QVariant ausgang(const char* spalte) {
        // A column name cannot be a bound parameter, so it is put into the text. The query has no
        // condition and expects the outbox to hold one row.
        return c->scalar(QStringLiteral("SELECT %1 FROM EMAIL_AUSGANG").arg(QLatin1String(spalte)));
    }
    // The text of the error the call raises; empty when it raises none.
    static QString fehler(const std::function<void()>& fn) {
        // Only the two error types of the output are turned into text; any other exception goes on
        // and fails the test.
        try {
            fn();
        } catch (const report::ReportError& e) {
            return e.message();
        } catch (const EBelegAusgabeError& e) {
            return e.message();
        }
        return {};
    }
};

TEST_F(BelegAusgabe, EachVoucherTypeGoesOutWithItsFormsCopiesSubjectAndKind) {
    // What one voucher type must produce: form and copies in print, form for the mail, subject,
    // mail kind and file name.
    struct Fall {
        int typ;
        const char *druck, *mail, *betreff;
        int art;
        const char* datei;
    };
    // Type 4, the cancellation invoice, borrows form and copies from the invoice but has its own
    // subject, its own kind 9 and the "Storno_" file prefix.
    const Fall faelle[] = {
        {0, "Rechnung 700001 x2", "RechnungMail",
         "Nordlicht Hosting GmbH - Rechnung vom 14-03-2026 für Müller & Söhne", 0, "10001-700001.pdf"},
        {1, "Gutschrift 700001 x3", "GutschriftMail",
         "Nordlicht Hosting GmbH - Gutschrift vom 14-03-2026 für Müller & Söhne", 4, "10001-700001.pdf"},
        {2, "Angebot 700001 x1", "AngebotMail",
         "Nordlicht Hosting GmbH - Angebot vom 14-03-2026 für Müller & Söhne", 5, "10001-700001.pdf"},
        {3, "Auftragsbestaetigung 700001 x4", "AuftragsbestaetigungMail",
         "Nordlicht Hosting GmbH - Auftragsbestätigung vom 14-03-2026 für Müller & Söhne", 6,
         "10001-700001.pdf"},
        {4, "Rechnung 700001 x2", "RechnungMail",
         "Nordlicht Hosting GmbH - Stornorechnung vom 14-03-2026 für Müller & Söhne", 9,
         "Storno_10001-700001.pdf"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.typ);
        typ(kRechnung, f.typ);
        druckeLoeschen();
        // Emptied for each case, so the count of one and the column reads below belong to the mail
        // just queued.
        c->runCommitted(L("DELETE FROM EMAIL_AUSGANG"));
        // copies 0: the customer's preset for the type
        drucken(0);
        EXPECT_EQ(gedruckt(), QStringList{L(f.druck)});
        mailen();
        EXPECT_EQ(ausgangZeilen(), 1);
        EXPECT_EQ(ausgang("EMAILART").toInt(), f.art);
        EXPECT_EQ(ausgang("SUBJECT").toString(), L(f.betreff));
        EXPECT_EQ(ausgang("ATTACHEMENT").toString(), L(f.datei));
        EXPECT_EQ(ausgang("AN").toString(), L("buchhaltung@mueller.example"));
        EXPECT_EQ(ausgang("BODY").toString(), L("Guten Tag, anbei Ihr Beleg."));
        EXPECT_EQ(ausgang("RECHNUNGSLAUFID").toInt(), 17);
        EXPECT_EQ(ausgang("KUNDENNR").toInt(), kKunde);
        // Only the mail form is named here, since it is a different file from the printed form of
        // the same type.
        EXPECT_TRUE(pdfText(datei(L(f.datei))).contains(L("Vorlage %1 Beleg 700001").arg(L(f.mail))));
    }
    // copies given: exactly those
    druckeLoeschen();
    // An explicit count replaces the preset, so the invoice comes out once and not twice.
    drucken(1);
    EXPECT_EQ(gedruckt(), QStringList{L("Rechnung 700001 x1")});
}

TEST_F(BelegAusgabe, TheItemisedRecordFollowsTheAccountsFlags) {
    // The account's two flags, the expected printouts and whether the record is mailed. The second
    // flag governs the mail alone: "j" with "n" still prints.
    struct Fall {
        const char *evn, *perMail;
        QStringList druck;
        bool evnMail;
    };
    const Fall faelle[] = {
        // printed with the invoice copies, whatever the voucher type
        {"j", "j", {L("Gutschrift 700001 x3"), L("EVN 700001 x2")}, true},
        {"j", "n", {L("Gutschrift 700001 x3"), L("EVN 700001 x2")}, false},
        {"n", "n", {L("Gutschrift 700001 x3")}, false},
    };
    // A credit note on purpose: it prints three copies while the itemised record prints two, the
    // invoice's number, which tells the two presets apart.
    typ(kRechnung, 1);
    for (const Fall& f : faelle) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(L(f.evn), L(f.perMail)).toStdString());
        // Positions and accounts of the previous case are removed, so just the flags set by
        // einwahl count.
        c->runCommitted(L("DELETE FROM BELEGPOSITIONEN"));
        c->runCommitted(L("DELETE FROM DIALIN_ACCOUNTS"));
        einwahl(kRechnung, f.evn, f.perMail);
        druckeLoeschen();
        // a file of the earlier mailing lies there
        QDir().mkpath(pdfOrdner);
        QFile alt(datei(L("EVN_10001-700001.pdf")));
        ASSERT_TRUE(alt.open(QIODevice::WriteOnly));
        alt.close();
        drucken(0);
        EXPECT_EQ(gedruckt(), f.druck);
        if (f.druck.size() > 1) {
            // The printed record has a file name starting with "EVN_2", which keeps it apart from
            // the mailed "EVN_10001-700001.pdf". value(0) gives an empty name if there is no
            // match, and the text check then fails.
            const QString evn = QDir(pdfOrdner).entryList({L("EVN_2*.pdf")}).value(0);
            EXPECT_TRUE(pdfText(datei(evn)).contains(L("Druck=ja Mail=nein")));
        }
        mailen();
        // The empty file laid down above must be gone when the record is not to be mailed;
        // otherwise an old record would lie beside the new voucher.
        EXPECT_EQ(QFile::exists(datei(L("EVN_10001-700001.pdf"))), f.evnMail);
        if (f.evnMail) {
            // Proves that the empty file was replaced by a real record, laid out for mail and not
            // for print.
            EXPECT_TRUE(pdfText(datei(L("EVN_10001-700001.pdf")))
                            .contains(L("Vorlage EVN Beleg 700001 Druck=nein Mail=ja")));
        }
    }
    // a cancellation invoice: "EVN_" in front of "Storno_"
    c->runCommitted(L("DELETE FROM EMAIL_AUSGANG"));
    // The last case left both flags at "n"; they are set again so that the cancellation invoice
    // has a record to mail.
    c->runCommitted(L("UPDATE DIALIN_ACCOUNTS SET EINZELVERBINDUNGSNACHWEIS = 'j', EVN_PERMAIL = 'j'"));
    typ(kRechnung, 4);
    mailen();
    EXPECT_TRUE(QFile::exists(datei(L("Storno_10001-700001.pdf"))));
    EXPECT_TRUE(QFile::exists(datei(L("EVN_Storno_10001-700001.pdf"))));
}

TEST_F(BelegAusgabe, ACustomerWithoutVoucherAddressIsNotMailedToHisGeneralOne) {
    c->runCommitted(L("UPDATE ADRESSEN SET BELEG_EMAILADRESSE = NULL WHERE KUNDENNR = :K"),
                    {{L("K"), kKunde}});
    // Without this the loaded record would still hold the voucher address and the mailing would go
    // through.
    kunde().refresh();
    EXPECT_EQ(
        fehler([this] { mailen(); }),
        L("Kann eMail für Kunden Müller & Söhne nicht erstellen. Überprüfen sie den Kunden bitte in den "
          "Stammdaten! Fehler war: \"An\" Feld ist leer!"));
    EXPECT_EQ(ausgangZeilen(), 0);
    // The address is missed before anything is exported, so neither a row nor a PDF is left
    // behind.
    EXPECT_FALSE(QFile::exists(datei(L("10001-700001.pdf"))));
}

TEST_F(BelegAusgabe, AFailedExportLeavesNoOutboxRow) {
    // the PDF folder lies below a plain file: it cannot be made
    QFile sperre(home + L("/sperre"));
    ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
    sperre.close();
    c->runCommitted(L("UPDATE DEFAULTSETTINGS SET DEFAULTPDFVERZEICHNIS = :P"),
                    {{L("P"), home + L("/sperre/PDF")}});
    // The export folder is read from this loaded table, so the new path counts only after the
    // refresh.
    tables->IBDefaultSettingsTable->refresh();
    EXPECT_TRUE(fehler([this] { mailen(); }).contains(L("kann nicht geschrieben werden")));
    EXPECT_EQ(ausgangZeilen(), 0);
    // an itemised record that cannot be laid out takes the row away too
    c->runCommitted(L("UPDATE DEFAULTSETTINGS SET DEFAULTPDFVERZEICHNIS = :P"), {{L("P"), pdfOrdner}});
    tables->IBDefaultSettingsTable->refresh();
    einwahl(kRechnung, "j", "j");
    // The form asks for a field the voucher does not have: it can be loaded, but preparing it
    // fails.
    vorlage(L("EVN"), L("[ibqryBeleg.\"GIBTESNICHT\"]"));
    EXPECT_TRUE(
        fehler([this] { mailen(); }).startsWith(L("Konnte Report nicht vorbereiten für den PDF-Export!")));
    // The folder is usable again and the voucher's own form is intact, so it is the record alone
    // that takes the row back.
    EXPECT_EQ(ausgangZeilen(), 0);
}

TEST_F(BelegAusgabe, AFormThatCannotBeLoadedOrLaidOutStopsTheOutput) {
    // The customer column to change, the form name put into it, the output to run and the
    // beginning of the expected error.
    struct Fall {
        const char *spalte, *name;
        // Takes the fixture as a parameter, so the table can hold plain lambdas that capture
        // nothing.
        std::function<void(BelegAusgabe&)> aufruf;
        QString erwartet;
    };
    const QString fehlt = reports + L("/Fehlt.frf");
    // Four ways to fail: a missing form in print and in mail, a name that leads out of the report
    // folder, and a form that loads but cannot be laid out.
    const Fall faelle[] = {
        {"REPORT_RECHNUNG", "Fehlt.frf", [](BelegAusgabe& t) { t.drucken(0); },
         L("Report Datei %1 kann nicht geladen werden (wahrscheinlich ist der Pfad und/oder der Dateiname "
           "falsch!)!")
             .arg(fehlt)},
        {"REPORT_RECHNUNG_MAIL", "Fehlt.frf", [](BelegAusgabe& t) { t.mailen(); },
         L("Report Datei %1 kann nicht geladen werden (wahrscheinlich ist der Pfad und/oder der Dateiname "
           "falsch!)!")
             .arg(fehlt)},
        {"REPORT_RECHNUNG", "..\\Geheim.frf", [](BelegAusgabe& t) { t.drucken(0); },
         L("Der Reportname \"..\\Geheim.frf\" liegt außerhalb des Reportverzeichnisses")},
        {"REPORT_RECHNUNG_MAIL", "Kaputt.frf", [](BelegAusgabe& t) { t.mailen(); },
         L("Konnte Report nicht vorbereiten für den PDF-Export!")},
    };
    vorlage(L("Kaputt"), L("[ibqryBeleg.\"GIBTESNICHT\"]"));
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Restores both forms first, so each case has exactly one bad form and not that of the
        // case before.
        c->runCommitted(L("UPDATE ADRESSEN SET REPORT_RECHNUNG = 'Rechnung.frf', REPORT_RECHNUNG_MAIL = "
                          "'RechnungMail.frf'"));
        // The column comes from the table above and goes into the text, while the form name is
        // bound and needs no quoting.
        c->runCommitted(L("UPDATE ADRESSEN SET %1 = :N").arg(L(f.spalte)), {{L("N"), L(f.name)}});
        kunde().refresh();
        druckeLoeschen();
        const QString text = fehler([&] { f.aufruf(*this); });
        // Compares the beginning, since the message may go on with details of the cause.
        EXPECT_TRUE(text.startsWith(f.erwartet)) << text.toStdString();
        // An error must not leave half an output: no printout and no queued mail.
        EXPECT_TRUE(gedruckt().isEmpty());
        EXPECT_EQ(ausgangZeilen(), 0);
    }
}

TEST_F(BelegAusgabe, TicketsAndPackingSlipsFollowTheArticlesOfTheVoucher) {
    // Article 501 carries the ticket flag without a storage place, 502 has neither, and 503 has a
    // shelf but no ticket.
    c->runCommitted(
        L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, UMTAUSCH_TICKET, LAGERORT) VALUES (501, 'j', 'kein "
          "Lager')"));
    c->runCommitted(
        L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, UMTAUSCH_TICKET, LAGERORT) VALUES (502, 'n', 'kein "
          "Lager')"));
    c->runCommitted(
        L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, UMTAUSCH_TICKET, LAGERORT) VALUES (503, 'n', 'Regal "
          "3')"));
    // A ticket needs both the type VER and the article's flag: 501 gives one as VER but none as
    // SON. The packing slip comes with 503, which has a real storage place. Article 0 stands for a
    // position without an article.
    const struct {
        const char* art;
        int artikel;
        QStringList druck;
    } faelle[] = {
        {"VER", 501, {L("Rechnung 700001 x2"), L("ticket 700001 x1")}},
        {"VER", 502, {L("Rechnung 700001 x2")}},
        {"SON", 501, {L("Rechnung 700001 x2")}},
        {"SON", 503, {L("Rechnung 700001 x2"), L("Packschein 700001 x1")}},
        {"VER", 0, {L("Rechnung 700001 x2")}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(f.art) + std::to_string(f.artikel));
        c->runCommitted(L("DELETE FROM BELEGPOSITIONEN"));
        // The position number 0 is bound as NULL, so the last case has no article to look up
        // rather than one numbered 0.
        c->runCommitted(
            L("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, ARTIKELNUMMER, BEZEICHNUNG, PREIS, "
              "STUECK, GESAMTPREIS, MWST) VALUES (700001, :A, :N, 'Artikel', 10, 1, 10, 19)"),
            {{L("A"), L(f.art)}, {L("N"), f.artikel ? QVariant(f.artikel) : QVariant()}});
        druckeLoeschen();
        BelegMitTicketsDrucken(kopf(), kunde());
        // The voucher comes first and the extra form after it, in one copy.
        EXPECT_EQ(gedruckt(), f.druck);
    }
}

TEST_F(BelegAusgabe, AVoucherOfTheCallersOpenTransactionGoesOutAsWritten) {
    // the invoice run mails what it has not committed yet; the row goes with its rollback
    c->run(L("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, KUNDENFIRMA, BELEGDATUM, MWST, "
             "OHNEMWST, "
             "BRUTTOBELEG, REGELMAESSIGE_RECHNUNG) VALUES (700009, 0, 0, :K, 'Müller & Söhne', '2026-03-14', "
             "19, "
             "'n', 'n', 'n')"),
           {{L("K"), kKunde}});
    db::Query beleg, adresse;
    // Both queries join the caller's transaction; in another one the uncommitted voucher would not
    // be found.
    for (db::Query* q : {&beleg, &adresse}) {
        q->setDatabase(&c->db);
        q->setTransaction(&c->tr);
    }
    beleg.setSql(L("SELECT * FROM BELEGE WHERE BELEGNR = 700009"));
    beleg.open();
    adresse.setSql(L("SELECT * FROM ADRESSEN WHERE KUNDENNR = 10001"));
    adresse.open();
    // Called directly and not through mailen, which would commit the module's transaction
    // afterwards.
    BelegPerMailVersenden(beleg, adresse);
    EXPECT_TRUE(pdfText(datei(L("10001-700009.pdf"))).contains(L("Vorlage RechnungMail Beleg 700009")));
    // The caller's connection sees the queued row while the committed state has none: the mailing
    // leaves the commit to its caller.
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM EMAIL_AUSGANG").toInt(), 1);
    EXPECT_EQ(testdb::committed(path, L("SELECT COUNT(*) FROM EMAIL_AUSGANG")).toInt(), 0);
    // The queries read through this transaction and are closed before it is rolled back.
    beleg.close();
    adresse.close();
    c->tr.rollback();
    // The rollback takes the mail row away together with the voucher it belonged to.
    EXPECT_EQ(testdb::committed(path, L("SELECT COUNT(*) FROM EMAIL_AUSGANG")).toInt(), 0);
}

} // namespace
