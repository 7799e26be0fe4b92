// The customer's report settings read from an address row, and the address data sheet.
#include "customers/uReportSettings.h"

#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "core/uSecrets.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/dbctrls/DataSource.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using db::Sql;

namespace {
using Params = QMap<QString, QVariant>;

// The 18 columns with the member each lands in, and a distinct value per column.
struct TextColumn {
    // Column name, target member and test value stand in one row, so the SQL, the parameters and
    // the checks below are all built from the same table and cannot drift apart.
    const char* column;
    QString TReportSettings::*member;
    const char* value;
};
// The same for the numeric columns. It is a type of its own because a pointer to an int member
// cannot share a field with a pointer to a QString member.
struct CountColumn {
    const char* column;
    int TReportSettings::*member;
    int value;
};
// The values differ from each other, so two swapped columns show up as a mismatch. One holds a
// backslash path, which must arrive unchanged.
const TextColumn kTexts[] = {
    {"REPORT_ANGEBOT", &TReportSettings::REPORT_ANGEBOT, "angebot.frf"},
    {"REPORT_RECHNUNG", &TReportSettings::REPORT_RECHNUNG, "rechnung.frf"},
    {"REPORT_AUFTRAGSBESTAETIGUNG", &TReportSettings::REPORT_AUFTRAGSBESTAETIGUNG, "Unterreports\\ab.frf"},
    {"REPORT_KONTOAUSZUG", &TReportSettings::REPORT_KONTOAUSZUG, "konto.frf"},
    {"REPORT_GUTSCHRIFT", &TReportSettings::REPORT_GUTSCHRIFT, "gutschrift.frf"},
    {"REPORT_ANGEBOT_MAIL", &TReportSettings::REPORT_ANGEBOT_MAIL, "angebot-mail.frf"},
    {"REPORT_RECHNUNG_MAIL", &TReportSettings::REPORT_RECHNUNG_MAIL, "rechnung-mail.frf"},
    {"REPORT_AUFTRAGSBEST_MAIL", &TReportSettings::REPORT_AUFTRAGSBEST_MAIL, "ab-mail.frf"},
    {"REPORT_KONTOAUSZUG_MAIL", &TReportSettings::REPORT_KONTOAUSZUG_MAIL, "konto-mail.frf"},
    {"REPORT_GUTSCHRIFT_MAIL", &TReportSettings::REPORT_GUTSCHRIFT_MAIL, "gutschrift-mail.frf"},
};
// The counts run from 2 to 9: none equals the 0 expected for null or the -1 that junk() sets.
// KOPIEZAHL_GUTSCHRIFT has to stay last, because the missing-column case cuts it from the end of
// columnList().
const CountColumn kCounts[] = {
    {"KOPIEZAHL_ANGEBOT", &TReportSettings::KOPIEZAHL_ANGEBOT, 2},
    {"KOPIEZAHL_RECHNUNG", &TReportSettings::KOPIEZAHL_RECHNUNG, 3},
    {"KOPIEZAHL_AUFTRAGSBESTAETIGUNG", &TReportSettings::KOPIEZAHL_AUFTRAGSBESTAETIGUNG, 4},
    {"KOPIEZAHL_KONTOAUSZUG", &TReportSettings::KOPIEZAHL_KONTOAUSZUG, 5},
    {"KOPIEZAHL_MAHNUNG1", &TReportSettings::KOPIEZAHL_MAHNUNG1, 6},
    {"KOPIEZAHL_MAHNUNG2", &TReportSettings::KOPIEZAHL_MAHNUNG2, 7},
    {"KOPIEZAHL_MAHNUNG3", &TReportSettings::KOPIEZAHL_MAHNUNG3, 8},
    {"KOPIEZAHL_GUTSCHRIFT", &TReportSettings::KOPIEZAHL_GUTSCHRIFT, 9},
};
// The dunning templates: in the row, but no part of the settings.
const char* const kDunning[] = {"REPORT_MAHNUNG1",      "REPORT_MAHNUNG2",      "REPORT_MAHNUNG3",
                                "REPORT_MAHNUNG1_MAIL", "REPORT_MAHNUNG2_MAIL", "REPORT_MAHNUNG3_MAIL"};

// Lists the text columns first, then the counts, in table order and separated by a comma and a
// space. The missing-column case removes its column together with exactly that separator.
QString columnList() {
    QStringList out;
    for (const TextColumn& t : kTexts)
        out << QLatin1String(t.column);
    for (const CountColumn& n : kCounts)
        out << QLatin1String(n.column);
    return out.join(QStringLiteral(", "));
}

// Every member holds the value of the fully filled test row.
void expectFull(const TReportSettings& s) {
    for (const TextColumn& t : kTexts)
        EXPECT_EQ(s.*t.member, QLatin1String(t.value)) << t.column;
    for (const CountColumn& n : kCounts)
        EXPECT_EQ(s.*n.member, n.value) << n.column;
}

// Every member set to something no column holds.
TReportSettings junk() {
    // Starting from these values, a member that the reader skips keeps "alt" or -1 and fails the
    // check, where a fresh record might pass by chance.
    TReportSettings s;
    for (const TextColumn& t : kTexts)
        s.*t.member = QStringLiteral("alt");
    for (const CountColumn& n : kCounts)
        s.*n.member = -1;
    return s;
}

// Puts a query and its data source on a private copy of the test database. The tests first write
// an address with blankAddress() or fullAddress(), then set the SQL and open q themselves, since
// SetUp() leaves it closed and without a statement.
struct ReportSettings : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    // Passed as parent to the query and the data source. It is declared after c, so it is
    // destroyed before the connection that the query uses.
    QObject owner;
    db::Query* q = new db::Query(&owner);
    dbctrls::DataSource* src = new dbctrls::DataSource(&owner, q);

    void SetUp() override {
        c.tr.start();
        // The name is part of the expected text when the dataset is not open: "Die Datenmenge
        // 'ibqryKunde' ist nicht geöffnet."
        q->setObjectName(QStringLiteral("ibqryKunde"));
        q->setDatabase(&c.db);
        q->setTransaction(&c.tr);
    }
    // An address whose 18 columns are all null.
    void blankAddress(int nr) {
        c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, LIEFERANT, RESELLER, FIRMA) VALUES "
                             "(:A, 'n', 'n', 'n', 'Leer')"),
              {{QStringLiteral("A"), nr}});
        // The columns are set to NULL by a separate UPDATE, so a column default applied by the
        // INSERT cannot leave a value behind.
        QStringList sets;
        for (const TextColumn& t : kTexts)
            sets << QStringLiteral("%1 = NULL").arg(QLatin1String(t.column));
        for (const CountColumn& n : kCounts)
            sets << QStringLiteral("%1 = NULL").arg(QLatin1String(n.column));
        c.run(
            QStringLiteral("UPDATE ADRESSEN SET %1 WHERE ADRESSNR = :A").arg(sets.join(QStringLiteral(", "))),
            {{QStringLiteral("A"), nr}});
    }
    // An address with the table's values in the 18 columns and 'mahnung...' in the dunning ones.
    void fullAddress(int nr) {
        // Inserts the row; the UPDATE below then fills it. A number may therefore be used only
        // once per test, by either this method or blankAddress().
        blankAddress(nr);
        Params p{{QStringLiteral("A"), nr}};
        QStringList sets;
        for (const TextColumn& t : kTexts) {
            // arg() replaces both %1 at once, which gives for example "REPORT_ANGEBOT =
            // :REPORT_ANGEBOT". The parameter has the column's name, so the same name is the key
            // in p.
            sets << QStringLiteral("%1 = :%1").arg(QLatin1String(t.column));
            p.insert(QLatin1String(t.column), QLatin1String(t.value));
        }
        for (const CountColumn& n : kCounts) {
            sets << QStringLiteral("%1 = :%1").arg(QLatin1String(n.column));
            p.insert(QLatin1String(n.column), n.value);
        }
        // The dunning columns get values too, so the test that selects the whole row reads it with
        // these columns filled and not merely null.
        for (const char* d : kDunning) {
            sets << QStringLiteral("%1 = :%1").arg(QLatin1String(d));
            p.insert(QLatin1String(d), QStringLiteral("mahnung-%1.frf").arg(QLatin1String(d)));
        }
        c.run(
            QStringLiteral("UPDATE ADRESSEN SET %1 WHERE ADRESSNR = :A").arg(sets.join(QStringLiteral(", "))),
            p);
    }
};

TEST_F(ReportSettings, EveryColumnLandsInItsMemberFromTheCurrentRow) {
    blankAddress(9001);
    fullAddress(9002);
    // Two rows; the second is current. The whole row is there, dunning columns included.
    q->setSql(QStringLiteral("SELECT * FROM ADRESSEN WHERE ADRESSNR IN (9001, 9002) ORDER BY ADRESSNR"));
    q->open();
    // The second row is made current because a reader that went back to the first one would find
    // only nulls there.
    q->next();
    ASSERT_EQ(q->fieldByName(QStringLiteral("ADRESSNR"))->asInteger(), 9002);
    TReportSettings s = junk();
    ReadReportSettings(src, s);
    expectFull(s);

    // The first row: every null as empty text or 0, nothing left of the record before.
    q->first();
    // s is deliberately not reset: it still holds every value of address 9002, so a null column
    // that was skipped instead of cleared would be noticed.
    ReadReportSettings(src, s);
    for (const TextColumn& t : kTexts)
        EXPECT_TRUE((s.*t.member).isEmpty()) << t.column;
    for (const CountColumn& n : kCounts)
        EXPECT_EQ(s.*n.member, 0) << n.column;
}

TEST_F(ReportSettings, ADatasetOfJustTheEighteenColumnsIsEnough) {
    fullAddress(9003);
    // No dunning column in the statement: they are not read.
    q->setSql(QStringLiteral("SELECT %1 FROM ADRESSEN WHERE ADRESSNR = 9003").arg(columnList()));
    q->open();
    // Ten text columns and eight counts. The check shows that the statement really carries no
    // dunning column, so a reader asking for one would raise an error here.
    ASSERT_EQ(q->fieldCount(), 18);
    TReportSettings s = junk();
    ReadReportSettings(src, s);
    expectFull(s);

    // A customer not found: the record comes back empty.
    q->close();
    q->setSql(QStringLiteral("SELECT %1 FROM ADRESSEN WHERE ADRESSNR = -1").arg(columnList()));
    q->open();
    // s is still full from the read before. An open dataset without a row is no error: the record
    // is emptied, unlike in the cases of the next test, where it is kept.
    ReadReportSettings(src, s);
    EXPECT_TRUE(s.REPORT_RECHNUNG.isEmpty());
    EXPECT_EQ(s.KOPIEZAHL_RECHNUNG, 0);
}

TEST_F(ReportSettings, MissingSourceClosedDatasetOrColumnRaiseAndKeepTheRecord) {
    fullAddress(9004);
    // A data source that exists but was given no dataset. It must lead to the same message as a
    // null pointer.
    dbctrls::DataSource empty(&owner);
    // prepare() brings q into the state of its case and returns the source to read from. It runs
    // inside the loop, after q has been closed, so no case depends on what the one before left
    // open.
    struct Case {
        const char* what;
        std::function<dbctrls::DataSource*()> prepare;
        const char* message;
    } cases[] = {
        {"keine Datenquelle", [] { return nullptr; }, "Keine Datenquelle für die Report-Einstellungen."},
        {"Datenquelle ohne Datenmenge", [&] { return &empty; },
         "Keine Datenquelle für die Report-Einstellungen."},
        {"geschlossen",
         [&] {
             // Only the statement is set and open() is left out on purpose: the source and its
             // dataset are there, but the dataset is closed.
             q->setSql(QStringLiteral("SELECT %1 FROM ADRESSEN WHERE ADRESSNR = 9004").arg(columnList()));
             return src;
         },
         "Die Datenmenge 'ibqryKunde' ist nicht geöffnet."},
        // The last column missing: nothing of the row may land in the record.
        {"Spalte fehlt",
         [&] {
             // Cuts the last column with its leading separator, which leaves a valid statement
             // with 17 columns. The other 17 could be read, so a reader that assigns while it
             // looks up the fields would have changed the record before the error.
             q->setSql(QStringLiteral("SELECT %1 FROM ADRESSEN WHERE ADRESSNR = 9004")
                           .arg(columnList().remove(QStringLiteral(", KOPIEZAHL_GUTSCHRIFT"))));
             q->open();
             return src;
         },
         "Feld 'KOPIEZAHL_GUTSCHRIFT' nicht gefunden."},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        q->close();
        dbctrls::DataSource* source = cs.prepare();
        TReportSettings s = junk();
        try {
            ReadReportSettings(source, s);
            // Reached only if the call returns normally. Without this line a case that raises
            // nothing could pass, since the message is compared only in the handler.
            ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(cs.message));
        }
        // REPORT_ANGEBOT and KOPIEZAHL_ANGEBOT are the first entries of their tables. A reader
        // filling the record column by column in that order would already have overwritten them
        // when the last column turns out to be missing.
        EXPECT_EQ(s.REPORT_ANGEBOT, QStringLiteral("alt"));
        EXPECT_EQ(s.KOPIEZAHL_ANGEBOT, -1);
    }
}

// The address data sheet, prepared from the shipped template on a test database.
struct Adressdatenblatt : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    std::unique_ptr<TGlobalTables> g;
    std::unique_ptr<TfmReport> rep;
    const QString card = QStringLiteral("4111222233334444");
    // The encrypted form, as it is stored in KREDITKARTENNR. It is kept so that the test can look
    // for it on the sheet as well as for the plain number.
    QString storedCard;

    void SetUp() override {
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        // The random part gives each test its own folder, so the template copy below does not meet
        // a file from an earlier run; QFile::copy does not overwrite and would return false.
        const QString home =
            testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        const QString reportDir = home + QStringLiteral("/Reports");
        QDir().mkpath(reportDir);
        // The template is found relative to this source file, so the source tree must be present
        // where the test runs.
        const QString src = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                            QStringLiteral("/../../reports/adressdatenblatt.frf");
        ASSERT_TRUE(QFile::copy(src, reportDir + QStringLiteral("/adressdatenblatt.frf")));
        // The key must be set before EncryptSecret() is called on the next line. It is kept
        // outside the fixture, so TearDown() resets it for the tests that follow.
        SetSecretKey(QByteArray(32, '\x05'));
        storedCard = EncryptSecret(card);
        c.tr.start();
        c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET FIRMANAME = 'Nordlicht Hosting GmbH'"));
        c.run(QStringLiteral(
                  "INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, LIEFERANTENNR, RESELLERNR, KUNDE, LIEFERANT, "
                  "RESELLER, ANREDE, MATCHCODE, FIRMA, FIRMA2, NAME, STRASSE, LANDESKENNZAHL, PLZ, ORT, "
                  "TELEFON1, MOBIL, TELEFAX, EMAIL, HOMEPAGE, BANKDATEN_INHABER, BANKDATEN_BANKNAME, "
                  "BANKDATEN_BLZ, BANKDATEN_KONTONR, BANKDATEN_IBAN, BANKDATEN_SWIFT, ZAHLUNGSART, "
                  "ZAHLUNGSINTERVALL, WAEHRUNG_VK, KREDITLIMIT, STATUS, BEMERKUNGEN, KREDITKARTENINHABER, "
                  "KREDITKARTENNR, SUPPORTPASSWORT) VALUES (7001, 20417, 3301, 5501, 'j', 'j', 'j', 'Firma', "
                  "'MLLEKLN', 'Müller & Co. KG', 'Abteilung Einkauf', 'Jürgen Müller', 'Domstraße 4', 'D', "
                  "'50667', 'Köln', '0221 4711 0', '0171 555 0101', '0221 4711 99', 'info@mueller-co.de', "
                  "'www.mueller-co.de', 'Müller & Co. KG', 'Commerzbank', '37040044', '532013000', "
                  "'DE89 3704 0044 0532 0130 00', 'COBADEFFXXX', 'ELV', 2, 'EUR', 2500, 1, :B, "
                  "'Jürgen Müller', :K, 'Pferd42')"),
              {{QStringLiteral("B"),
                QStringLiteral("Ruft nur vormittags an. Rechnungen bitte an die "
                               "Buchhaltung, nicht an die Geschäftsführung.\nZweite Zeile")},
               {QStringLiteral("K"), storedCard}});
        // A private person with little more than a name.
        c.run(
            QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, LIEFERANT, RESELLER, NAME, ORT, "
                           "ZAHLUNGSART, WAEHRUNG_VK, KREDITLIMIT, STATUS, ZAHLUNGSINTERVALL) VALUES (7002, "
                           "'n', 'n', 'n', 'Sabine Schröder', 'München', NULL, NULL, NULL, NULL, NULL)"));
        // TGlobalTables below is given the database but not c.tr, so the rows are committed first.
        // A new transaction is then started because the report object is handed c.tr.
        c.tr.commit();
        c.tr.start();
        g = std::make_unique<TGlobalTables>(&c.db);
        g->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c.db, &c.tr);
    }
    // Clears the key, which would otherwise stay set beyond this fixture.
    void TearDown() override { SetSecretKey({}); }

    // The texts of all pages, one item per line; the pages as PDF into pdfFile when given.
    QString prepared(int adressNr, int* pages = nullptr, const QString& pdfFile = {}) {
        auto r = rep->NewReport();
        r->loadFromFile(rep->ReportFileName(QStringLiteral("adressdatenblatt.frf")));
        // Set on this one report; the other test leaves this line out and hands the number over
        // through the global variables.
        r->setVariable(QStringLiteral("intAdressNr"), adressNr);
        const report::PreparedReport p = r->prepare();
        if (pages) *pages = int(p.pages.size());
        if (!pdfFile.isEmpty()) p.exportPdf(pdfFile, 150);
        QStringList out;
        for (const report::Page& page : p.pages)
            for (const report::PageItem& it : page.items)
                if (it.kind == report::ObjectKind::Text) out << it.text;
        return out.join(QLatin1Char('\n'));
    }
};

TEST_F(Adressdatenblatt, ShowsTheAddressAndNeverTheCardNumber) {
    int pages = 0;
    const QString pdf = testdb::tempDir() + QStringLiteral("/adressdatenblatt-7001.pdf");
    const QString text = prepared(7001, &pages, pdf);
    EXPECT_EQ(pages, 1);
    // Several values are expected as words, not as stored: ZAHLUNGSART 'ELV' prints "Lastschrift
    // (ELV)", interval 2 "vierteljährlich", STATUS 1 "Neukunde", and KREDITLIMIT 2500 becomes
    // "2.500,00 EUR". The address block must come in exactly this order with no blank line between
    // its parts, and the remark keeps its own line break.
    for (const char* expected :
         {"Adressdatenblatt",
          "Nordlicht Hosting GmbH",
          "Adress-Nr. 7001 · Firma",
          "Müller & Co. KG\nAbteilung Einkauf\nJürgen Müller\nDomstraße 4\nD-50667 Köln",
          "20417",
          "3301",
          "5501",
          "MLLEKLN",
          "0221 4711 0",
          "0171 555 0101",
          "0221 4711 99",
          "info@mueller-co.de",
          "www.mueller-co.de",
          "Commerzbank",
          "37040044",
          "532013000",
          "DE89 3704 0044 0532 0130 00",
          "COBADEFFXXX",
          "Lastschrift (ELV)",
          "vierteljährlich",
          "EUR (Euro)",
          "2.500,00 EUR",
          "Neukunde",
          "Ruft nur vormittags an. Rechnungen bitte an die Buchhaltung, nicht an die "
          "Geschäftsführung.\nZweite "
          "Zeile",
          "Seite 1 von 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The card number in neither form, nor the support password; the card holder's name alone
    // is no secret but is not printed either.
    EXPECT_FALSE(text.contains(card));
    EXPECT_FALSE(text.contains(storedCard));
    // The last four digits, "4444", must be absent too, so a masked number would also fail. This
    // works only as long as no other value of address 7001 contains that sequence.
    EXPECT_FALSE(text.contains(card.right(4)));
    EXPECT_FALSE(text.contains(QStringLiteral("Pferd42")));
    // The paper itself: the PDF's text (QDR_KEEP_DIR=folder keeps it for a look).
    QProcess toText;
    // pdftotext must be installed and on the search path. If it cannot be started,
    // waitForFinished() returns false and the test ends at the ASSERT, before empty output could
    // satisfy the checks for absent text.
    toText.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(toText.waitForFinished(30000));
    const QString paper = QString::fromUtf8(toText.readAllStandardOutput());
    // Only single-line values are looked for here, because the line breaks of the extracted text
    // follow the page layout and not the report items.
    for (const char* expected : {"Adressdatenblatt", "Müller & Co. KG", "D-50667 Köln", "info@mueller-co.de",
                                 "DE89 3704 0044 0532 0130 00", "2.500,00 EUR"})
        EXPECT_TRUE(paper.contains(QString::fromUtf8(expected))) << expected << "\n" << paper.toStdString();
    EXPECT_FALSE(paper.contains(card));
    EXPECT_FALSE(paper.contains(card.right(4)));
    if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
        QFile::copy(pdf, qEnvironmentVariable("QDR_KEEP_DIR") + QStringLiteral("/adressdatenblatt-7001.pdf"));
    // The labels of empty values stay, their values print nothing ("()", "-", dangling units).
    const QString sparse = prepared(7002);
    EXPECT_TRUE(sparse.contains(QStringLiteral("Sabine Schröder\nMünchen")));
    EXPECT_TRUE(sparse.contains(QStringLiteral("Zahlungsintervall")));
    // " EUR" with its leading space would show a unit printed without an amount, "Erstkontakt" a
    // status text although STATUS is null, and "Müller" a value of address 7001 on the wrong
    // sheet.
    for (const char* junkText : {"()", " EUR", "Erstkontakt", "Müller"})
        EXPECT_FALSE(sparse.contains(QString::fromUtf8(junkText))) << junkText << "\n"
                                                                   << sparse.toStdString();
}

TEST_F(Adressdatenblatt, TheWindowsGlobalVariableSelectsTheRowAndAnUnknownOneGivesAnEmptySheet) {
    // The address window hands the number over as a global report variable.
    auto& globals = report::Report::globalVariables();
    globals.insert(QStringLiteral("INTADRESSNR"), 7002);
    auto r = rep->NewReport();
    r->loadFromFile(rep->ReportFileName(QStringLiteral("adressdatenblatt.frf")));
    const report::PreparedReport p = r->prepare();
    // Removed right after prepare() and before the first check, so the number does not reach the
    // report below or a later test.
    globals.remove(QStringLiteral("INTADRESSNR"));
    bool found = false;
    for (const report::PageItem& it : p.pages.at(0).items)
        found = found || it.text.contains(QStringLiteral("Sabine Schröder"));
    EXPECT_TRUE(found);

    int pages = 0;
    // No address has the number -5. The sheet still has one page with its title, but the labels go
    // as well, whereas address 7002 kept the labels of its empty fields.
    const QString text = prepared(-5, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Adressdatenblatt")));
    EXPECT_FALSE(text.contains(QStringLiteral("Kunden-Nr.")));
    EXPECT_FALSE(text.contains(QStringLiteral("Bemerkungen")));
}

} // namespace
