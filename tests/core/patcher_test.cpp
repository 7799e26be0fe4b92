/*
 * Tests the path of a database patch from script text to finished schema. A TIBPatcher holds
 * patches in a collection, picks those newer than a given version, splits each script into
 * statements, runs them, counts and logs the failures and calls the patch's OnAfterPatch. The
 * first tests use small hand-made patches; the Schema tests run the real catalogue or look at
 * databases built from it. Execute ends in a modal log window, which ModalCapture answers, while
 * RunPatches is read through CaptureLog. The catalogue has to be loaded before the after-patch
 * handlers are bound to it.
 */
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "core/uUpdateLog.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/vcl/Modal.h"
#include "tests/core/CaptureLog.h"
#include "tests/support/TestDb.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>

#include <gtest/gtest.h>

using db::Sql;

namespace {

// Answers the modal show of the log window and keeps its text.
struct ModalCapture {
    QString text;
    bool closeEnabled = false;
    // The handler in force before, put back by the destructor so that captures can be nested.
    vcl::ModalHandler previous;
    ModalCapture() {
        // The handler holds this, so the object must stay where it is and live until the
        // destructor has taken the handler out again.
        previous = vcl::SetModalHandler([this](QDialog& d) {
            // Other dialogs are accepted too, but leave text and closeEnabled as they were.
            if (auto* w = qobject_cast<TfmUpdateLog*>(&d)) {
                // Read while the window is being shown, since it may be gone once Execute returns.
                text = w->LogText();
                closeEnabled = w->btnClose->isEnabled();
            }
            return int(QDialog::Accepted);
        });
    }
    ~ModalCapture() { vcl::SetModalHandler(previous); }
};

// Adds a started transaction to the testdb function of the same name. The call has to stay
// qualified, as a plain emptyDatabase() would call this function again.
std::unique_ptr<testdb::Conn> emptyDatabase() {
    auto c = testdb::emptyDatabase();
    c->tr.start();
    return c;
}

QStringList lines(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

} // namespace

// The rules behind the expected lists: SET TERM changes the terminator and yields no statement,
// each piece is trimmed, lines are joined with CR LF, and the piece after the last terminator
// counts even when empty. So "a;;  ;b" gives "a", two empty statements and "b", and a script
// ending in its terminator gives an empty last entry. Under "^" the ";" inside a procedure body is
// ordinary text.
TEST(SplitScript, TerminatorsAndEmptyStatements) {
    struct Case {
        const char* script;
        QStringList expected;
    } cases[] = {
        {"Grant Execute On procedure SP_REFRESH_ORDERSTATUS to public;",
         {QStringLiteral("Grant Execute On procedure SP_REFRESH_ORDERSTATUS to public"), QString()}},
        {"SET TERM !! ;\nGrant Execute On procedure SP_REFRESH_ORDERSTATUS to public!!",
         {QStringLiteral("Grant Execute On procedure SP_REFRESH_ORDERSTATUS to public"), QString()}},
        {"SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND\n^\nSET TERM ; ^\nDROP PROCEDURE P;",
         {QStringLiteral("CREATE PROCEDURE P AS\r\nBEGIN\r\n  EXIT;\r\nEND"),
          QStringLiteral("DROP PROCEDURE P"), QString()}},
        {"a;;  ;b", {QStringLiteral("a"), QString(), QString(), QStringLiteral("b")}},
        // the splitter knows no comments: a terminator in one ends the statement there
        {"-- x; y\nc;", {QStringLiteral("-- x"), QStringLiteral("y\r\nc"), QString()}},
        {"set term ## ;\nx##y##", {QStringLiteral("x"), QStringLiteral("y"), QString()}},
    };
    for (const Case& k : cases) {
        // Splitting needs neither a collection nor a patcher, so the patch stands alone here.
        TIBPatch p(nullptr);
        p.setPatchSQL(lines(k.script));
        EXPECT_EQ(p.SplitScript(), k.expected) << k.script;
    }
}

// The comparison goes character by character, not number by number: "1.50.9" is newer than
// "1.50.43" because '9' sorts after '4'. A longer version is newer than its own beginning, as with
// "1.41.22b" and "1.41.22", and an empty current version is older than any patch. A new version
// therefore has to sort after the last one as text; "1.50.10" would count as older than "1.50.9".
TEST(Patcher, VersionsCompareByCharacters) {
    struct Case {
        const char* v;
        const char* current;
        bool newer;
    } cases[] = {
        {"1.41.22b", "1.41.22", true}, {"1.41.22b", "1.41.23", false}, {"1.41.22c", "1.41.22b", true},
        {"1.50.9", "1.50.43", true},   {"1.25.01", "", true},          {"1.51.01", "1.51.01", false},
        {"1.40.03", "1.41.01", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TIBPatcher::IsNewer(QLatin1String(k.v), QLatin1String(k.current)), k.newer)
            << k.v << " " << k.current;
}

TEST(Patcher, LastVersionFollowsTheCollection) {
    TIBPatcher patcher;
    TIBPatchCollection* c = patcher.Patches();
    EXPECT_EQ(c->Owner(), &patcher);
    c->Add()->setVersion(QStringLiteral("1.50.43"));
    c->Add()->setVersion(QStringLiteral("1.50.9"));
    EXPECT_EQ(patcher.LastVersion(), QStringLiteral("1.50.9")); // the last by position
    // Puts 1.50.9 first and leaves 1.50.43 at the end, so LastVersion changes though no version
    // did.
    c->Move(1, 0);
    EXPECT_EQ(patcher.LastVersion(), QStringLiteral("1.50.43"));
    // Changing the version of the item at the end has to reach LastVersion as well, not just
    // adding, moving and deleting.
    c->Items(1)->setVersion(QStringLiteral("1.51.01"));
    EXPECT_EQ(patcher.LastVersion(), QStringLiteral("1.51.01"));
    c->Delete(1);
    EXPECT_EQ(patcher.LastVersion(), QStringLiteral("1.50.9"));
    c->Clear();
    EXPECT_EQ(patcher.LastVersion(), QStringLiteral("1.50.9")); // kept with no items

    patcher.LoadCatalogue();
    // Count and last version are fixed here: a patch added to the catalogue changes both, and the
    // Schema tests below expect the same last version in DBVERSION.
    EXPECT_EQ(patcher.Patches()->Count(), 100);
    EXPECT_EQ(patcher.LastVersion(), QStringLiteral("1.51.01"));
    EXPECT_EQ(patcher.Patches()->Items(0)->Version(), QStringLiteral("1.25.01"));
}

TEST(Patcher, RunsOnlyNewerPatchesInOrderAndLogsFailures) {
    auto c = emptyDatabase();
    c->run(QStringLiteral("CREATE TABLE RAN (V VARCHAR(20))"));
    // Firebird lets a new table be filled only after the statement creating it is committed, so
    // this must come before the patches insert into it.
    c->tr.commit();
    c->tr.start();
    TIBPatcher patcher;
    QStringList fired;
    for (const char* v : {"1.41.21", "1.41.22", "1.41.22b", "1.41.22c", "1.41.23"}) {
        TIBPatch* p = patcher.Patches()->Add();
        p->setVersion(QLatin1String(v));
        p->setPatchSQL({QStringLiteral("INSERT INTO RAN VALUES ('%1');").arg(QLatin1String(v))});
        // The hook takes the patch as its argument and captures only fired, which has to outlive
        // Execute.
        p->OnAfterPatch = [&fired](TIBPatch* s) { fired << s->Version(); };
    }
    // a statement the server refuses, between two that work
    patcher.Patches()->Items(3)->setPatchSQL(lines("INSERT INTO RAN VALUES ('x1');\nINSERT INTO NOWHERE "
                                                   "VALUES (1);\nINSERT INTO RAN VALUES ('1.41.22c');"));
    // Must be in place before Execute, which would otherwise wait for someone to close the log
    // window.
    ModalCapture modal;
    // The result is the number of failed statements, not of patches run. From 1.41.22 on, the
    // first two patches are skipped and three run, with one bad statement among them.
    EXPECT_EQ(patcher.Execute(&c->db, QStringLiteral("1.41.22")), 1);
    // The caller gets its transaction back open; the query below reads through it.
    EXPECT_TRUE(c->tr.inTransaction());
    EXPECT_TRUE(modal.closeEnabled);
    // 1.41.22c is in the list although one of its statements failed: a failure does not keep the
    // hook from being called.
    EXPECT_EQ(fired, (QStringList{QStringLiteral("1.41.22b"), QStringLiteral("1.41.22c"),
                                  QStringLiteral("1.41.23")}));

    QStringList ran;
    Sql q(&c->db, &c->tr);
    q.setSql(QStringLiteral("SELECT V FROM RAN"));
    q.execute();
    while (q.next())
        ran << q.asString(QStringLiteral("V"));
    // Both x1 and 1.41.22c are there, so the refused statement neither undid the one before it nor
    // stopped the one after.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("1.41.22b"), QStringLiteral("x1"), QStringLiteral("1.41.22c"),
                                QStringLiteral("1.41.23")}));

    const QStringList log = modal.text.split(QLatin1Char('\n'));
    // The failed statement is the anchor for the layout around it: two lines above is the heading
    // of its patch, then a blank line, the statement, a blank line, the server's message, a "-"
    // line, a blank line and the next heading.
    const qsizetype at = log.indexOf(QStringLiteral("INSERT INTO NOWHERE VALUES (1)"));
    ASSERT_GE(at, 0) << modal.text.toStdString();
    EXPECT_EQ(log.at(at - 1), QString());
    EXPECT_EQ(log.at(at - 2), QStringLiteral("Update Datenbank auf Version 1.41.22c"));
    EXPECT_EQ(log.at(at + 1), QString());
    const qsizetype dash = log.indexOf(QStringLiteral("-"), at);
    // Makes sure that at least one message line lies between the blank line and the dash.
    ASSERT_GT(dash, at + 2);
    // The server may spread its message over several lines, so they are joined with blanks before
    // the search.
    EXPECT_TRUE(log.mid(at + 2, dash - at - 2)
                    .join(QLatin1Char(' '))
                    .contains(QStringLiteral("Table unknown NOWHERE")))
        << modal.text.toStdString();
    EXPECT_EQ(log.at(dash + 1), QString());
    EXPECT_EQ(log.at(dash + 2), QStringLiteral("Update Datenbank auf Version 1.41.23"));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Fertig, aber 1 Anweisung(en) sind fehlgeschlagen")));
}

TEST(Patcher, AfterPatchFiresWhenTheRunIsLeftByAnException) {
    auto c = emptyDatabase();
    TIBPatcher patcher;
    QStringList fired;
    for (const char* v : {"1.00", "1.01"}) {
        TIBPatch* p = patcher.Patches()->Add();
        p->setVersion(QLatin1String(v));
        p->setPatchSQL({QStringLiteral("SELECT 1 FROM RDB$DATABASE;")});
        p->OnAfterPatch = [&fired](TIBPatch* s) { fired << s->Version(); };
    }
    // the first patch loses the connection: the next one cannot start its transaction
    patcher.Patches()->Items(0)->OnAfterPatch = [&](TIBPatch* s) {
        fired << s->Version();
        c->db.disconnect();
    };
    ModalCapture modal;
    EXPECT_THROW(patcher.Execute(&c->db, QString()), db::Error);
    // 1.01 never got as far as its statement, yet its hook was called: the hook runs however the
    // patch is left.
    EXPECT_EQ(fired, (QStringList{QStringLiteral("1.00"), QStringLiteral("1.01")}));
    // The global pointer to the log window must be cleared on the way out by exception too, or the
    // next run would find a stale one.
    EXPECT_EQ(fmUpdateLog, nullptr);
}

TEST(Schema, TheWholeChainRunsCleanFromTheTemplate) {
    auto c = emptyDatabase();
    // Takes the log lines of CreateTemplate, to be printed if a statement of the template fails.
    CaptureLog templateLog;
    EXPECT_EQ(TIBPatcher::CreateTemplate(&c->db), 0)
        << templateLog.lines.join(QLatin1Char('\n')).toStdString();
    TIBPatcher patcher;
    patcher.LoadCatalogue();
    // Comes after LoadCatalogue, as the handlers are attached to patches that must already be in
    // the collection.
    BindAfterPatchHandlers(patcher, &c->db);
    ModalCapture modal;
    // With an empty version each patch of the catalogue counts as newer, so the whole chain runs
    // on the bare template.
    patcher.Execute(&c->db, QString());
    QStringList expected;
    // A clean run logs a heading and a blank line for each version. A failed statement would add
    // lines of its own, so comparing the full text also proves that nothing failed.
    for (const QString& v : SchemaCatalogueVersions()) {
        expected << QStringLiteral("Update Datenbank auf Version ") + v << QString();
        // the one after-patch that says what it does
        if (v == QLatin1String("1.50.43"))
            expected << QStringLiteral("Erstelle Punycode für alle Domains...");
    }
    expected << QStringLiteral("Fertig.");
    EXPECT_EQ(modal.text, expected.join(QLatin1Char('\n')));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS")).toString(),
              QStringLiteral("1.51.01"));
    // DBVERSION above is read from a single row; a patch that added a second settings row would
    // make that reading ambiguous.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM DEFAULTSETTINGS")).toInt(), 1);
}

TEST(Schema, ATenantDatabaseAt14003PatchesOn) {
    testdb::Conn c(testdb::copyOf(QStringLiteral("v14003.fdb")));
    c.tr.start();
    // The version stored in the database is the starting point handed to RunPatches, so it is
    // checked first to be sure the copy is the intended one.
    const QString before = c.scalar(QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS")).toString();
    EXPECT_EQ(before, QStringLiteral("1.40.03"));
    TIBPatcher patcher;
    patcher.LoadCatalogue();
    BindAfterPatchHandlers(patcher, &c.db);
    CaptureLog log;
    EXPECT_EQ(patcher.RunPatches(&c.db, before), 0) << log.lines.join(QLatin1Char('\n')).toStdString();
    // The first heading is the patch after 1.40.03: the version the database already has is not
    // run again.
    EXPECT_EQ(log.lines.first(), QStringLiteral("Update Datenbank auf Version 1.41.01"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS")).toString(),
              QStringLiteral("1.51.01"));
}

TEST(Schema, EveryTableOfTheMapExists) {
    testdb::Conn c(testdb::copyOf());
    // Names are in capitals because Firebird stores unquoted names that way and the comparison is
    // exact. RDB$RELATIONS lists views as well as tables, so one query serves both.
    const char* tables[] = {
        "DEFAULTSETTINGS",
        "JOURNAL",
        "BELEGNRRECYCLER",
        "CHANGELOG_CONTEXTS",
        "CHANGELOG",
        "CHANGELOG_DETAILS",
        "CHANGELOG_SETTINGS",
        "V_CHANGELOG",
        "EIGENEREPORTS",
        "EMAIL_SCRIPTS",
        "ZAHLUNGSARTEN",
        "ARTIKELARTEN",
        "KUNDENRABATTE",
        "WAEHRUNGEN",
        "SPEICHERPLATZSORTEN",
        "DOMAINARTEN",
        "REDIRECTKOSTEN",
        "DNSKOSTEN",
        "DIENSTLEISTUNGEN",
        "MEHRWERTSTSAETZE",
        "TRAFFICKOSTEN",
        "TRAFFICPAKETE",
        "COUNTRIES",
        "PROGRAMMBENUTZER",
        "BENUTZERPASSWOERTER",
        "KREDITKARTENPROVIDER",
        "EIGENEBANKDATEN",
        "RUNDUNGEN",
        "ADRESSEN",
        "COCODATEN",
        "RIPEDATEN",
        "DENICHDLDATEN",
        "BRANCHEN",
        "ADRESSENURSPRUNG",
        "NEWSLETTERKATZUORDNUNGEN",
        "SERVER",
        "SERVERIPS",
        "SERVERTRAFFICDATEN",
        "DOMAINDATEN",
        "DNSDATEN",
        "REDIRECTDATEN",
        "VIRTUELLEHOSTS",
        "POP3ACCOUNTS",
        "GESCHLOSSENEBENUZERGRUPPEN",
        "VIRTHOSTSTRAFFICDATEN",
        "SQLDATEN",
        "DIENSTLEISTUNGSDATEN",
        "CLASSC_DATEN",
        "DIALIN_TARIFE",
        "DIALIN_ACCOUNTS",
        "DIALIN_DATEN",
        "IPASS_DATEN",
        "IPASS_SPEZIALPREISE",
        "EMAIL_AUSGANG",
        "NEWSLETTERKATHEGORIEN",
        "BELEGE",
        "BELEGPOSITIONEN",
        "BELEGURSPRUNG",
        "RECHNUNGSLAEUFE",
        "BESTELLUNGEN",
        "BESTELLPOSITIONEN",
        "LAGERDATEN",
        "LAGERBILDER",
        "LAGERKATEGORIEN",
        "LAGERKATZUORDNUNGEN",
        "LAGER_GROESSEN_1",
        "LAGER_GROESSEN_2",
        "LAGER_GROESSEN_3",
        "LAGERORTE",
        "LAGERZUGEHOERIGKEITEN",
        "LIEFERBARKEIT",
        "VERANSTALTUNGSKATEGORIE",
        "VERANSTALTUNGSORTE",
        "OFFENEPOSTEN",
        "ZAHLUNGEN",
        "OFFENEPOSTEN_MAHNPROTOKOLL",
        "MAHNLAEUFE",
        "MAHNUNGEN",
        "MAHNUNGS_POSITIONEN",
        "MAHNARTEN",
        "BASISZINSSAETZE",
        "DTAUSLAEUFE",
        "KREDITKARTENMAILINGS",
        "HBCI_SESSIONS",
        "IMPORTED_PAYMENTS",
        "IMPORTED_PAYMENTS_RATINGS",
        "FIBU_EXPORT",
        "FIBU_SETTINGS",
        "BLZDATEN",
        "IPASS_LAENDERCODES",
        "LOCKS",
        "SYNC",
        "SYNC_PARTNER",
        "EIGENES_SQL",
        "SACHKONTEN",
    };
    // Gathered first and checked once, so that a failing run names all missing tables together.
    QStringList missing;
    for (const char* t : tables)
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                     {{QStringLiteral("T"), QLatin1String(t)}})
                .toInt() != 1)
            missing << QLatin1String(t);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
    // These two must no longer exist once the chain has run.
    for (const char* gone : {"RECHNUNGEN", "RECHNUNGSPOSITIONEN"})
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                           {{QStringLiteral("T"), QLatin1String(gone)}})
                      .toInt(),
                  0)
            << gone;
}

TEST(Schema, GeneratorsStartWhereTheirNumberRangesBegin) {
    testdb::Conn c(testdb::copyOf());
    struct Case {
        const char* gen;
        qint64 value;
    } cases[] = {{"G_BESTELLNR", 100000},
                 {"G_ANGEBOTSNR", 2000000},
                 {"G_AUFTRAGSBESTAETIGUNGSNR", 4000000},
                 {"G_GUTSCHRIFTNR", 6000000},
                 {"G_DEBITORENNR", 9999}};
    // gen_id with a step of 0 reads the generator without moving it. The value is the last number
    // given out, so a step of 1 on G_DEBITORENNR gives 10000 first. A generator name cannot be a
    // parameter and is put into the text.
    for (const Case& k : cases)
        EXPECT_EQ(
            c.scalar(QStringLiteral("SELECT gen_id (%1, 0) FROM RDB$DATABASE;").arg(QLatin1String(k.gen)))
                .toLongLong(),
            k.value)
            << k.gen;
}

TEST(Schema, DuplicateKeyAndMissingValueGiveTheirCodes) {
    testdb::Conn c(testdb::copyOf());
    try {
        c.run(QStringLiteral("INSERT INTO LOCKS (TABELLE, KEYFIELD, BENUTZER) VALUES ('A', '1', 'X')"));
        // Differs from the first row only in BENUTZER, so the refusal shows that this column is
        // not part of the key.
        c.run(QStringLiteral("INSERT INTO LOCKS (TABELLE, KEYFIELD, BENUTZER) VALUES ('A', '1', 'Y')"));
        FAIL() << "a duplicate key was accepted";
    } catch (const db::Error& e) {
        // Checks the code and not just that something was thrown, since an error from the first
        // insert would land here too.
        EXPECT_EQ(e.gdsCode(), db::gds::unique_key_violation) << e.message().toStdString();
    }
    try {
        c.run(QStringLiteral("INSERT INTO LOCKS (TABELLE, KEYFIELD) VALUES (NULL, '2')"));
        FAIL() << "a null key was accepted";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.gdsCode(), db::gds::not_null) << e.message().toStdString();
    }
}

TEST(Schema, VoucherTotalsAreConvertedAfter14003) {
    testdb::Conn c(testdb::copyOf(QStringLiteral("v14002.fdb")));
    // Updates the EUR row if there is one and inserts it otherwise, so the test does not depend on
    // what the copy contains.
    c.run(QStringLiteral(
        "UPDATE OR INSERT INTO WAEHRUNGEN (KUERZEL, KURSZUEURO) VALUES ('EUR', 1) MATCHING (KUERZEL)"));
    c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET DEFAULTWAEHRUNG = 'EUR'"));
    struct Voucher {
        int nr;
        double rate, vat, total;
        const char* noVat;
    } vouchers[] = {{1, 1, 19, 172.5, "n"}, {2, 1, 19, 100, "j"}, {3, 2, 19, 119, "n"}};
    for (const Voucher& v : vouchers)
        c.run(QStringLiteral(
                  "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, BELEGWAEHRUNG_KURSZUEURO, MWST, "
                  "OHNEMWST, GESAMTRABATT, GESAMTPREIS) VALUES (:NR, 0, 0, :RATE, :VAT, :NOVAT, 0, :TOTAL)"),
              {{QStringLiteral("NR"), v.nr},
               {QStringLiteral("RATE"), v.rate},
               {QStringLiteral("VAT"), v.vat},
               {QStringLiteral("NOVAT"), QLatin1String(v.noVat)},
               {QStringLiteral("TOTAL"), v.total}});
    // Voucher 1 has 100 at 19 % and 50 at 7 %: net 150, VAT 19 and 3.5, gross 172.5, just the
    // stored total. The position of voucher 3 is in home currency: 50 times rate 2 is 100 net,
    // with 19 VAT that makes 119, again the stored total.
    struct Pos {
        int nr;
        double total, vat, price;
    } positions[] = {{1, 100, 19, 100}, {1, 50, 7, 25}, {2, 84.0336, 19, 8.40336}, {3, 50, 19, 50}};
    for (const Pos& p : positions)
        c.run(QStringLiteral(
                  "INSERT INTO BELEGPOSITIONEN (BELEGNR, GESAMTPREIS, MWST, PREIS) VALUES (:NR, :T, :V, :P)"),
              {{QStringLiteral("NR"), p.nr},
               {QStringLiteral("T"), p.total},
               {QStringLiteral("V"), p.vat},
               {QStringLiteral("P"), p.price}});
    // Committed so that the patch run sees the rows whichever transaction it uses.
    c.tr.commit();
    c.tr.start();

    TIBPatcher patcher;
    patcher.LoadCatalogue();
    // Cuts the catalogue off behind 1.40.03, so the result is that of the conversion and not of
    // later patches. LastVersion follows the item at the end, which ends the loop; the catalogue
    // has to contain that version.
    while (patcher.LastVersion() != QLatin1String("1.40.03"))
        patcher.Patches()->Delete(patcher.Patches()->Count() - 1);
    BindAfterPatchHandlers(patcher, &c.db);
    CaptureLog log;
    EXPECT_EQ(patcher.RunPatches(&c.db, QStringLiteral("1.40.02")), 0);
    c.tr.commit();
    c.tr.start();
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Beleg 1 wird konvertiert in Nettorechnung")));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Beleg 2 wird konvertiert in Bruttorechnung")));
    // contains() compares whole lines, so the blank at the end belongs to the text. The two
    // EXPECT_FALSE checks below need exactly the same wording, or they would pass without testing
    // anything.
    EXPECT_TRUE(log.lines.contains(
        QStringLiteral("Beleg 2 könnte vom vorherigen Wert abweichen, bitte überprüfen! ")));
    EXPECT_FALSE(log.lines.contains(
        QStringLiteral("Beleg 1 könnte vom vorherigen Wert abweichen, bitte überprüfen! ")));
    EXPECT_FALSE(log.lines.contains(
        QStringLiteral("Beleg 3 könnte vom vorherigen Wert abweichen, bitte überprüfen! ")));

    struct Expect {
        int nr;
        double G, N, V1, V2, Gh, Nh, V1h, V2h;
        const char* gross;
    } expected[] = {
        {1, 172.5, 150, 19, 3.5, 172.5, 150, 19, 3.5, "n"},
        {2, 100, 100, 0, 0, 100, 100, 0, 0, "j"},    // no VAT: gross and net are the stored total
        {3, 119, 100, 19, 0, 59.5, 50, 9.5, 0, "n"}, // rate factor 2: home values are half
    };
    Sql q(&c.db, &c.tr);
    q.setSql(QStringLiteral(
        "SELECT GESAMTPREIS, NETTOSUMME_FREMD, MWST1, MWST2, GESAMTPREIS_STAMM, NETTOSUMME_STAMM, "
        "MWST1_STAMM, MWST2_STAMM, BRUTTOBELEG, BELEGVERSION FROM BELEGE WHERE BELEGNR = :NR"));
    for (const Expect& e : expected) {
        // The statement is set up once and executed again with a new number for each voucher.
        q.setInt(QStringLiteral("NR"), e.nr);
        q.execute();
        ASSERT_TRUE(q.next());
        const double got[] = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(),
                              q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble(),
                              q.value(6).toDouble(), q.value(7).toDouble()};
        // Same order as the first eight columns of the SELECT: four amounts in voucher currency,
        // then the same four in home currency. A change to one list has to be made in the other.
        const double want[] = {e.G, e.N, e.V1, e.V2, e.Gh, e.Nh, e.V1h, e.V2h};
        // The amounts are computed in floating point, so they are compared with a tolerance rather
        // than for equality.
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << "voucher " << e.nr << " column " << i;
        EXPECT_EQ(q.value(8).toString(), QLatin1String(e.gross)) << e.nr;
        // BELEGVERSION has to be 1 on all three, whether the voucher became a net or a gross one.
        EXPECT_EQ(q.value(9).toInt(), 1) << e.nr;
    }
}
