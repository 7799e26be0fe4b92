/*
 * Drives the main window through its actions, overview tabs, navigation hook and maintenance
 * functions, mostly on a database filled with a small set of linked rows. Env builds the window,
 * and Column, Captions and Shown read a tab back as string lists, so an expectation compares what
 * a grid holds or displays. Nearly all dates in the rows are relative to the current day, so the
 * expected lists do not age. Dialogs and input boxes are answered by handlers and recorders, which
 * must be in place before the action that opens them. GlobalSettings is shared state, so several
 * tests put it back at their end.
 */
#include "app/uOverview.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uLogin.h"
#include "customers/uAdressen.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/report/Report.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/app/MainWindowEnv.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

using db::Sql;
using namespace vcl;

namespace {

// Demo-like rows for every tab; d(n) is today plus n days.
const char* const kFixture[] = {
    "INSERT INTO MAHNARTEN (MAHNARTEN_ID, BESCHREIBUNG, MAXIMALE_MAHNSTUFE) VALUES (9001, 'Standard', 3)",
    // open items: OPNR, type, voucher, customer, amount, paid, closed, direct debit, debit, level,
    // due, uncollectable, no dunning until
    "INSERT INTO OP_FIXTURE VALUES (7001, 0, 4711, 50001, 119, 0, 'n', 'n', 'n', 0, CURRENT_DATE - 20, 'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7002, 1, 4712, 50002, 59.5, 10, 'n', 'n', 'n', NULL, CURRENT_DATE - 5, "
    "'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7003, 0, 4713, 50001, 10, 0, 'n', 'n', 'n', 0, CURRENT_DATE + 5, 'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7004, 0, 4714, 50001, 20, 0, 'n', 'n', 'n', 1, CURRENT_DATE - 30, 'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7005, 0, 4715, 50001, 30, 0, 'n', 'n', 'n', 3, CURRENT_DATE - 40, 'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7006, 0, 4716, 50001, 40, 40, 'j', 'n', 'n', 0, CURRENT_DATE - 10, 'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7007, 4, 4717, 50002, 50, 0, 'n', 'j', 'n', 0, CURRENT_DATE, 'n', NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7008, 0, 4718, 50002, 60, 0, 'n', 'n', 'j', 2, CURRENT_DATE - 3, 'n', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7009, 0, 4719, 50001, 70, 0, 'n', 'n', 'n', 3, CURRENT_DATE - 50, 'j', "
    "NULL)",
    "INSERT INTO OP_FIXTURE VALUES (7010, 0, 4720, 50003, 80, 0, 'n', 'n', 'n', 0, CURRENT_DATE + 10, 'n', "
    "CURRENT_DATE + 3)",
    "INSERT INTO OP_FIXTURE VALUES (7011, 0, 4721, 50003, 90, 0, 'n', 'n', 'n', 0, CURRENT_DATE + 10, 'n', "
    "CURRENT_DATE - 1)",
    "INSERT INTO ZAHLUNGEN (ZAHLUNGSID, OPNR, DATUM, BUCHUNGSTYP, BETRAG, WAEHRUNG) VALUES "
    "(8001, 7003, CURRENT_DATE - 10, 'RLV', 25, 'EUR')",
    "INSERT INTO ZAHLUNGEN (ZAHLUNGSID, OPNR, DATUM, BUCHUNGSTYP, BETRAG, WAEHRUNG) VALUES "
    "(8002, 7010, CURRENT_DATE - 70, 'RLV', 5, 'EUR')",
    "INSERT INTO ZAHLUNGEN (ZAHLUNGSID, OPNR, DATUM, BUCHUNGSTYP, BETRAG, WAEHRUNG) VALUES "
    "(8003, 7011, CURRENT_DATE - 1, 'BAR', 5, 'EUR')",
    // the addresses after their items: the credit stored with them is not settled on the items
    "INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, RESELLERNR, FIRMA, EMAIL, TELEFON1, MAHNART, "
    "NICHTABRECHNEN_BIS, POSTANSCHRIFT_FALSCH, ERSTKONTAKT, GUTHABENKONTO_BETRAG) VALUES "
    "(9001, 'j', 50001, 7, 'Alpha GmbH', 'info@alpha.de', '0421 1234', 9001, CURRENT_DATE + 10, 'n', "
    "CURRENT_DATE - 400, 150)",
    "INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, MAHNART, NICHTABRECHNEN_BIS, "
    "POSTANSCHRIFT_FALSCH, ERSTKONTAKT, GUTHABENKONTO_BETRAG) VALUES "
    "(9002, 'j', 50002, 'Beta KG', 9001, CURRENT_DATE - 1, 'j', CURRENT_DATE - 10, 99.99)",
    "INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, NICHTABRECHNEN_BIS, POSTANSCHRIFT_FALSCH, "
    "ERSTKONTAKT) VALUES (9003, 'j', 50003, 'Gamma Hosting', CURRENT_DATE, 'n', CURRENT_DATE - 40)",
    "INSERT INTO ADRESSEN (ADRESSNR, KUNDE, FIRMA, POSTANSCHRIFT_FALSCH, ERSTKONTAKT, "
    "GUTHABENKONTO_BETRAG) VALUES (9004, 'n', 'Delta Interessent', 'j', CURRENT_DATE, 100)",
    // contracts
    "INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_DOMAIN, DOMAINENDUNG) VALUES "
    "(9101, 'Web S', 'j', 'de')",
    "INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_DOMAIN, DOMAINENDUNG) VALUES "
    "(9102, 'Web M', 'n', NULL)",
    "INSERT INTO DOM_FIXTURE VALUES (9201, 'alpha', 'de', 'alpha.de', 4, CURRENT_DATE + 5, 'n', 'j', 'n', "
    "'j', "
    "50001)",
    "INSERT INTO DOM_FIXTURE VALUES (9202, 'beta', 'de', 'beta.de', 4, CURRENT_DATE - 1, 'n', 'j', 'n', 'j', "
    "50002)",
    "INSERT INTO DOM_FIXTURE VALUES (9203, 'gamma', 'com', 'gamma.com', 0, CURRENT_DATE - 1, 'n', 'j', 'n', "
    "'j', "
    "50003)",
    "INSERT INTO DOM_FIXTURE VALUES (9204, 'delta', 'net', 'delta.net', 4, DATE '1899-12-30', 'n', 'j', 'n', "
    "'j', "
    "50003)",
    "INSERT INTO DOM_FIXTURE VALUES (9205, 'eps', 'de', 'eps.de', 4, CURRENT_DATE - 1, 'j', 'j', 'n', 'j', "
    "50003)",
    "INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, HAUPTDOMAIN, SPEICHERPLATZID, KUNDE) VALUES (9301, 9202, "
    "9101, "
    "50002)",
    "INSERT INTO SERVER (SERVERID, SERVERNAME, SPEICHERPLATZID, KUNDE, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, "
    "ZAHLUNGSINTERVALL, EIGENBEDARF, GEKUENDIGT) VALUES (9401, 'srv1', 9102, 50002, CURRENT_DATE - 2, 'j', "
    "2, 'n', "
    "'n')",
    "INSERT INTO SERVER (SERVERID, SERVERNAME, SPEICHERPLATZID, KUNDE, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, "
    "ZAHLUNGSINTERVALL, EIGENBEDARF, GEKUENDIGT) VALUES (9402, 'srv2', 9102, 50002, CURRENT_DATE - 2, 'j', "
    "2, 'n', "
    "'j')",
    "INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG) VALUES (9501, 'Wartung')",
    "INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, "
    "ABGERECHNET_BIS, EIGENBEDARF, GEKUENDIGT, BEZEICHNUNG) VALUES (9601, 50003, 9501, 3, 'j', CURRENT_DATE, "
    "'n', "
    "'n', 'Vertrag A')",
    "INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, "
    "ABGERECHNET_BIS, EIGENBEDARF, GEKUENDIGT, BEZEICHNUNG) VALUES (9602, 50003, 9501, 0, 'j', CURRENT_DATE "
    "- 9, "
    "'n', 'n', 'Monatlich')",
    // the insert trigger draws the key from its generator
    "UPDATE DIENSTLEISTUNGSDATEN SET ID = 9601 WHERE BEZEICHNUNG = 'Vertrag A'",
};

// Turns the two shorthand tables of the fixture into real INSERTs by putting the full column list
// before VALUES, so a row must give its values in exactly that order. For example OP_FIXTURE
// VALUES (7001, 0, 4711, 50001, 119, ...) sets OPNR 7001, BELEGTYP 0, BELEGNR 4711, KUNDENNR 50001
// and BELEGBETRAG 119. A statement that uses neither shorthand comes back unchanged.
QString Expand(QString s) {
    s.replace(QStringLiteral("INSERT INTO OP_FIXTURE VALUES"),
              QStringLiteral("INSERT INTO OFFENEPOSTEN (OPNR, BELEGTYP, BELEGNR, KUNDENNR, BELEGBETRAG, "
                             "BISHERBEZAHLT, ABGESCHLOSSEN, LASTSCHRIFT, ABBUCHUNG, MAHNSTUFE, FAELLIGAM, "
                             "UNEINBRINGLICH, NICHTMAHNEN_BIS) VALUES"));
    // CLOSE is a reserved word in Firebird SQL and has to stay quoted. In row 9201 the values 4
    // and CURRENT_DATE + 5 land in ZAHLUNGSINTERVALL and ABGERECHNET_BIS, on which the tests of
    // tab 8 build.
    s.replace(QStringLiteral("INSERT INTO DOM_FIXTURE VALUES"),
              QStringLiteral(
                  "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
                  "ZAHLUNGSINTERVALL, ABGERECHNET_BIS, \"CLOSE\", ZAHLUNGSPFLICHTIG, EIGENBEDARF, AKTIV, "
                  "KUNDENNR) VALUES"));
    return s;
}

// The main window on a copy with the fixture rows (or none).
QStringList FixtureRows() {
    // The order of kFixture is kept because later statements build on earlier ones: the last one
    // is an UPDATE that needs its row inserted already.
    QStringList rows;
    for (const char* s : kFixture)
        rows << Expand(QString::fromUtf8(s));
    return rows;
}
// Env(false) leaves the fixture rows out, for tests that look only at the window or insert their
// own data. Rows are passed on at construction only; a test that needs one more runs it through
// Sql::exec.
struct Env : MainWindowEnv {
    explicit Env(bool rows = true) : MainWindowEnv(rows ? FixtureRows() : QStringList()) {}
};

// The values of one field over the rows of a tab, in the grid's order.
QStringList Column(TcxOverwiew& ov, int tab, const QString& field) {
    QStringList out;
    db::DataSet* ds = ov.query(tab);
    // A closed query gives an empty list, the same as an open one without rows. A test that must
    // tell them apart checks active() as well.
    if (!ds->active()) return out;
    const db::Field* f = ds->fieldByName(field);
    const dbctrls::DataSetModel* m = ov.grid(tab)->gridModel();
    // Counts in grid rows and maps each one to its record with recordRow, so the list follows the
    // grid and not the data set. Values are trimmed, so padding cannot break a comparison with a
    // literal.
    for (int r = 0; r < m->rowCount(); ++r)
        out << ds->valueAt(m->recordRow(r), f).toString().trimmed();
    return out;
}

// Shown uses a position in this list as the model column number, so every column needs its entry
// here, even one with a blank heading.
QStringList Captions(TcxOverwiew& ov, int tab) {
    const dbctrls::DataSetModel* m = ov.grid(tab)->gridModel();
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

// The texts a grid shows in one column.
QStringList Shown(TcxOverwiew& ov, int tab, const QString& caption) {
    const dbctrls::DataSetModel* m = ov.grid(tab)->gridModel();
    const int col = int(Captions(ov, tab).indexOf(caption));
    // A missing column gives a marker with its caption instead of an empty list, which could pass
    // as a grid without rows and would not say what is wrong.
    if (col < 0) return {QStringLiteral("<no column ") + caption + QLatin1Char('>')};
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, col), Qt::DisplayRole).toString();
    return out;
}

} // namespace

// Needs no rows, since it checks captions, order and enabled state. The lists for the menu bar and
// the tool bar are complete, so an added, moved or renamed entry there fails here.
TEST(MainWindow, MenuToolBarAndActions) {
    Env env(false);
    TfmMain& m = *env.main;
    QStringList top;
    for (QAction* a : m.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{QStringLiteral("&Stammdaten"), QStringLiteral("&Verwaltung"),
                                QStringLiteral("&Offene Posten"), QStringLiteral("&Auftragsbearbeitung"),
                                QStringLiteral("eMail-Ausgang"), QStringLiteral("Aus&wertungen"),
                                QStringLiteral("&Tools"), QStringLiteral("Einstellungen..."),
                                QStringLiteral("&?")}));

    QStringList bar;
    for (QAction* a : m.MainToolBar->actions())
        bar << a->objectName();
    EXPECT_EQ(bar,
              (QStringList{QStringLiteral("acPersonenVerwalten"), QStringLiteral("acServerVerwalten"),
                           QStringLiteral("acDomainsVerwalten"), QStringLiteral("acVirtHostsVerwalten"),
                           QStringLiteral("acDienstleistungenVerwalten"), QStringLiteral("acOffenePosten"),
                           QStringLiteral("acZahlungeneingeben"), QStringLiteral("acBelegeverwalten"),
                           QStringLiteral("acAutomatischerRechnungsLauf"), QStringLiteral("acEMailAusgang"),
                           QStringLiteral("acReportDesigner"), QStringLiteral("acCreateNewsletter"),
                           QStringLiteral("acSettings")}));

    // the Stammdaten menu in order, separators as "-"
    QStringList stamm;
    // Only the first entry, the last entry and the total are checked. The 25 includes separators,
    // so a new separator changes it just as a new action does.
    for (QAction* a : m.menuBar()->actions().first()->menu()->actions())
        stamm << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(stamm.first(), QStringLiteral("acPersonenVerwalten"));
    EXPECT_EQ(stamm.last(), QStringLiteral("acExit"));
    EXPECT_EQ(stamm.size(), 25);
    EXPECT_EQ(m.Action(QStringLiteral("acMehrwertSteuer"))->text(),
              QString::fromUtf8("Mehrwertsteuersätze..."));
    EXPECT_EQ(m.acExit->text(), QStringLiteral("Be&enden"));
    EXPECT_EQ(m.Action(QStringLiteral("acAboutBox"))->text(), QStringLiteral("&Info"));

    // every action that opens a window of a later module is there and disabled; the own ones work
    for (const QString& name : m.UnavailableActions()) {
        // A listed name without an action gives null, and ASSERT_NE ends the test there, before
        // isEnabled() is called on it.
        QAction* a = m.Action(name);
        ASSERT_NE(a, nullptr) << name.toStdString();
        EXPECT_FALSE(a->isEnabled()) << name.toStdString();
    }
    // The loop above would also pass on an empty list, so three names are pinned here.
    for (const char* name : {"acLagerhaltung", "acSettings", "acProgrammBenutzer"})
        EXPECT_TRUE(m.UnavailableActions().contains(QLatin1String(name))) << name;
    // the report host is there: its actions work
    for (QAction* a :
         {m.acExit, m.acRefresh, m.acCustOpen, m.acDBSweep, m.acIndizesNeuBerechnen, m.acChangelog,
          m.acBackup, m.Action(QStringLiteral("acOffenePostenListe")),
          m.Action(QStringLiteral("acAuswertung_Zahlungsarten")),
          m.Action(QStringLiteral("acReportDesigner")), m.Action(QStringLiteral("acEigeneReports")),
          m.Action(QStringLiteral("acPersonenVerwalten")), m.Action(QStringLiteral("acServerVerwalten")),
          m.Action(QStringLiteral("acDomainsVerwalten"))}) {
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_FALSE(m.UnavailableActions().contains(a->objectName()));
    }
    // the captions under the pictures read German
    QStringList captions;
    // This list runs in parallel to the object names checked above: the eighth entry is
    // acBelegeverwalten there and Belege here. Moving a button means changing both.
    for (QAction* a : m.MainToolBar->actions())
        captions << a->iconText();
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Adressen"), QStringLiteral("Server"), QStringLiteral("Domains"),
                           QStringLiteral("VHosts"), QStringLiteral("Dienste"), QStringLiteral("OP"),
                           QStringLiteral("Zahlungen"), QStringLiteral("Belege"), QStringLiteral("Rg.-Lauf"),
                           QStringLiteral("eMail"), QStringLiteral("Formulare"), QStringLiteral("Newsletter"),
                           QStringLiteral("Einstellungen")}));
    EXPECT_EQ(m.acRefresh->shortcut(), QKeySequence(Qt::Key_F5));
    // Asks for membership because the action may carry more than one shortcut. The next line uses
    // shortcut(), which returns the first of them, so Ctrl+Return also has to stay in front.
    EXPECT_TRUE(m.acCustOpen->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Return)));
    // NativeText gives the translated form, so this fails if the German key names are not in use,
    // even though the key itself is right.
    EXPECT_EQ(m.acCustOpen->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+Eingabe"));
    EXPECT_EQ(m.cbListenCapi->text(), QString::fromUtf8("Eingehende Anrufe per CAPI überwachen"));
    EXPECT_EQ(m.btnCall->text(), QStringLiteral("Anruf!"));
    EXPECT_EQ(m.cxbtnRefresh->text(), QStringLiteral("aktualisieren (F5)"));
    // Eleven tabs means indexes 0 to 10, the numbers that the overview tests below use directly.
    EXPECT_EQ(m.cxOverwiew->count(), 11);
    EXPECT_EQ(m.cxOverwiew->tabText(10), QString::fromUtf8("Kunden mit Guthaben über"));
}

// Each list checks a rule with rows on both sides of it, and the order of the rows too. Tab 0 has
// the due items without a dunning level, latest due date first: 7007 due today, 7002 five days
// ago, 7001 twenty days ago. The NULL level of 7002 counts like 0. Item 7006 is closed and 7010 is
// due in ten days, so both are absent.
TEST(Overview, EachTabListsItsRowsInOrder) {
    Env env;
    testdb::InputRecorder in;
    // Answers are taken in order and tab 8 is visited before tab 10, so 14 is the number of days
    // and 100 the credit limit.
    in.answers = {QStringLiteral("14"), QStringLiteral("100")};
    struct Case {
        int tab;
        const char* field;
        QStringList expected;
    };
    // In tab 1 the items 7008, 7004, 7005 and 7009 have levels 2, 1, 3 and 3: they stand by due
    // date, not by level. Tab 3 keeps 7005, at the maximum level 3 of its dunning type, and drops
    // 7009, which is marked uncollectable. Tab 4 takes 7003 for its RLV payment ten days ago; the
    // one of 7010 is 70 days old and that of 7011 is of type BAR. Tab 6 takes 7010, with
    // NICHTMAHNEN_BIS three days ahead, but not 7011, where it was yesterday.
    const Case cases[] = {
        {0, "OPNR", {QStringLiteral("7007"), QStringLiteral("7002"), QStringLiteral("7001")}},
        {1,
         "OPNR",
         {QStringLiteral("7008"), QStringLiteral("7004"), QStringLiteral("7005"), QStringLiteral("7009")}},
        {2, "OPNR", {QStringLiteral("7007"), QStringLiteral("7008")}},
        {3, "OPNR", {QStringLiteral("7005")}},
        {4, "OPNR", {QStringLiteral("7003")}},
        {5, "ADRESSNR", {QStringLiteral("9003"), QStringLiteral("9001")}},
        {6, "OPNR", {QStringLiteral("7010")}},
        {7, "ADRESSNR", {QStringLiteral("9002"), QStringLiteral("9004")}},
        {8, "MINORID", {QStringLiteral("9401"), QStringLiteral("9601"), QStringLiteral("9201")}},
        {9, "ADRESSNR", {QStringLiteral("9002"), QStringLiteral("9004")}},
        {10, "ADRESSNR", {QStringLiteral("9001"), QStringLiteral("9004")}},
    };
    for (const Case& c : cases) {
        // Selecting a tab runs its query. With 14 days, tab 8 gives 9401 (billed up to two days
        // ago), 9601 (today) and 9201 (in five days). Left out are 9205 with CLOSE set, 9402 with
        // GEKUENDIGT set, 9203 and 9602 with interval 0, 9204 with its date in 1899, and 9202, the
        // main domain of a host whose package includes a de domain.
        env.ov().setCurrentIndex(c.tab);
        if (c.tab == 0) env.ov().TabChanged(0); // already selected: no change event
        // Limits count as inside: tab 5 has 9003, whose date is today, and tab 10 has 9004 with
        // exactly 100, while 9002 with 99.99 stays out. Tab 9 keeps first contacts of today and
        // ten days ago and drops those 40 and 400 days back.
        EXPECT_EQ(Column(env.ov(), c.tab, QLatin1String(c.field)), c.expected) << "tab " << c.tab;
    }
    // Only two of the eleven tabs ask, each of them once. The first box offers 14 to start with,
    // the second starts empty.
    EXPECT_EQ(in.captions, (QStringList{QStringLiteral("Tageszahl"), QStringLiteral("Guthaben-Grenze")}));
    EXPECT_EQ(in.startValues, (QStringList{QStringLiteral("14"), QString()}));

    // what the clerk reads
    EXPECT_EQ(Captions(env.ov(), 0),
              (QStringList{QStringLiteral("Kunden-Nr."), QStringLiteral("Datum"), QStringLiteral("Beleg-Nr."),
                           QStringLiteral("Belegart"), QStringLiteral("ZA"), QStringLiteral("Betrag"),
                           QStringLiteral("Bezahlt"), QString::fromUtf8("Währung")}));
    // The numbers in BELEGTYP are shown as words: 7007 has type 4, 7002 type 1 and 7001 type 0.
    EXPECT_EQ(Shown(env.ov(), 0, QStringLiteral("Belegart")),
              (QStringList{QStringLiteral("Stornorechnung"), QStringLiteral("Gutschrift"),
                           QStringLiteral("Rechnung")}));
    EXPECT_EQ(Shown(env.ov(), 0, QStringLiteral("Betrag")),
              (QStringList{QStringLiteral("50,00"), QStringLiteral("59,50"), QStringLiteral("119,00")}));
    EXPECT_EQ(
        Shown(env.ov(), 1, QStringLiteral("MS")),
        (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("3")}));
    // The amount comes from the payment, 25, and not from item 7003 itself, which is for 10.
    EXPECT_EQ(Shown(env.ov(), 4, QString::fromUtf8("Zurückgebucht")), QStringList{QStringLiteral("25,00")});
    EXPECT_EQ(Shown(env.ov(), 8, QStringLiteral("Typ")),
              (QStringList{QStringLiteral("SRV"), QStringLiteral("SVC"), QStringLiteral("DOM")}));
    EXPECT_EQ(Shown(env.ov(), 8, QStringLiteral("Bezeichnung")),
              (QStringList{QStringLiteral("srv1"), QStringLiteral("Wartung"), QStringLiteral("alpha.de")}));
    // Each kind of contract fills this column its own way: the server with its package Web M, the
    // service with the name of the single contract, the domain with nothing.
    EXPECT_EQ(Shown(env.ov(), 8, QStringLiteral("Bezeichnung 2")),
              (QStringList{QStringLiteral("Web M"), QStringLiteral("Vertrag A"), QString()}));
    // ZAHLUNGSINTERVALL is 2 for the server, 3 for the service and 4 for the domain, and each
    // number has its own text.
    EXPECT_EQ(Shown(env.ov(), 8, QStringLiteral("Zahlungsintervall")),
              (QStringList{QStringLiteral("vierteljährlich"), QStringLiteral("halbjährlich"),
                           QStringLiteral("jährlich")}));
    EXPECT_EQ(Shown(env.ov(), 8, QStringLiteral("Kunden-Nr.")),
              (QStringList{QStringLiteral("50002"), QStringLiteral("50003"), QStringLiteral("50001")}));
    EXPECT_EQ(Captions(env.ov(), 9).first(), QStringLiteral("Erstkontakt"));
    EXPECT_EQ(Shown(env.ov(), 10, QStringLiteral("Guthaben")),
              (QStringList{QStringLiteral("150,00"), QStringLiteral("100,00")}));
    EXPECT_EQ(Shown(env.ov(), 10, QStringLiteral("Name / Firma")),
              (QStringList{QStringLiteral("Alpha GmbH"), QStringLiteral("Delta Interessent")}));
}

TEST(Overview, ParametersOfCreditAndExpiringTabs) {
    Env env;
    testdb::DialogRecorder msgs;
    testdb::InputRecorder in;
    TcxOverwiew& ov = env.ov();
    std::vector<QString> errors;
    // Errors from opening a tab are collected here, so the loop runs through all cases and the
    // count is checked once afterwards.
    ov.OnError = [&](const std::exception& e) { errors.push_back(QString::fromUtf8(e.what())); };

    struct Case {
        int tab;
        std::optional<QString> answer;
        bool open;
        QStringList rows; // MINORID or ADRESSNR
    };
    // The answer 99,99 takes in 9002, whose credit is exactly that. 1.000 must be read as one
    // thousand: read as 1 it would list three addresses, but the tab has to open empty. Days count
    // from today, so 0 gives 9401 and 9601, and 5 adds 9201, billed up to just that day. -3 is a
    // valid number that reaches no row, since 9401 is only two days back.
    const Case cases[] = {
        {10, QStringLiteral("abc"), false, {}},
        {10, std::nullopt, false, {}},
        {10, QStringLiteral("100"), true, {QStringLiteral("9001"), QStringLiteral("9004")}},
        {10,
         QStringLiteral("99,99"),
         true,
         {QStringLiteral("9001"), QStringLiteral("9002"), QStringLiteral("9004")}},
        {10, QStringLiteral("1.000"), true, {}},
        {8, QStringLiteral("0"), true, {QStringLiteral("9401"), QStringLiteral("9601")}},
        {8,
         QStringLiteral("5"),
         true,
         {QStringLiteral("9401"), QStringLiteral("9601"), QStringLiteral("9201")}},
        {8, QString(), false, {}},
        {8, std::nullopt, false, {}},
        {8, QStringLiteral("-3"), true, {}},
        {8, QStringLiteral("vierzehn"), false, {}},
    };
    for (const Case& c : cases) {
        // Going back to tab 0 makes the next setCurrentIndex a real change. Neighbouring cases use
        // the same tab, and without this step the second one would not ask again.
        ov.setCurrentIndex(0);
        in.answers = {c.answer};
        ov.setCurrentIndex(c.tab);
        const QString field = c.tab == 8 ? QStringLiteral("MINORID") : QStringLiteral("ADRESSNR");
        // Column is empty for a closed query too, so the open state is compared on its own: a
        // cancelled box leaves the tab closed, a limit of 1.000 leaves it open without rows.
        EXPECT_EQ(ov.query(c.tab)->active(), c.open)
            << c.answer.value_or(QStringLiteral("<cancel>")).toStdString();
        EXPECT_EQ(Column(ov, c.tab, field), c.rows)
            << c.answer.value_or(QStringLiteral("<cancel>")).toStdString();
    }
    // -3 days: nothing billed up to three days ago but not before; only "vierzehn" is an error
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("'vierzehn' ist kein gültiger Integerwert"));
    EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();

    // F5 keeps the last parameter and rereads: a new credit shows up
    in.answers = {QStringLiteral("100")};
    ov.setCurrentIndex(0);
    ov.setCurrentIndex(10);
    // a credit note of 500 settled into the credit account: the address trigger adds it up
    for (const char* sql :
         {"INSERT INTO OFFENEPOSTEN (OPNR, OPART, BELEGTYP, BELEGNR, KUNDENNR, BELEGBETRAG, ABGESCHLOSSEN) "
          "VALUES (9099, 0, 1, 6000099, 50003, -500, 'n')",
          "INSERT INTO ZAHLUNGEN (ZAHLUNGSID, OPNR, DATUM, BETRAG, BETRAG_STAMMWAEHRUNG, BUCHUNGSTYP, VER, "
          "NICHT_BERECHNEN) "
          "VALUES (9099, 9099, CURRENT_DATE, 500, 500, 'GUT', 2, 'n')",
          "UPDATE ADRESSEN SET KUNDE = KUNDE WHERE ADRESSNR = 9003"})
        Sql::exec(&env.main->IBMainDatabase, &env.main->IBMainTransaction, QLatin1String(sql));
    env.main->acRefresh->trigger();
    // 9003 now has 500 and passes the limit of 100. It comes after 9004, in line with the names
    // Alpha, Delta, Gamma and not with number or amount.
    EXPECT_EQ(Column(ov, 10, QStringLiteral("ADRESSNR")),
              (QStringList{QStringLiteral("9001"), QStringLiteral("9004"), QStringLiteral("9003")}));
    // The one answer went into opening the tab; F5 had none to use.
    EXPECT_TRUE(in.answers.isEmpty());
    // a cancelled box leaves the tab empty also after F5
    in.answers = {std::nullopt};
    ov.setCurrentIndex(0);
    ov.setCurrentIndex(10);
    env.main->RefreshOverview();
    EXPECT_FALSE(ov.query(10)->active());
    EXPECT_EQ(ov.grid(10)->model()->rowCount(), 0);
}

TEST(Overview, DoubleClickEnterAndCtrlEnterReachTheNavigation) {
    Env env;
    // The double click below is aimed at the rectangle of a cell, so the window needs a fixed size
    // and has to be shown for the rows to have a place.
    env.main->resize(1024, 740);
    env.main->show();
    testdb::InputRecorder in;
    // Two answers are enough for thirteen cases: the cases of one tab stand together, and
    // selecting the current tab again fires no change, so tabs 8 and 10 ask once each.
    in.answers = {QStringLiteral("14"), QStringLiteral("100")};
    std::vector<OverviewNavigation> got;
    env.main->OnOverviewNavigate = [&](const OverviewNavigation& n) { got.push_back(n); };
    TcxOverwiew& ov = env.ov();

    struct Case {
        int tab, row;
        const char* window;
        const char* dataSet;
        const char* condition;
        bool where;
    };
    // Tabs 0 and 1 lead to the voucher, so row 2 of tab 0, item 7001, gives BELEGNR = 4711 and not
    // its OPNR. In tab 8 the kind of row picks the window: server, service and domain in rows 0 to
    // 2. The last value is true where the target is one of the index queries and false where it is
    // a table.
    const Case cases[] = {
        {0, 2, "TfmAuftragsbearbeitung", "IBBelegeTable", "BELEGNR = 4711", false},
        {1, 0, "TfmAuftragsbearbeitung", "IBBelegeTable", "BELEGNR = 4718", false},
        {2, 1, "TfmOffenePostenVerwaltung", "IBOffenePostenTable", "OPNR = 7008", false},
        {3, 0, "TfmOffenePostenVerwaltung", "IBOffenePostenTable", "OPNR = 7005", false},
        {4, 0, "TfmOffenePostenVerwaltung", "IBOffenePostenTable", "OPNR = 7003", false},
        {5, 1, "TfmAdressen", "ibqryIndey", "ADRESSNR = 9001", true},
        {6, 0, "TfmOffenePostenVerwaltung", "IBOffenePostenTable", "OPNR = 7010", false},
        {7, 0, "TfmAdressen", "ibqryIndey", "ADRESSNR = 9002", true},
        {8, 0, "TfmServerVerwaltung", "ibqryIndex", "S.SERVERID = 9401", true},
        {8, 1, "TfmDienstleistungVerwalten", "ibqryIndex", "D.ID = 9601", true},
        {8, 2, "TfmDomains", "IBDomainTable", "DOMAINID = 9201", false},
        {9, 1, "TfmAdressen", "ibqryIndey", "ADRESSNR = 9004", true},
        {10, 0, "TfmAdressen", "ibqryIndey", "ADRESSNR = 9001", true},
    };
    for (const Case& c : cases) {
        ov.setCurrentIndex(c.tab);
        if (c.tab == 0) ov.TabChanged(0);
        dbctrls::DBGrid* g = ov.grid(c.tab);
        const QModelIndex idx = g->model()->index(c.row, 1);
        ASSERT_TRUE(idx.isValid()) << "tab " << c.tab;
        got.clear();
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(idx).center());
        QTest::keyClick(g, Qt::Key_Return);
        // One entry comes from the double click and one from Return. Both must carry the same
        // target, and a way that fired twice or not at all would change the count.
        ASSERT_EQ(got.size(), 2u) << "tab " << c.tab;
        for (const OverviewNavigation& n : got) {
            EXPECT_EQ(n.window, QLatin1String(c.window)) << "tab " << c.tab;
            EXPECT_EQ(n.dataSet, QLatin1String(c.dataSet)) << "tab " << c.tab;
            EXPECT_EQ(n.condition, QLatin1String(c.condition)) << "tab " << c.tab;
            EXPECT_EQ(n.whereClause, c.where) << "tab " << c.tab;
        }
    }

    // Ctrl+Enter: the customer of the row (tab 10, Alpha GmbH)
    got.clear();
    // The shortcut reaches its action only in the active window, so the window is activated and
    // the grid gets the focus first.
    env.main->activateWindow();
    ov.grid(10)->setFocus();
    QTest::keyClick(ov.grid(10), Qt::Key_Return, Qt::ControlModifier);
    // Exactly one entry: if the grid also took Ctrl+Return as a plain Return, a second one with
    // ADRESSNR = 9001 would follow.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, QStringLiteral("TfmAdressen"));
    EXPECT_EQ(got[0].condition, QStringLiteral("KUNDENNR = 50001"));
    EXPECT_TRUE(got[0].whereClause);

    // a row without a customer number and an empty tab do nothing
    ov.setCurrentIndex(9);
    ov.query(9)->setRecNo(2); // Delta: no customer number
    got.clear();
    env.main->acCustOpen->trigger();
    EXPECT_TRUE(got.empty());
    // No address has a credit this high, so the tab opens without rows. The two ASSERTs make sure
    // that it is open and empty, not just closed.
    in.answers = {QStringLiteral("1000000")};
    ov.setCurrentIndex(10);
    ASSERT_TRUE(ov.query(10)->active());
    ASSERT_EQ(ov.grid(10)->model()->rowCount(), 0);
    QTest::keyClick(ov.grid(10), Qt::Key_Return);
    QTest::mouseDClick(ov.grid(10)->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    env.main->acCustOpen->trigger();
    EXPECT_TRUE(got.empty());
}

// The test above stops at the navigation record. Here a record goes to the overview's OnNavigate,
// and the modal handler looks into the window that comes of it: its list must hold just the
// address asked for, and the address table must stand on the same one.
TEST(Overview, AddressRowsOpenTheAddressWindowOnTheirAddress) {
    Env env;
    env.main->show();
    QStringList listed;
    QString shown;
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* w = qobject_cast<TfmAdressen*>(&d);
        EXPECT_NE(w, nullptr);
        // ASSERT_NE cannot be used in this lambda, because it returns without a value where an int
        // is needed. So a failed check is followed by this early return, before w is used.
        if (!w) return int(vcl::mrCancel);
        EXPECT_EQ(w->parent(), env.main.get());
        for (w->ibqryIndey->first(); !w->ibqryIndey->eof(); w->ibqryIndey->next())
            listed << w->ibqryIndey->value(QStringLiteral("DISPLAYNAME")).toString();
        shown = w->IBAdressenTable->value(QStringLiteral("FIRMA")).toString();
        return int(vcl::mrCancel);
    });
    struct Case {
        const char* condition;
        const char* firma;
    } cases[] = {{"ADRESSNR = 9002", "Beta KG"}, {"KUNDENNR = 50001", "Alpha GmbH"}};
    // The two conditions have the two forms that navigation produces: ADRESSNR from a row of an
    // address tab and KUNDENNR from Ctrl+Enter.
    for (const Case& c : cases) {
        // The handler only appends, so names from the case before have to go first.
        listed.clear();
        env.ov().OnNavigate(
            {QStringLiteral("TfmAdressen"), QStringLiteral("ibqryIndey"), QLatin1String(c.condition), true});
        EXPECT_EQ(listed, QStringList{QLatin1String(c.firma)}) << c.condition;
        EXPECT_EQ(shown, QLatin1String(c.firma)) << c.condition;
    }
    vcl::SetModalHandler(prev);
}

// The picked customer reaches the report through the variable INTKUNDENNR. Each action runs twice,
// first with the picker cancelled and then with a choice made, and the variable shows which way it
// went.
TEST(Reports, CustomerBoundReportsAskForTheCustomerFirst) {
    Env env;
    bool take = true;
    int pickers = 0;
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* w = qobject_cast<TfmAdressen*>(&d);
        // Any other dialog on the way is cancelled and does not count as a picker.
        if (!w) return int(vcl::mrCancel);
        ++pickers;
        // As a picker the window has no parent, whereas navigation opens it with the main window
        // as parent.
        EXPECT_EQ(w->parent(), nullptr);
        EXPECT_TRUE(w->acApplySelect->isVisible());
        // The search for 50002 runs in both passes, so take is the only difference: after a
        // cancel, even a customer already found must not be passed on.
        w->edSuchKundenNr->setText(QStringLiteral("50002"));
        w->acStartSearch->trigger();
        (take ? w->acApplySelect : w->acCancelSelect)->trigger();
        return w->result();
    });
    auto& vars = report::Report::globalVariables();
    for (const char* action : {"acAuswertung_KundenHistorie", "acKontoauszuege"}) {
        // The variables outlive a single report, so the number left by the action before is
        // removed. The cancelled pass also has to come first, as it expects no number at all.
        vars.remove(QStringLiteral("INTKUNDENNR"));
        QAction* a = env.main->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(a, nullptr) << action;
        EXPECT_TRUE(a->isEnabled()) << action;
        take = false;
        a->trigger();
        EXPECT_FALSE(vars.contains(QStringLiteral("INTKUNDENNR"))) << action;
        take = true;
        a->trigger();
        EXPECT_EQ(vars.value(QStringLiteral("INTKUNDENNR")).toInt(), 50002) << action;
    }
    // Two actions with two passes each; a report that skipped the question would bring fewer.
    EXPECT_EQ(pickers, 4);
    vcl::SetModalHandler(prev);
}

TEST(Maintenance, IndexStatisticsCoverUserIndexesAndGoOnAfterAnError) {
    Env env(false);
    db::Database* d = &env.main->IBMainDatabase;
    db::Transaction* tr = &env.main->IBMainTransaction;
    Sql::exec(d, tr, QStringLiteral("CREATE TABLE T_STAT (A INTEGER)"));
    // A name with blanks and small letters works only in double quotes, so this index shows
    // whether the statements built from the names quote them.
    Sql::exec(d, tr, QStringLiteral("CREATE INDEX \"Idx mit Leerzeichen\" ON T_STAT (A)"));
    // In Firebird new tables and indexes take effect with the commit, so it comes before the first
    // row.
    tr->commit();
    for (int i = 0; i < 4; ++i)
        Sql::exec(d, tr, QStringLiteral("INSERT INTO T_STAT VALUES (%1)").arg(i));
    tr->commit();
    auto stat = [&] {
        return Sql::scalar(d, tr,
                           QStringLiteral("SELECT RDB$STATISTICS FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                                          "'Idx mit Leerzeichen'"))
            .toDouble();
    };
    // The index was built on an empty table, and inserting rows does not update its statistic, so
    // this is still the value from before the four rows.
    const double before = stat();

    const QStringList names = UserIndexNames(d, tr);
    EXPECT_TRUE(names.contains(QStringLiteral("Idx mit Leerzeichen")));
    EXPECT_GT(names.size(), 1);
    for (const QString& n : names) {
        // Indexes of the system tables start with RDB$ and must not be in the list. The catalog
        // stores names padded with blanks, hence the check that they arrive trimmed.
        EXPECT_FALSE(n.startsWith(QLatin1String("RDB$"))) << n.toStdString();
        EXPECT_EQ(n, n.trimmed());
    }

    QStringList failed;
    // The unknown index stands first on purpose of the check: the second one gets its new value
    // only if the run goes on after the error.
    RecomputeIndexStatistics(d, tr, {QStringLiteral("GIBT_ES_NICHT"), QStringLiteral("Idx mit Leerzeichen")},
                             [&](const QString& n, const std::exception&) { failed << n; });
    tr->commit();
    EXPECT_EQ(failed, QStringList{QStringLiteral("GIBT_ES_NICHT")});
    EXPECT_NE(stat(), before);
    // The statistic is one divided by the number of distinct keys. The rows hold 0, 1, 2 and 3, so
    // it is 1 / 4 = 0.25.
    EXPECT_DOUBLE_EQ(stat(), 0.25);

    // the whole action as SYSDBA runs without a message
    testdb::DialogRecorder msgs;
    env.main->acIndizesNeuBerechnen->trigger();
    EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

// The refusal depends on GlobalSettings.UserName alone here; the database connection stays the
// same throughout. Each of the three actions gives exactly one message.
TEST(Maintenance, SysdbaOnlyFunctionsRefuseOtherUsers) {
    Env env(false);
    testdb::DialogRecorder msgs;
    GlobalSettings.UserName = QStringLiteral("MEIER");
    env.main->acIndizesNeuBerechnen->trigger();
    env.main->acDBSweep->trigger();
    env.main->acChangelog->trigger();
    EXPECT_EQ(msgs.texts(),
              (QStringList{QStringLiteral("Kann nur vom Benutzer SYSDBA ausgeführt werden!"),
                           QStringLiteral("Kann nur vom Benutzer SYSDBA ausgeführt werden!"),
                           QString::fromUtf8("Das Änderungsprotokoll kann nur als Benutzer SYSDBA "
                                             "eingestellt werden!")}));
    // SYSDBA is asked first; No stops the sweep
    GlobalSettings.UserName = QStringLiteral("SYSDBA");
    msgs.asked.clear();
    msgs.answer = mrNo;
    int swept = 0;
    // A counter takes the place of the sweep, so the test sees whether it was started without
    // running one.
    env.main->SweepService = [&] { ++swept; };
    env.main->acDBSweep->trigger();
    EXPECT_EQ(swept, 0);
    msgs.answer = mrYes;
    env.main->acDBSweep->trigger();
    EXPECT_EQ(swept, 1);
    // The first message is the question answered with No, which ends the action. The second is the
    // same question answered with Yes, and the third reports the end.
    ASSERT_EQ(msgs.asked.size(), 3);
    EXPECT_TRUE(msgs.asked[0].text.startsWith(QStringLiteral("Dieser Vorgang kann einige Minuten")));
    EXPECT_EQ(msgs.asked[2].text, QStringLiteral("Fertig."));
}

TEST(MainWindow, ProgrammBenutzerRule) {
    Env env(false);
    db::Database* d = &env.main->IBMainDatabase;
    db::Transaction* tr = &env.main->IBMainTransaction;
    Sql::exec(d, tr,
              QStringLiteral("INSERT INTO PROGRAMMBENUTZER (BENUTZERID, BENUTZER, ISADMIN) VALUES "
                             "(901, 'Meier', 'j')"));
    Sql::exec(d, tr,
              QStringLiteral("INSERT INTO PROGRAMMBENUTZER (BENUTZERID, BENUTZER, ISADMIN) VALUES "
                             "(902, 'SCHULZ', 'n')"));
    // SYSDBA is allowed in any spelling and without a row in the table. MEIER matches the stored
    // Meier, so case does not count there either. SCHULZ has a row but ISADMIN is 'n', and KRAUSE
    // has no row at all.
    const struct {
        const char* user;
        bool allowed;
    } cases[] = {{"SYSDBA", true}, {"sysdba", true}, {"MEIER", true}, {"SCHULZ", false}, {"KRAUSE", false}};
    for (const auto& c : cases) {
        GlobalSettings.UserName = QLatin1String(c.user);
        EXPECT_EQ(env.main->ProgrammBenutzerAllowed(), c.allowed) << c.user;
        env.main->UpdateActions();
        // The right alone does not enable the action: it stays off even for users who are allowed.
        EXPECT_FALSE(env.main->acProgrammBenutzer->isEnabled()); // its window is not in this build
    }
    GlobalSettings.UserName = QStringLiteral("MEIER");
    env.main->IBMainDatabase.disconnect();
    // MEIER was allowed a moment ago, but without a connection the table cannot be asked, and the
    // answer has to be no instead of an exception.
    EXPECT_FALSE(env.main->ProgrammBenutzerAllowed());
    GlobalSettings.UserName = QStringLiteral("SYSDBA");
}

// CapiMsns holds the own numbers, separated by commas. An empty list accepts any called number, as
// 999 shows; a blank after the comma does not matter, so 456 is found in "123, 456"; 789 is in no
// list and leaves the button dark.
TEST(MainWindow, IncomingCallsLightTheButtonForOwnNumbers) {
    Env env(false);
    TfmMain& m = *env.main;
    QStringList callers;
    m.OnShowCaller = [&](const QString& n) { callers << n; };
    const struct {
        const char* msns;
        const char* called;
        bool lights;
    } cases[] = {
        {"", "999", true}, {"123, 456", "456", true}, {"123,456", "789", false}, {"123", "123", true}};
    for (const auto& c : cases) {
        GlobalSettings.CapiMsns = QLatin1String(c.msns);
        callers.clear();
        m.IncomingCall(1, QStringLiteral("04211234"), QLatin1String(c.called), 1, QString());
        EXPECT_EQ(m.btnCall->property("calling").toBool(), c.lights) << c.msns << " " << c.called;
        EXPECT_EQ(m.CallTimer->isActive(), c.lights);
        EXPECT_EQ(callers, c.lights ? QStringList{QStringLiteral("04211234")} : QStringList{});
        // Calls the timer's handler directly instead of waiting for it. It must switch the button
        // off and stop the timer, so that the next case starts from a dark button.
        m.CallTimerTimer();
        EXPECT_FALSE(m.btnCall->property("calling").toBool());
        EXPECT_FALSE(m.CallTimer->isActive());
    }
    // a call without a number lights the button but opens no window
    GlobalSettings.CapiMsns.clear();
    callers.clear();
    m.IncomingCall(1, QString(), QStringLiteral("1"), 1, QString());
    EXPECT_TRUE(m.btnCall->property("calling").toBool());
    EXPECT_TRUE(callers.isEmpty());
    // The button stays lit for 5000 ms, that is five seconds.
    EXPECT_EQ(m.CallTimer->interval(), 5000);
}

// Runs the whole way from the settings file over the login to the first filled tab. View 0 matters
// because that tab is already selected and sends no change event, yet its query must be open; view
// 3 needs a real change. Neither of the two asks for a value.
TEST(MainWindow, ConnectingOpensTheDefaultOverviewTab) {
    const QString path = testdb::copyOf();
    for (int view : {0, 3}) {
        // Each pass gets a folder of its own, so the settings written for view 0 cannot be picked
        // up in the pass for view 3.
        const QString dir = testdb::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(dir + QStringLiteral("/shared"));
        QFile ini(dir + QStringLiteral("/quandrel.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[DATABASE]\nProtocol=3\nServer=\nName=") + path +
                   QStringLiteral("\nSharedFolder=") + dir +
                   QStringLiteral("/shared/\n[Defaults]\nPrinter=0\nDefaultView=%1\n").arg(view))
                      .toUtf8());
        // Closing writes the buffered text out, which has to happen before the settings are read
        // from the folder.
        ini.close();
        // A tenant chosen earlier must not carry over into this pass.
        GlobalSettings.CurrentTenant = nullptr;
        SetExeDir(GlobalSettings, dir);
        ModalHandler prev = SetModalHandler([](QDialog& d) {
            // Only the login gets input; whatever other dialog comes up is simply accepted.
            if (auto* l = qobject_cast<TfmLogin*>(&d)) {
                l->edBenutzername->setText(QStringLiteral("sysdba"));
                l->edPasswort->setText(QStringLiteral("x"));
            }
            return int(QDialog::Accepted);
        });
        testdb::DialogRecorder msgs;
        {
            TfmMain main;
            // Declared after main because it uses main's database: locals are destroyed in reverse
            // order, so the tables go before the connection they point to.
            TGlobalTables tables(&main.IBMainDatabase);
            main.ConnectDatabase();
            EXPECT_EQ(main.cxOverwiew->currentIndex(), view);
            EXPECT_TRUE(main.cxOverwiew->query(view)->active()) << view;
            main.close();
        }
        SetModalHandler(prev);
        EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    }
}

TEST(MainWindow, CustomerNumberButtonWritesThePickedCustomer) {
    Env env;
    db::Query q;
    q.setDatabase(&env.main->IBMainDatabase);
    q.setTransaction(&env.main->IBMainTransaction);
    q.setSql(QStringLiteral("SELECT MAHNARTEN_ID, KUNDENNR FROM MAHNARTEN WHERE MAHNARTEN_ID = 9001"));
    // The query has to write one field back, and the key link names the column by which the row is
    // found again.
    q.setKeyLinks({QStringLiteral("MAHNARTEN_ID")});
    q.open();
    db::Field* f = q.fieldByName(QStringLiteral("KUNDENNR"));
    // Starts at -1, so that a 0 afterwards proves the callback was called. The empty cell is
    // passed to it as 0.
    int started = -1;
    // an address without customer number: error, cell unchanged
    EXPECT_THROW(TfmMain::CustSelectButtonClick(f,
                                                [&](int start, int& nr) {
                                                    started = start;
                                                    nr = 0;
                                                    return true;
                                                }),
                 EMainWindowError);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(f->isNull());
    TfmMain::CustSelectButtonClick(f, [](int, int& nr) {
        nr = 50002;
        return true;
    });
    // The pick is posted straight away and the query is back in Browse, not left in edit state.
    EXPECT_EQ(q.state(), db::DataSetState::Browse);
    // Reads the row with a second statement, so the number is known to be in the table and not
    // just in the open query.
    EXPECT_EQ(Sql::scalar(&env.main->IBMainDatabase, &env.main->IBMainTransaction,
                          QStringLiteral("SELECT KUNDENNR FROM MAHNARTEN WHERE MAHNARTEN_ID = 9001"))
                  .toInt(),
              50002);
    // the next pick starts from the number in the cell; taking none changes nothing
    TfmMain::CustSelectButtonClick(f, [&](int start, int&) {
        started = start;
        return false;
    });
    EXPECT_EQ(started, 50002);
    EXPECT_EQ(f->asInteger(), 50002);
}

// The name has 59 characters, the added x makes 60, and .de brings the full name to 63. The column
// for the name in this tab holds 60, so the tab has to cut the text instead of failing and losing
// the other rows too.
TEST(Overview, ExpiringTabCutsADomainNameLongerThanItsColumn) {
    // 60 characters and ".de": a name as long as the column holds
    const QString name = QStringLiteral("hafen-und-schiffsbedarf-nordwind-kiel-holtenau-und-umgebung");
    ASSERT_EQ(name.size(), 59);
    const QString full = name + QStringLiteral("x.de");
    ASSERT_EQ(full.size(), 63);
    Env env;
    // Billed up to three days ago, the new row comes before 9401 with its two days, so it is the
    // first one in both checks below.
    Sql::exec(
        &env.main->IBMainDatabase, &env.main->IBMainTransaction,
        Expand(QStringLiteral("INSERT INTO DOM_FIXTURE VALUES (9206, '%1x', 'de', '%2', 4, CURRENT_DATE - 3, "
                              "'n', 'j', 'n', 'j', 50001)")
                   .arg(name, full)));
    testdb::DialogRecorder msgs;
    testdb::InputRecorder in;
    in.answers = {QStringLiteral("14")};
    env.ov().setCurrentIndex(TcxOverwiew::tabAuslaufend);
    EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    // the other rows are still there, the long one shows its first 60 characters
    EXPECT_EQ(Column(env.ov(), TcxOverwiew::tabAuslaufend, QStringLiteral("MINORID")),
              (QStringList{QStringLiteral("9206"), QStringLiteral("9401"), QStringLiteral("9601"),
                           QStringLiteral("9201")}));
    // The first 60 characters are the name with its x, so the ending .de is what gets lost.
    EXPECT_EQ(Shown(env.ov(), TcxOverwiew::tabAuslaufend, QStringLiteral("Bezeichnung")).first(),
              full.left(60));
}

TEST(MainWindow, DatabaseNameAndContractNamesAreShownWhole) {
    Env env;
    testdb::DialogRecorder msgs;
    TfmMain& m = *env.main;
    Sql::exec(&m.IBMainDatabase, &m.IBMainTransaction,
              Expand(QStringLiteral(
                  "INSERT INTO DOM_FIXTURE VALUES (9207, 'weissgerber-schuhmoden', 'de', "
                  "'weissgerber-schuhmoden.de', 4, CURRENT_DATE - 4, 'n', 'j', 'n', 'j', 50001)")));
    m.resize(1024, 740);
    m.show();
    QCoreApplication::processEvents();
    // the name of a tenant's database on the server, as the status bar shows it after connecting
    const QString before = GlobalSettings.DatabaseFile;
    // Set before connecting again, because the status text is made from this setting at that
    // moment.
    GlobalSettings.DatabaseFile =
        QStringLiteral("/srv/quandrel/mandanten/nordlicht-hosting-gmbh/daten/quandrel.fdb");
    // The open transaction is ended before its connection is closed, and a new one is started once
    // the connection is back, as the tab below needs it.
    m.IBMainTransaction.commit();
    m.IBMainDatabase.disconnect();
    m.IBMainDatabase.connect();
    m.IBMainTransaction.start();
    testdb::InputRecorder in;
    in.answers = {QStringLiteral("14")};
    m.cxOverwiew->setCurrentIndex(TcxOverwiew::tabAuslaufend);
    QCoreApplication::processEvents();

    QLabel* status = m.StatusPanels[0];
    EXPECT_EQ(status->text(), QStringLiteral("Verbunden(") + GlobalSettings.DatabaseFile + QLatin1Char(')'));
    // The right text is not enough: a label narrower than its text would show only part of the
    // path. So its width is compared with the width of the text in its own font.
    EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));

    dbctrls::DBGrid* g = m.cxOverwiew->grid(TcxOverwiew::tabAuslaufend);
    const QStringList captions = Captions(env.ov(), TcxOverwiew::tabAuslaufend);
    const int typ = int(captions.indexOf(QStringLiteral("Typ")));
    const int bez = int(captions.indexOf(QStringLiteral("Bezeichnung")));
    ASSERT_TRUE(typ >= 0 && bez >= 0);
    // The short type column must not take the room that the names need.
    EXPECT_LT(g->columnWidth(typ), g->columnWidth(bez));
    // The 25 characters of the new domain have to fit in the grid's font with 12 pixels to spare.
    EXPECT_GE(g->columnWidth(bez),
              g->fontMetrics().horizontalAdvance(QStringLiteral("weissgerber-schuhmoden.de")) + 12);
    EXPECT_TRUE(Shown(env.ov(), TcxOverwiew::tabAuslaufend, QStringLiteral("Bezeichnung"))
                    .contains(QStringLiteral("weissgerber-schuhmoden.de")));
    // Later tests share GlobalSettings, so the made-up path must not stay in it.
    GlobalSettings.DatabaseFile = before;
}
