// Undoing the latest invoice run: what goes, what comes back, and every refusal that changes
// nothing, on a real database with a second workstation where a colleague holds something.
#include "tests/orders/LaufFixture.h"

#include "orders/uRechnungslaeufeVerwaltenData.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

using namespace beleg_test;

namespace {

const QString kFrage = QStringLiteral("Rechnungslauf wirklich rückgängig machen?");

// Fixture for every test of the undo in this suite: it bills two runs, opens the data module on
// the same connection and offers readers for the result. Tests that add vouchers or runs of their
// own call dm.OpenData() again, because SetUp has opened the list already.
struct Laeufe : LaufFixture {
    TdmRechnungslaeufeVerwalten dm;
    // The older run (December's, customer 10002 booked) and the latest (January's: 10001
    // booked, 10002 left open), with their e-mails.
    int alt = 0, neu = 0;
    int altBeleg = 0, gebucht = 0, offen = 0;

    void SetUp() override {
        LaufFixture::SetUp();
        alt = lauf(QDate(2026, 12, 1), QDate(2026, 12, 31), 23.80);
        altBeleg =
            rechnung(alt, kKunde2, 502, true, QDate(2026, 12, 1), QDate(2026, 11, 30), QDate(2026, 12, 31));
        email(alt, kKunde2, altBeleg, true);
        // Puts server 502 where December's booked invoice leaves it. January's open invoice does
        // not move that date, so undoing January keeps 31.12.2026, and only undoing December as
        // well takes it back to 30.11.2026.
        c->runCommitted(L("UPDATE SERVER SET ABGERECHNET_BIS = '2026-12-31' WHERE SERVERID = 502"));
        neu = lauf(QDate(2027, 1, 1), QDate(2027, 1, 31), 47.60);
        gebucht = rechnung(neu, kKunde, 501, true);
        // One invoice of the run stays open, so each undo has to deal with a booked and an
        // unbooked voucher.
        offen = rechnung(neu, kKunde2, 502, false);
        email(neu, kKunde, gebucht, true);
        email(neu, kKunde2, offen, false);
        dm.SetDatabase(&c->db);
        dm.OpenData();
    }
    void TearDown() override {
        // dm is a member and still exists after TearDown, so its datasets are closed by hand
        // before the base class clears up.
        dm.ibtblRechnungen->close();
        dm.IBRechnungsLaeufeQuery->close();
        LaufFixture::TearDown();
    }
    // The list as the clerk reads it: id, invoice count, total.
    QStringList liste() {
        QStringList zeilen;
        db::Query* q = dm.IBRechnungsLaeufeQuery;
        for (q->first(); !q->eof(); q->next())
            zeilen << L("%1: %2 Rechnungen, %3")
                          .arg(q->value(L("RECHNUNGSLAUFID")).toInt())
                          .arg(q->value(L("B_COUNT")).toInt())
                          .arg(q->fieldByName(L("GESAMTSUMME"))->displayText());
        // The walk moved the module's own cursor. Tests look at the vouchers of the first row
        // straight after calling this, so the cursor goes back there.
        q->first();
        return zeilen;
    }
    // Everything the undo touches, as committed.
    QString stand() {
        // The run, its vouchers, open items and e-mails are counted for the latest run only;
        // recycler and locks are counted over the whole database. One string holds it all, so a
        // single comparison shows that nothing changed, and a failure shows which part did.
        const testdb::Params p{{L("L"), neu}};
        return L("Lauf %1, Belege %2, gebucht %3, OP %4, Mails %5, Server %6 / %7, Recycler %8, Locks %9")
            .arg(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE WHERE RECHNUNGSLAUFID = :L", p))
            .arg(anzahl("SELECT COUNT(*) FROM BELEGE WHERE RECHNUNGSLAUFID = :L", p))
            .arg(anzahl("SELECT COUNT(*) FROM BELEGE WHERE RECHNUNGSLAUFID = :L AND BELEGSTATUS = 1", p))
            .arg(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN O JOIN BELEGE B ON B.BELEGNR = O.BELEGNR "
                        "WHERE B.RECHNUNGSLAUFID = :L",
                        p))
            .arg(anzahl("SELECT COUNT(*) FROM EMAIL_AUSGANG WHERE RECHNUNGSLAUFID = :L", p))
            .arg(serverBis(501), serverBis(502))
            .arg(anzahl("SELECT COUNT(*) FROM BELEGNRRECYCLER"))
            .arg(anzahl("SELECT COUNT(*) FROM LOCKS"));
    }
    // Server 501 stands at January's end because its invoice is booked, 502 still at December's
    // because its invoice is open. For the same reason there are two vouchers but only one open
    // item.
    const QString vorher = L("Lauf 1, Belege 2, gebucht 1, OP 1, Mails 2, Server 31.01.2027 / 31.12.2026, "
                             "Recycler 0, Locks 0");
    bool stornieren() { return dm.LaufStornieren(); }
    // Whether another workstation could start a run now.
    bool andererKannSperren() {
        // The procedure answers 'j' when the lock was granted. The probe commits nothing and its
        // connection ends with the function, so a successful probe does not get in the way of a
        // later undo.
        testdb::Conn anderer(path);
        return anderer.scalar("SELECT RESULT FROM SP_LOCK_TABLE('RECHNUNGSLAEUFE')").toString() == L("j");
    }
};

TEST_F(Laeufe, TheListShowsRunsWithInvoicesNewestFirst) {
    // A run whose only invoice was cancelled into a cancellation invoice is no run to undo.
    const int storniert = lauf(QDate(2027, 1, 2), QDate(2027, 1, 31), 23.80);
    const int nr = rechnung(storniert, kKunde, 501, false);
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 4 WHERE BELEGNR = :NR"), {{L("NR"), nr}});
    lauf(QDate(2027, 1, 3), QDate(2027, 1, 31), 0); // no invoice at all
    // The two runs above were added after SetUp opened the list. Both are dated later than the
    // latest run of the fixture, so they would come first if they were listed.
    dm.OpenData();
    EXPECT_EQ(liste(),
              QStringList({L("%1: 2 Rechnungen, 47,60").arg(neu), L("%1: 1 Rechnungen, 23,80").arg(alt)}));
    EXPECT_EQ(dm.ibtblRechnungen->recordCount(), 2) << "the vouchers of the first row";
}

TEST_F(Laeufe, TheLatestRunGoesWholeAndItsNumbersComeBack) {
    // A stand-alone file under the name of the booked invoice; it exists only to show that the
    // undo leaves it on disk.
    const QString pdf = QDir(testdb::tempDir()).filePath(L("Rechnung_%1.pdf").arg(gebucht));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    }
    auto kundeBis = [this] {
        return datum("SELECT ABRECHNUNG_BIS FROM ADRESSEN WHERE KUNDENNR = :K", {{L("K"), kKunde}});
    };
    // The starting point is asserted first, so that the values after the undo prove a change and
    // were not there from the beginning.
    ASSERT_EQ(kundeBis(), L("31.01.2027"));
    ASSERT_EQ(stand(), vorher);

    EXPECT_TRUE(stornieren());
    EXPECT_EQ(dialogs.texts(), QStringList({kFrage}));
    // Both numbers, the booked and the open invoice's, reach the recycler. Server 501 falls back
    // from 31.01.2027 to 31.12.2026, while 502 was never moved by this run and stays.
    EXPECT_EQ(stand(), L("Lauf 0, Belege 0, gebucht 0, OP 0, Mails 0, Server 31.12.2026 / 31.12.2026, "
                         "Recycler 2, Locks 0"));
    EXPECT_EQ(kundeBis(), L("leer")) << "no booked regular invoice of the customer is left";
    // The older run, its e-mail and the voucher outside any run stay as they were.
    EXPECT_EQ(liste(), QStringList({L("%1: 1 Rechnungen, 23,80").arg(alt)}));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM EMAIL_AUSGANG WHERE RECHNUNGSLAUFID = :L", {{L("L"), alt}}), 1);
    EXPECT_EQ(anzahl("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", {{L("NR"), altBeleg}}), 1);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE BELEGNR = :NR", {{L("NR"), kBeleg}}), 1);
    EXPECT_TRUE(QFile::exists(pdf)) << "the sent attachment stays in the PDF folder";
    // The next invoices get the run's numbers again.
    EXPECT_EQ(GlobalTables->NextVoucherNumber(0, &c->tr, true), std::min(gebucht, offen));
    EXPECT_EQ(GlobalTables->NextVoucherNumber(0, &c->tr, true), std::max(gebucht, offen));
    EXPECT_TRUE(andererKannSperren());

    // Now the older run is the latest.
    EXPECT_TRUE(stornieren());
    EXPECT_TRUE(liste().isEmpty());
    EXPECT_EQ(serverBis(502), L("30.11.2026"));
}

TEST_F(Laeufe, BillingAgainAfterTheUndoGivesTheSameInvoice) {
    // Turns a voucher into text, one line for the head and one for each position. The head line
    // carries the voucher number, so comparing the second billing with the first also proves that
    // the number is used again.
    auto rechnungstext = [this](int nr) {
        QStringList t;
        open(nr);
        t << L("Beleg %1, %2").arg(nr).arg(geld(kopf.value(L("GESAMTPREIS"))));
        for (pos.first(); !pos.eof(); pos.next())
            t << L("%1|%2|%3|%4|%5")
                     .arg(pos.value(L("ARTIKELART")).toString(), pos.value(L("BEZEICHNUNG")).toString(),
                          pos.value(L("ALTESABGERECHNETBIS")).toDate().toString(L("dd.MM.yyyy")),
                          pos.value(L("ABGERECHNETBIS")).toDate().toString(L("dd.MM.yyyy")),
                          geld(pos.value(L("GESAMTPREIS"))));
        return t;
    };
    // Server 501 is billed up to 31.01.2027, so this run covers one further month, 31.01. to
    // 28.02.2027. The position is 30,00, and with 19 % tax that makes the run's total of 35,70.
    const int februar = lauf(QDate(2027, 3, 1), QDate(2027, 2, 28), 35.70);
    const QStringList erst = rechnungstext(abgerechnet(februar, kKunde, QDate(2027, 2, 28)));
    // One head line and one position; without this check, last() below could be the head line.
    ASSERT_EQ(erst.size(), 2) << erst.join(L("\n")).toStdString();
    EXPECT_EQ(erst.last(), L("SRV|virt. Server web501|31.01.2027|28.02.2027|30,00"));
    EXPECT_EQ(serverBis(501), L("28.02.2027"));
    EXPECT_TRUE(stornieren());
    EXPECT_EQ(serverBis(501), L("31.01.2027"));
    // The same arguments as for the first February run. The result can only match if the undo has
    // taken the server back to 31.01.2027, since the new period starts there.
    const int nochmal = lauf(QDate(2027, 3, 1), QDate(2027, 2, 28), 35.70);
    EXPECT_EQ(rechnungstext(abgerechnet(nochmal, kKunde, QDate(2027, 2, 28))), erst);
    EXPECT_EQ(serverBis(501), L("28.02.2027"));
}

TEST_F(Laeufe, AnOlderRowSelectedStillUndoesTheLatest) {
    // Moves the cursor to December's run, to show that the undo does not go by the selected row.
    ASSERT_TRUE(dm.IBRechnungsLaeufeQuery->locate(L("RECHNUNGSLAUFID"), alt));
    EXPECT_TRUE(stornieren());
    EXPECT_EQ(liste(), QStringList({L("%1: 1 Rechnungen, 23,80").arg(alt)}));
    // Had December's run been undone, this date would have gone back to 30.11.2026.
    EXPECT_EQ(serverBis(502), L("31.12.2026"));
}

TEST_F(Laeufe, ARunWithOnlyCancellationInvoicesIsSkippedForTheNextOlder) {
    // The latest run's invoices were all cancelled in the editor: it is not listed, and the run
    // before it is the one undone; the cancelled run keeps its row.
    const int storniert = lauf(QDate(2027, 1, 2), QDate(2027, 1, 31), 23.80);
    const int nr = rechnung(storniert, kKunde, 501, false);
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 4 WHERE BELEGNR = :NR"), {{L("NR"), nr}});
    dm.OpenData();
    EXPECT_TRUE(stornieren());
    // The run with two normal invoices is the one removed, although a later run still has its row
    // in the table.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE WHERE RECHNUNGSLAUFID = :L", {{L("L"), neu}}), 0);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE BELEGNR = :NR", {{L("NR"), nr}}), 1);
}

// A colleague's attachment holding the rows one statement touched, uncommitted.
std::unique_ptr<testdb::Conn> Kollege(const QString& path, const char* sql, const testdb::Params& p = {}) {
    auto k = std::make_unique<testdb::Conn>(path);
    k->tr.startIfNeeded();
    // The lock procedure returns its answer as a row, so a SELECT goes through scalar() and other
    // statements through run(). The answer is dropped; what counts is what the statement holds.
    if (QByteArray(sql).startsWith("SELECT"))
        k->scalar(sql, p);
    else
        k->run(sql, p);
    // The transaction is left open, so the hold lasts as long as the caller keeps the pointer.
    return k;
}

// What stops the undo before anything is written: the case sets it up (a colleague's
// attachment it returns lives through the undo), the clerk's answers, and the last message
// ("%1": the run's booked invoice; empty: only the question was asked).
struct Ablehnung {
    const char* fall;
    // A function and not ready data, because the cases are built before any SetUp has run: run and
    // voucher numbers can only be read from the fixture passed in. The "%1" in the message is
    // filled in later for the same reason.
    std::function<std::unique_ptr<testdb::Conn>(Laeufe&)> aufbau;
    // One answer for each dialog, in order. With an empty list the undo still gets past its first
    // question, as the cases expecting a later message need.
    QList<int> antworten;
    QString meldung;
};
// GoogleTest uses this to name the case in its output instead of dumping the bytes of the struct.
void PrintTo(const Ablehnung& a, std::ostream* os) {
    *os << a.fall;
}

struct Ablehnungen : Laeufe, ::testing::WithParamInterface<Ablehnung> {};

TEST_P(Ablehnungen, ChangeNothingAndLeaveNoLockBehind) {
    const Ablehnung& f = GetParam();
    const std::unique_ptr<testdb::Conn> anderer = f.aufbau(*this);
    // Some cases have just added vouchers, so the list is read again, and the state to compare
    // with is taken only after that.
    dm.OpenData();
    const QString davor = stand();
    Antworten antworten;
    antworten.antworten = f.antworten;
    EXPECT_FALSE(stornieren());
    // Fatal, because first() and last() below need at least one recorded text.
    ASSERT_FALSE(antworten.texte().isEmpty());
    EXPECT_EQ(antworten.texte().first(), kFrage);
    // Only the start of a message is compared, since details such as the number of a later voucher
    // can follow it. arg() is called just for texts with a "%1", as QString warns when there is no
    // placeholder to replace.
    if (f.meldung.isEmpty())
        EXPECT_EQ(antworten.texte().size(), 1);
    else
        EXPECT_TRUE(antworten.texte().last().startsWith(f.meldung.contains(L("%1")) ? f.meldung.arg(gebucht)
                                                                                    : f.meldung))
            << antworten.texte().last().toStdString();
    EXPECT_EQ(stand(), davor);
    EXPECT_EQ(liste().size(), 2);
    // While a colleague's attachment is alive, the run lock may be his, and a failed probe would
    // say nothing about the undo. So the lock is probed only in the cases that return no
    // attachment.
    if (!anderer) {
        EXPECT_TRUE(andererKannSperren());
    }
}

// The first case is the clerk's own no. The next three keep a colleague's uncommitted work alive
// through the undo; the others commit something that forbids it and return no attachment.
INSTANTIATE_TEST_SUITE_P(
    Laeufe, Ablehnungen,
    ::testing::Values(
        Ablehnung{"the clerk says no", [](Laeufe&) { return nullptr; }, {vcl::mrNo}, {}},
        Ablehnung{
            "a run is billing on another workstation",
            [](Laeufe& t) { return Kollege(t.path, "SELECT RESULT FROM SP_LOCK_TABLE('RECHNUNGSLAEUFE')"); },
            {},
            L("Tabelle ist durch einen anderen Benutzer geperrt!")},
        Ablehnung{"a run is writing its total",
                  [](Laeufe& t) {
                      // No table lock is taken here: the uncommitted change to the run's own row
                      // is enough to bring the same message as a run that is billing.
                      return Kollege(
                          t.path, "UPDATE RECHNUNGSLAEUFE SET GESAMTSUMME = 71.40 WHERE RECHNUNGSLAUFID = :L",
                          {{L("L"), t.neu}});
                  },
                  {},
                  L("Tabelle ist durch einen anderen Benutzer geperrt!")},
        Ablehnung{
            "a colleague edits one of the invoices",
            [](Laeufe& t) {
                // Setting the number to itself changes no value but still writes the row, and the
                // uncommitted write keeps others from changing it.
                return Kollege(t.path, "UPDATE BELEGE SET BELEGNR = BELEGNR WHERE BELEGNR = :NR",
                               {{L("NR"), t.offen}});
            },
            {},
            L("Einige Positionen werden zur Zeit von anderen Benutzern in den Verwaltungen bearbeitet")},
        Ablehnung{"a later invoice billed the server again",
                  [](Laeufe& t) {
                      // Bills server 501 on from 31.01. to 28.02.2027, outside the run. Undoing
                      // January would put the server back to 31.12.2026 while February stays
                      // billed, which is why the undo has to refuse.
                      t.rechnung(0, Laeufe::kKunde, 501, true, QDate(2027, 2, 1), QDate(2027, 1, 31),
                                 QDate(2027, 2, 28));
                      return nullptr;
                  },
                  {},
                  L("Es existiert bereits ein neuerer gebuchter Beleg, der Positionen von diesem Beleg "
                    "enthält!\r\nBeleg %1: ")},
        Ablehnung{"the accounting exported an invoice",
                  [](Laeufe& t) {
                      GlobalTables->AddJournalEntry(L("FiBu-Export"), L("VOU"), t.gebucht, 5, &t.c->tr);
                      // Makes the entry permanent but keeps the fixture's transaction open for
                      // what follows.
                      t.c->commitRetaining();
                      return nullptr;
                  },
                  {},
                  L("Folgende Rechnungen des Rechnungslaufs wurden bereits per FiBu-Export ausgebucht. Bitte "
                    "stornieren Sie diese zuerst in der Belegverwaltung!\r\nBeleg %1")},
        Ablehnung{
            "an invoice was taken over into another voucher",
            [](Laeufe& t) {
                // The two strings add a column and its value to the fixture's insert, so voucher
                // 700090 names the booked invoice as its parent and appears in the message after
                // the colon.
                t.beleg(700090, L(", PARENT_BELEGNR"), L(", %1").arg(t.gebucht));
                return nullptr;
            },
            {},
            L("Folgende Rechnungen des Rechnungslaufs wurden bereits in andere Belege übernommen. Bitte "
              "löschen Sie diese Belege zuerst!\r\nBeleg %1: 700090")},
        Ablehnung{"the payment question answered no",
                  [](Laeufe& t) {
                      // The open item's number is looked up through the invoice, so the payment of
                      // 10 belongs to the booked one and shows up as "(10,00)". The clerk says yes
                      // to the undo and no to losing the payment.
                      t.c->runCommitted(
                          L("INSERT INTO ZAHLUNGEN (ZAHLUNGSID, OPNR, DATUM, BETRAG, BUCHUNGSTYP) "
                            "SELECT 1, OPNR, '2027-01-10', 10, 'ÜBW' FROM OFFENEPOSTEN "
                            "WHERE BELEGNR = :NR"),
                          {{L("NR"), t.gebucht}});
                      return nullptr;
                  },
                  {vcl::mrYes, vcl::mrNo},
                  L("Zu folgenden Rechnungen des Rechnungslaufs sind bereits Zahlungen erfasst, die mit dem "
                    "Storno gelöscht werden:\r\nBeleg %1 (10,00)\r\nTrotzdem fortfahren?")}));

// While the clerk reads the payment question the undo holds the run lock: a run started on
// another workstation meanwhile is refused. Answered yes, the payments go with the invoice.
TEST_F(Laeufe, PaymentsAnsweredYesGoWithTheirInvoiceAndNoRunStartsMeanwhile) {
    c->runCommitted(L("INSERT INTO ZAHLUNGEN (ZAHLUNGSID, OPNR, DATUM, BETRAG, BUCHUNGSTYP) SELECT 1, OPNR, "
                      "'2027-01-10', 23.8, 'ÜBW' FROM OFFENEPOSTEN WHERE BELEGNR = :NR"),
                    {{L("NR"), gebucht}});
    QStringList gefragt;
    // Starts as true, so the expectation below fails unless the probe really ran and was refused.
    bool laufKonnteStarten = true;
    // The responder runs inside the undo, while the dialog would be open. The second text is the
    // payment question, and that is the moment the probe from another connection has to be
    // refused.
    const vcl::MessageResponder vorher = vcl::SetMessageResponder([&](const vcl::DialogRequest& r) {
        gefragt << r.text;
        if (gefragt.size() == 2) laufKonnteStarten = andererKannSperren();
        return int(vcl::mrYes);
    });
    const bool storniert = stornieren();
    // Put back before any check, because the responder refers to local variables and a failed
    // ASSERT would leave the test with it still installed.
    vcl::SetMessageResponder(vorher);
    EXPECT_TRUE(storniert);
    ASSERT_EQ(gefragt.size(), 2);
    EXPECT_TRUE(gefragt.last().contains(L("Beleg %1 (23,80)").arg(gebucht)));
    EXPECT_FALSE(laufKonnteStarten);
    // The same probe now succeeds: the lock ends with the undo.
    EXPECT_TRUE(andererKannSperren());
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM ZAHLUNGEN"), 0);
    EXPECT_EQ(serverBis(501), L("31.12.2026"));
}

// A colleague holds a row the undo writes after it has cancelled and deleted invoices already:
// the error rises and nothing of the undo stays.
struct Abbruch {
    const char* fall;
    const char* sql; // the colleague's statement, on customer 10002's rows
    QString fehler;
};
void PrintTo(const Abbruch& a, std::ostream* os) {
    *os << a.fall;
}

struct Abbrueche : Laeufe, ::testing::WithParamInterface<Abbruch> {};

TEST_P(Abbrueche, RollTheWholeUndoBack) {
    // A second booked invoice after the others in number order: the first two are gone when
    // the error comes.
    const int zweiter = rechnung(neu, kKunde2, 502, true);
    // Guards the premise of the test. With a smaller number this invoice would be reached first,
    // and the error would come before there was anything to roll back.
    ASSERT_GT(zweiter, offen);
    // Kept in a variable to the end of the test, so the colleague's rows are held for the whole
    // undo.
    const auto kollege = Kollege(path, GetParam().sql, {{L("K"), kKunde2}});
    const QString davor = stand();
    try {
        stornieren();
        // Not fatal, so the comparisons below still show what an undo without an error left
        // behind.
        ADD_FAILURE() << "no error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), GetParam().fehler);
    }
    EXPECT_EQ(stand(), davor);
    EXPECT_EQ(liste().size(), 2);
    // The colleague is still connected here, but he holds only e-mail or server rows, so a refused
    // lock could only come from the undo itself.
    EXPECT_TRUE(andererKannSperren());
}

// Both statements set a column to its own value: the colleague cannot alter what is compared
// afterwards, yet his uncommitted write stops the undo.
INSTANTIATE_TEST_SUITE_P(
    Laeufe, Abbrueche,
    ::testing::Values(Abbruch{"the run's e-mail is being sent",
                              "UPDATE EMAIL_AUSGANG SET SENDESTATUS = SENDESTATUS WHERE KUNDENNR = :K",
                              L("Fehler beim Sperren eines Datensatzes!")},
                      Abbruch{"the invoice's server is being edited",
                              "UPDATE SERVER SET SERVERNAME = SERVERNAME WHERE KUNDE = :K",
                              L("Fehler beim Stornieren einer Rechnung: Einige Positionen werden z.Zt. "
                                "bearbeitet!")}));

} // namespace
