// The shipped voucher forms as the customer reads them: title, address, positions, VAT lines,
// totals and terms of each type in German format, the variants (gross, without VAT, direct
// debit, two pages) and the itemised dial-in record. QDR_KEEP_DIR=folder keeps the PDFs
// and HTML pages.
#include "tests/orders/RechnungPdf.h"

#include "core/uGlobalTables.h"
#include "core/uSecrets.h"

#include <functional>

namespace {

using beleg_test::pdfText;

// The literals in this file carry umlauts, € and the en dash as UTF-8 bytes, so they are decoded
// explicitly. A comparison with form text would miss if the bytes were taken as Latin-1.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// Each test works on its own database copy and its own program folder. SetUp seeds the firm, the
// customer and voucher 20071; beleg adds further vouchers, text lays a form out and reads the PDF
// back, and enthaelt compares. Everything after SetUp runs uncommitted in c.tr, which the report
// object shares, so a row written by a test shows in the next call of text.
struct Formulare : ::testing::Test {
    // The order of these members counts: c is opened from path, and tables and rep hold pointers
    // into c. Destruction runs in reverse, so both are gone before the connection closes.
    const QString path = testdb::copyOf();
    testdb::Conn c{path};
    std::unique_ptr<TGlobalTables> tables;
    std::unique_ptr<TfmReport> rep;
    QString home;
    QVariantMap variablen; // set on each report, as the output sets them

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        // The UUID gives each test a folder of its own. QFile::copy refuses to overwrite, so a
        // shared folder would make the asserts below fail from the second test on.
        home = testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        // The folder must exist before the loop, since QFile::copy creates no directories.
        QDir().mkpath(home + QStringLiteral("/Reports"));
        // The forms come from the source tree, found relative to this source file, so a changed
        // .frf is tested without an install step. The path in __FILE__ must still be valid where
        // the test runs.
        const QDir src(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../reports"));
        for (const QString& f : src.entryList({QStringLiteral("*.frf")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(src.filePath(f), home + QStringLiteral("/Reports/") + f));
        c.tr.start();
        c.run(
            "UPDATE DEFAULTSETTINGS SET FIRMANAME = 'Nordlicht Hosting GmbH', FIRMASTRASSE = 'Kaistraße 7', "
            "FIRMAORT = '24103 Kiel', FIRMATELEFON = '0431 99887-0', FIRMAEMAIL = "
            "'rechnung@nordlicht.example', "
            "FIRMAWEBSITE = 'www.nordlicht.example', FIRMAUSTID = 'DE298765432', STEUERNUMMER = "
            "'20/123/45678', "
            "FIRMABESITZER = 'Jana Petersen', REPORTVERZEICHNIS = 'Reports\\'");
        // The totals are expected with the symbol, as in 160,29 €, not with the code EUR.
        c.run("UPDATE WAEHRUNGEN SET SYMBOL = '€' WHERE KUERZEL = 'EUR'");
        // The cash account goes in first so that the real bank account gets the higher generated
        // id, which MAX picks below. The invoice case checks that Handkasse stays off the form.
        c.run("INSERT INTO EIGENEBANKDATEN (BEZEICHNUNG, BANKLEITZAHL, BANKNAME, KONTO_NR, IST_KASSE) VALUES "
              "('Kasse', '', 'Handkasse', '', 'j')");
        c.run("INSERT INTO EIGENEBANKDATEN (BEZEICHNUNG, BANKLEITZAHL, BANKNAME, KONTO_NR, KONTOINHABER) "
              "VALUES "
              "('Haupt', '21050170', 'Förde Sparkasse', '1002003004', 'Nordlicht Hosting GmbH')");
        // the settings name the bank account of the firm: the second row
        c.run("UPDATE DEFAULTSETTINGS SET EIGENEBANK = (SELECT MAX(GELDKONTO_ID) FROM EIGENEBANKDATEN)");
        // The salutation is kept only here, not in the voucher, so the form has to reach the
        // address through customer number 4711. The card number column holds a marker text that no
        // form may print.
        c.run("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, BRIEFANREDE, "
              "KREDITKARTENNR) VALUES (1, 'Müller & Söhne', 'Meier', 'Müller & Söhne', 'j', 4711, "
              "'Sehr geehrter Herr Meier', 'sollnichtzusehensein')");
        // The commit has to come before the global tables open: they are given the database but
        // not c.tr, and another transaction sees only committed rows. The restart then gives rep a
        // running transaction.
        beleg(20071, 0);
        c.commit();
        c.tr.start();
        tables = std::make_unique<TGlobalTables>(&c.db);
        tables->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c.db, &c.tr);
    }

    // An invoice of two positions: 3 × 29,90 with a period, 1 × 50,00 less 10 %; 134,70 net.
    void beleg(int nr, int typ, const QString& mehr = {}) {
        // The sums are stored, not worked out here: 89.70 + 45.00 = 134.70 net, 19 % of it is
        // 25.593, stored as 25.59, and together 160.29. The terms lead to the dates the invoice
        // test expects: 14 March plus 14 days is 28 March, plus 7 days is 21 March, and 2 % of
        // 160.29 is 3.2058, printed as 3,21.
        c.run(L("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, BELEGDATUM, KUNDENNR, KUNDENFIRMA, "
                "KUNDENNAME, "
                "KUNDENSTRASSE, KUNDENPLZORT, KUNDENLAND, KUNDENUMSTID, ZAHLUNGSART, NETTOTAGE, SKONTOTAGE, "
                "SKONTOSATZ, MWST, OHNEMWST, BRUTTOBELEG, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, "
                "NETTOSUMME_FREMD, MWST1, MWST2, GESAMTPREIS, REGELMAESSIGE_RECHNUNG) VALUES (:NR, :T, 0, "
                "'2026-03-14', 4711, 'Müller & Söhne', 'Herrn Klaus Meier', 'Hafenstraße 12', '24103 Kiel', "
                "'DE', "
                "'DE112233445', 'ÜBW', 14, 7, 2, 19, 'n', 'n', 'EUR', 1, 134.70, 25.59, 0, 160.29, 'n')"),
              {{L("NR"), nr}, {L("T"), typ}});
        // Only this position has a period, so the form must print the Zeitraum line here and cope
        // with NULL in the next one.
        c.run(L("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, ZEITRAUM, PREIS, STUECK, "
                "GESAMTPREIS, MWST) VALUES (:NR, 'VHS', 'Webhosting Business, Domain mueller-soehne.de', "
                "'01.03.2026 bis 31.05.2026', 29.90, 3, 89.70, 19)"),
              {{L("NR"), nr}});
        // The position total is already reduced: 50 less 10 % is 45. The form shows the
        // undiscounted price and the discount beside it.
        c.run(L("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, STUECK, RABATT, "
                "GESAMTPREIS, "
                "MWST) VALUES (:NR, 'SON', 'Einrichtung des Servers', 50, 1, 10, 45, 19)"),
              {{L("NR"), nr}});
        // The text is pasted into the SET clause as SQL, so it takes literal column assignments,
        // several separated by commas. It runs after the insert and overrides the defaults; sums
        // that depend on a changed column must be given along with it.
        if (!mehr.isEmpty()) c.run(L("UPDATE BELEGE SET %1 WHERE BELEGNR = :NR").arg(mehr), {{L("NR"), nr}});
    }

    // The form laid out for the voucher, as PDF text; HTML beside it when asked.
    QString text(const char* vorlage, int nr, int* seiten = nullptr, QString* html = nullptr) {
        // The order matters: the data of this voucher is opened first, then the variables are set,
        // and only then is the form loaded and prepared. Opening the data on each call also picks
        // up what the test changed since the last one.
        rep->OpenVoucherReportData(nr);
        auto r = rep->NewReport();
        r->setVariable(L("intBelegNr"), nr);
        for (auto it = variablen.cbegin(); it != variablen.cend(); ++it)
            r->setVariable(it.key(), it.value());
        r->loadFromFile(rep->ReportFileName(L(vorlage)));
        const report::PreparedReport p = r->prepare();
        if (seiten) *seiten = int(p.pages.size());
        // The name is built from form and number, for example Rechnung-20071.pdf, so two layouts
        // of the same form and voucher share one file.
        const QString file =
            testdb::tempDir() +
            QStringLiteral("/%1-%2.pdf").arg(QFileInfo(L(vorlage)).completeBaseName()).arg(nr);
        // Without this, a failed export would leave the PDF of an earlier call, and the test would
        // read that as its result.
        QFile::remove(file);
        p.exportPdf(file, 150);
        if (html) {
            p.exportHtml(file + L(".html"), 150);
            QFile f(file + L(".html"));
            // A googletest ASSERT returns without a value and so does not compile in a function
            // returning QString; hence EXPECT.
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            *html = QString::fromUtf8(f.readAll());
        }
        // When no HTML file was written, its copy just returns false, which is ignored, so the
        // loop can name both files regardless.
        if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
            for (const QString& f : {file, file + L(".html")})
                QFile::copy(f, qEnvironmentVariable("QDR_KEEP_DIR") + QLatin1Char('/') +
                                   QFileInfo(f).fileName());
        return pdfText(file);
    }
    // Lines joined: a wrapped sentence reads whole.
    static void enthaelt(QString text, const QStringList& erwartet, const QStringList& nicht = {}) {
        // The text is taken by value, so the caller's stays as read. A line that ends in a space
        // gives two spaces once its newline is replaced; the second step reduces them to one so
        // that expected phrases match across the wrap.
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QStringLiteral("  "), QStringLiteral(" "));
        // EXPECT lets the loop go on, so one run reports each missing phrase together with the
        // whole text of the form.
        for (const QString& e : erwartet)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
        for (const QString& e : nicht)
            EXPECT_FALSE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    }
};

TEST_F(Formulare, EachTypeReadsAsItsDocument) {
    // Phrases each type must show. Address lines come from the voucher head, the salutation from
    // the customer's address, where it is stored without the comma expected here. Seite 1 von 1
    // also holds the two positions to a single page.
    const QStringList immer{L("Nordlicht Hosting GmbH · Kaistraße 7 · 24103 Kiel"),
                            L("Müller & Söhne"),
                            L("Herrn Klaus Meier"),
                            L("Hafenstraße 12"),
                            L("24103 Kiel"),
                            L("Sehr geehrter Herr Meier,"),
                            L("Kundennummer 4711"),
                            L("Datum 14.03.2026"),
                            L("Ihre USt-IdNr. DE112233445"),
                            L("Seite 1 von 1"),
                            L("Webhosting Business, Domain mueller-soehne.de"),
                            L("Zeitraum: 01.03.2026 bis 31.05.2026"),
                            L("Steuernummer 20/123/45678"),
                            L("USt-IdNr. DE298765432"),
                            L("Inhaber: Jana Petersen"),
                            L("www.nordlicht.example"),
                            L("Förde Sparkasse"),
                            L("BLZ 21050170")};
    // The first expected phrase of each case must be the title, because it is also looked up in
    // the HTML. A position reads as quantity, price, discount if there is one, VAT rate and total:
    // 3 29,90 19 % 89,70. Type 4 uses the invoice form on the same positive amounts in the
    // database, yet prints price and totals negative while the quantity stays 3.
    const struct {
        int typ;
        const char* vorlage;
        QStringList erwartet, nicht;
    } faelle[] = {
        {0,
         "Rechnung.frf",
         {L("Rechnung Nr. 20071"), L("Rechnungs-Nr. 20071"), L("3 29,90 19 % 89,70"),
          L("1 50,00 10 % 19 % 45,00"), L("Nettobetrag 134,70 €"), L("zzgl. 19 % MwSt. 25,59 €"),
          L("Rechnungsbetrag 160,29 €"), L("Zahlungsart: Überweisung – zahlbar bis 28.03.2026 ohne Abzug."),
          L("Bei Zahlung bis 21.03.2026 gewähren wir 2 % Skonto (3,21 €).")},
         {L("Lastschrift"), L("Handkasse")}},
        {1,
         "Gutschrift.frf",
         {L("Gutschrift Nr. 20071"), L("Gutschrift-Nr. 20071"),
          L("wir schreiben Ihnen folgende Leistungen gut:"), L("zzgl. 19 % MwSt. 25,59 €"),
          L("Gutschriftsbetrag 160,29 €")},
         {L("zahlbar bis")}},
        {2,
         "Angebot.frf",
         {L("Angebot Nr. 20071"), L("Angebots-Nr. 20071"), L("Angebotssumme 160,29 €"), L("freibleibend"),
          L("Wir freuen uns auf Ihren Auftrag.")},
         {L("zahlbar bis"), L("Skonto")}},
        {3,
         "Auftragsbestaetigung.frf",
         {L("Auftragsbestätigung Nr. 20071"), L("Auftrags-Nr. 20071"), L("Auftragssumme 160,29 €")},
         {L("zahlbar bis"), L("Skonto")}},
        {4,
         "Rechnung.frf",
         {L("Stornorechnung Nr. 20071"), L("Storno zur Rechnung Nr. 20071"), L("3 -29,90 19 % -89,70"),
          L("Nettobetrag -134,70 €"), L("zzgl. 19 % MwSt. -25,59 €"), L("Stornobetrag -160,29 €"),
          L("hebt die Rechnung Nr. 20071 auf")},
         {L("zahlbar bis")}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.typ);
        // One voucher serves for each type in turn. Only the type changes, so differences in the
        // text come from the form and not from the data.
        c.run(L("UPDATE BELEGE SET BELEGTYP = :T WHERE BELEGNR = 20071"), {{L("T"), f.typ}});
        QString html;
        const QString t = text(f.vorlage, 20071, nullptr, &html);
        enthaelt(t, immer + f.erwartet, f.nicht + QStringList{L("sollnichtzusehensein")});
        // The title is escaped the way HTML text is before the search. On failure only the first
        // 2000 characters of the page are printed.
        EXPECT_TRUE(html.contains(f.erwartet.first().toHtmlEscaped())) << html.left(2000).toStdString();
    }
}

TEST_F(Formulare, GrossVoucherWithoutVatAndDirectDebitSayWhatTheyAre) {
    // Gross prices are worked out from the stored net ones: 29.90 × 1.19 is 35.58 and 89.70 × 1.19
    // is 106.74, while the VAT amount stays 25,59 and is called included. Without VAT the reason
    // depends on the customer: with a VAT number the recipient owes the tax, without one the
    // service is tax free, and with country CH it is not taxable at home. The VAT column then
    // shows a dash. A discount rate of 0 drops the Skonto sentence.
    const struct {
        const char* aenderung;
        QStringList erwartet, nicht;
    } faelle[] = {
        {"BRUTTOBELEG = 'j'",
         {L("3 35,58 19 % 106,74"), L("Alle Preise enthalten die gesetzliche Mehrwertsteuer."),
          L("enthaltene 19 % MwSt. 25,59 €")},
         {L("zzgl. 19 %")}},
        {"OHNEMWST = 'j', MWST1 = 0, GESAMTPREIS = 134.70",
         {L("Steuerschuldnerschaft des Leistungsempfängers"), L("Rechnungsbetrag 134,70 €")},
         {L("MwSt. 25,59"), L("zzgl. 19 %")}},
        {"OHNEMWST = 'j', MWST1 = 0, GESAMTPREIS = 134.70, KUNDENUMSTID = NULL",
         {L("Umsatzsteuerfreie Leistung: es wird keine Umsatzsteuer berechnet."), L("3 29,90 – 89,70")},
         {L("Ihre USt-IdNr."), L("19 %")}},
        {"OHNEMWST = 'j', MWST1 = 0, GESAMTPREIS = 134.70, KUNDENUMSTID = NULL, KUNDENLAND = 'CH'",
         {L("Nicht im Inland steuerbare Leistung: es wird keine Umsatzsteuer berechnet.")},
         {L("Umsatzsteuerfreie")}},
        {"ZAHLUNGSART = 'ELV', SKONTOSATZ = 0",
         {L("Zahlungsart: Lastschrift – zahlbar bis 28.03.2026 ohne Abzug."),
          L("per Lastschrift von Ihrem Konto eingezogen")},
         {L("Skonto")}},
    };
    int nr = 20080;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.aenderung);
        // The number is raised first, so the cases use vouchers 20081 to 20085 and no case
        // inherits the changes of another.
        beleg(++nr, 0, L(f.aenderung));
        enthaelt(text("Rechnung.frf", nr), f.erwartet, f.nicht);
    }
}

TEST_F(Formulare, ALongVoucherCarriesItsSumOverToTheNextPage) {
    // With the two positions from SetUp this makes 42, enough to break the page. The sums in the
    // voucher head are left as they were, so the test looks at the carry-over word and not at
    // amounts.
    for (int i = 0; i < 40; ++i)
        c.run(L("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, STUECK, GESAMTPREIS, "
                "MWST) "
                "VALUES (20071, 'DOM', 'Domain kunde%1.de', 1, 1, 1, 19)")
                  .arg(i));
    int seiten = 0;
    const QString t = text("Rechnung.frf", 20071, &seiten);
    EXPECT_EQ(seiten, 2);
    // Domain kunde39.de is the last position added; finding it shows that the list was not cut off
    // at the page break.
    enthaelt(t, {L("Seite 1 von 2"), L("Seite 2 von 2"), L("Übertrag"), L("Domain kunde39.de")});
}

TEST_F(Formulare, TheItemisedRecordListsEachAccountsConnections) {
    // Both accounts have the itemised record switched on, but only 901 has it sent by mail. The
    // login password is there to check that it never reaches the print.
    c.run("INSERT INTO DIALIN_ACCOUNTS (DIALIN_ACCOUNT_ID, KUNDENNR, LOGIN_USERNAME, BESCHREIBUNG, "
          "LOGIN_PASSWORD, "
          "EINZELVERBINDUNGSNACHWEIS, EVN_PERMAIL) VALUES (901, 4711, 'mueller-dsl', 'DSL Büro', 'geheim01', "
          "'j', "
          "'j')");
    c.run("INSERT INTO DIALIN_ACCOUNTS (DIALIN_ACCOUNT_ID, KUNDENNR, LOGIN_USERNAME, "
          "EINZELVERBINDUNGSNACHWEIS, "
          "EVN_PERMAIL) VALUES (902, 4711, 'mueller-isdn', 'j', 'n')");
    // Each row has a single closing bracket, so replacing it appends the voucher number as last
    // column. That number ties the connections to invoice 20071. Account 901 adds up to 90.5 + 30
    // = 120.5 minutes and 120.25 + 10 = 130.25 volume; the row of 902 must not enter that sum.
    for (const char* v : {"(901, '2026-02-03 08:15:00', '2026-02-03 09:45:30', 90.5, 120.25)",
                          "(901, '2026-02-10 14:00:00', '2026-02-10 14:30:00', 30, 10)",
                          "(902, '2026-02-11 10:00:00', '2026-02-11 10:05:00', 5, 0.5)"})
        c.run(L("INSERT INTO DIALIN_DATEN (DIALIN_ACCOUNT, EINGELOGGT_UM, AUSGELOGGT_UM, ZEIT, VOLUMEN, "
                "BELEGNR) "
                "VALUES %1")
                  .arg(L(v).replace(L(")"), L(", 20071)"))));
    // The variables must be set before text is called, which hands them to the report. For print
    // both accounts are listed, including 901 with its mail flag.
    variablen = {{L("EVN_perDruck"), true}, {L("EVN_perMail"), false}};
    const QString gedruckt = text("EVN.frf", 20071);
    enthaelt(gedruckt,
             {L("Einzelverbindungsnachweis"), L("zur Rechnung Nr. 20071 vom 14.03.2026"),
              L("Account mueller-dsl – DSL Büro"), L("03.02.2026 08:15:00 03.02.2026 09:45:30 90,50 120,25"),
              L("Summe (2 Verbindungen) 120,50 130,25"), L("Account mueller-isdn")},
             {L("geheim01")});
    // mailed: only the accounts whose record goes by mail
    variablen = {{L("EVN_perDruck"), false}, {L("EVN_perMail"), true}};
    enthaelt(text("EVN.frf", 20071), {L("Account mueller-dsl")}, {L("mueller-isdn")});
}

} // namespace
