// The address window's companion data and actions: registry handles, newsletter categories,
// credit pay-out, bank names, the search panel, report variables and two clerks on one address.
#include "tests/customers/AdressenFixture.h"

#include "platform/db/Error.h"
#include "platform/report/Report.h"

#include <QGroupBox>

using namespace adressen_test;

namespace {
// Helpers that work the window as a clerk would, through its search fields and actions. Some
// checks read through the open connection c and others through the database path, which tells
// apart what is merely pending from what is committed.
struct Details : AdressenFixture {
    // Opens the window's data on one address (by its customer number).
    void show(int kundenNr) {
        // The customer number search matches leading digits, so a longer number could be found as
        // well. The assertion makes sure the window stands on the wanted customer before a test
        // goes on.
        w->edSuchKundenNr->setText(QString::number(kundenNr));
        w->acStartSearch->trigger();
        ASSERT_EQ(w->IBAdressenTable->value(QStringLiteral("KUNDENNR")).toInt(), kundenNr);
    }
    // A new customer typed by the clerk, not yet saved.
    void newCustomer(const QString& firma, const QString& name) {
        // The insert action is found by its type. FIRMA and NAME vary from test to test, while
        // KUNDE 'j' and MAHNEN 'n' are what lets the record pass the checks made on saving.
        w->findChild<TQdrDatasetInsert*>()->trigger();
        ASSERT_EQ(w->IBAdressenTable->state(), db::DataSetState::Insert);
        f("FIRMA")->setValue(firma);
        f("NAME")->setValue(name);
        f("KUNDE")->setValue(QStringLiteral("j"));
        f("MAHNEN")->setValue(QStringLiteral("n"));
    }
    void save() {
        // A refused save leaves the table in Insert or Edit, so reaching Browse is the sign of
        // success. On failure the recorded dialog texts give the reason.
        w->acPost->trigger();
        ASSERT_EQ(w->IBAdressenTable->state(), db::DataSetState::Browse)
            << dialogs.texts().join(QLatin1Char('|')).toStdString();
    }
    QStringList offered() {
        QStringList names;
        for (int i = 0; i < w->cbNLKategorie->count(); ++i)
            names << w->cbNLKategorie->itemText(i);
        return names;
    }
    // Uses the open connection, so assignments show up before save() has committed the address.
    // Sorting by the description gives the tests a fixed order to compare with.
    QStringList assigned(int adressNr) {
        QStringList names;
        Sql q(&c->db, &c->tr);
        q.setSql(QStringLiteral(
            "SELECT K.BESCHREIBUNG FROM NEWSLETTERKATZUORDNUNGEN Z JOIN NEWSLETTERKATHEGORIEN K "
            "ON K.NEWSLETTERKATID = Z.NEWSLETTERKATID WHERE Z.ADRESSNR = :A ORDER BY 1"));
        q.setParam(QStringLiteral("A"), adressNr);
        q.execute();
        while (q.next())
            names << q.value(0).toString();
        return names;
    }
};
} // namespace

TEST_F(Details, HandlesAreWrittenWithTheirAddressAndCocoIsFilledFromIt) {
    // The company name is longer than 40 characters on purpose, and the person's name has three
    // parts, so that both the cutting and the splitting are exercised.
    newCustomer(QStringLiteral("Nordwind Hafen- und Schiffsbedarf GmbH & Co. KG"),
                QStringLiteral("Hans Peter Kühn"));
    f("STRASSE")->setValue(QStringLiteral("Hafenstraße 4"));
    f("PLZ")->setValue(QStringLiteral("D-24103"));
    f("ORT")->setValue(QStringLiteral("Kiel"));
    f("TELEFON1")->setValue(QStringLiteral("0431 1234"));
    f("EMAIL")->setValue(QStringLiteral("info@nordwind.de"));
    const int nr = f("ADRESSNR")->asInteger();
    // A new address brings an empty RIPE and COCO row; the detail actions work while editing.
    ASSERT_EQ(w->IBRIPETable->state(), db::DataSetState::Insert);
    ASSERT_EQ(w->IBCOCOTable->state(), db::DataSetState::Insert);
    EXPECT_TRUE(w->acNeuesHandle->isEnabled());
    w->IBRIPETable->setValue(QStringLiteral("RIPE_HANDLE"), QStringLiteral("NW12-RIPE"));
    w->IBRIPETable->setValue(QStringLiteral("PASSWORT"), QStringLiteral("geheim"));
    // Typed before the save to show that filling from the address leaves a field alone once it has
    // a value. NAME would otherwise give "Peter Kühn".
    w->IBCOCOTable->setValue(QStringLiteral("NACHNAME"), QStringLiteral("von Hand"));
    // Opens the row that takes the DENIC handle. Unlike the RIPE and COCO rows, it does not come
    // by itself with a new address.
    w->acNeuesHandle->trigger();
    w->IBDenicHandleTable->setValue(QStringLiteral("DENIC_HANDLE"), QStringLiteral("DENIC-NW-1"));
    // One save of the address has to store its RIPE, COCO and DENIC rows too. None of them is
    // posted separately here.
    save();

    // Given the database path instead of the open connection, so the check is on committed data.
    const QVariant ripe = testdb::committed(
        path, QStringLiteral("SELECT RIPE_HANDLE || '|' || PASSWORT FROM RIPEDATEN WHERE ADRESSNR = :A"),
        {{QStringLiteral("A"), nr}});
    // The password column holds a prefixed, encrypted text, so the comparison stops at the prefix.
    EXPECT_TRUE(ripe.toString().startsWith(QStringLiteral("NW12-RIPE|enc1:")))
        << ripe.toString().toStdString();
    EXPECT_EQ(testdb::committed(path,
                                QStringLiteral("SELECT DENIC_HANDLE FROM DENICHDLDATEN WHERE ADRESSNR = :A"),
                                {{QStringLiteral("A"), nr}})
                  .toString(),
              QStringLiteral("DENIC-NW-1"));
    // Every empty COCO field took the address's value; the typed surname stayed; the company
    // was cut to the COCO column's 40 characters instead of failing the save.
    EXPECT_EQ(
        testdb::committed(
            path,
            QStringLiteral("SELECT VORNAME || '|' || NACHNAME || '|' || FIRMA || '|' || ANSCHRIFT1 || '|' || "
                           "LAND || '|' || PLZ || '|' || ORT || '|' || EMAIL || '|' || TELEFON || '|' || "
                           "INDIVIDUAL FROM COCODATEN WHERE ADRESSNR = :A"),
            {{QStringLiteral("A"), nr}})
            .toString(),
        QStringLiteral("Hans|von Hand|Nordwind Hafen- und Schiffsbedarf GmbH &|Hafenstraße 4|D|D-24103|Kiel|"
                       "info@nordwind.de|0431 1234|n"));
    // The same column read through the table gives the plain password again, so encryption stays
    // hidden from users of the dataset.
    EXPECT_EQ(w->IBRIPETable->value(QStringLiteral("PASSWORT")).toString(), QStringLiteral("geheim"));
    // Saving ended the editing, and the detail actions are tied to it.
    EXPECT_FALSE(w->acNeuesHandle->isEnabled());
    EXPECT_FALSE(w->acNeuesRIPE->isEnabled());

    // Editing puts the handles into edit; cancelling throws their changes away too.
    dialogs.clear();
    w->findChild<TQdrDataSetEdit*>()->trigger();
    // The edit action was triggered for the address, and its RIPE row followed into Edit. The
    // cancel action has to bring the row back in the same way.
    ASSERT_EQ(w->IBRIPETable->state(), db::DataSetState::Edit);
    w->IBRIPETable->setValue(QStringLiteral("RIPE_HANDLE"), QStringLiteral("FALSCH-RIPE"));
    w->findChild<TQdrDatasetCancel*>()->trigger();
    EXPECT_EQ(w->IBRIPETable->state(), db::DataSetState::Browse);
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT RIPE_HANDLE FROM RIPEDATEN WHERE ADRESSNR = :A"),
                                {{QStringLiteral("A"), nr}})
                  .toString(),
              QStringLiteral("NW12-RIPE"));

    // A second address left without handles gets no empty RIPE row.
    newCustomer(QStringLiteral("Leer AG"), QStringLiteral("Leer"));
    // This record also starts with a RIPE row in Insert state. As no value is typed into it,
    // saving the address must drop the row instead of posting it.
    const int leer = f("ADRESSNR")->asInteger();
    save();
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM RIPEDATEN WHERE ADRESSNR = :A"),
                                {{QStringLiteral("A"), leer}})
                  .toInt(),
              0);
}

// Pins the rule used to fill VORNAME and NACHNAME. "Hans Peter Kühn" is cut after "Hans" and the
// rest stays together. A name without a blank counts as a surname, and an empty name gives two
// empty parts.
TEST_F(Details, CocoNameSplitsAtTheFirstBlank) {
    struct Case {
        const char *name, *first, *last;
    } cases[] = {{"Hans Peter Kühn", "Hans", "Peter Kühn"}, {"Kühn", "", "Kühn"}, {"", "", ""}};
    for (const Case& k : cases) {
        const auto [first, last] = TdmAdressen::SplitName(QString::fromUtf8(k.name));
        EXPECT_EQ(first, QString::fromUtf8(k.first)) << k.name;
        EXPECT_EQ(last, QString::fromUtf8(k.last)) << k.name;
    }
}

TEST_F(Details, NewsletterCategoriesPresetOfferedAndAssigned) {
    // The tests below compare complete lists, so categories already in the database have to go
    // first.
    c->runCommitted(QStringLiteral("DELETE FROM NEWSLETTERKATHEGORIEN"));
    // The columns are description, reseller flag and preset flag. The four rows cover every
    // combination of the two flags.
    const char* rows[][3] = {{"Aktuelles", "n", "j"},
                             {"Angebote", "n", "n"},
                             {"Reseller-Info", "j", "n"},
                             {"Reseller-Technik", "j", "j"}};
    for (const auto& r : rows)
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO NEWSLETTERKATHEGORIEN (BESCHREIBUNG, RESELLER, VORGEBEN) VALUES (:B, :R, :V)"),
            {{QStringLiteral("B"), QLatin1String(r[0])},
             {QStringLiteral("R"), QLatin1String(r[1])},
             {QStringLiteral("V"), QLatin1String(r[2])}});

    newCustomer(QStringLiteral("Kunde mit Newsletter"), QStringLiteral("N"));
    // Drawn when the insert begins, which lets categories be assigned to an address that is not
    // saved yet.
    const int nr = f("ADRESSNR")->asInteger();
    // Every preset category at once, the reseller one too.
    EXPECT_EQ(assigned(nr), (QStringList{QStringLiteral("Aktuelles"), QStringLiteral("Reseller-Technik")}));
    w->pcAdressen->setCurrentWidget(w->tsNewsletter);
    // A non-reseller is offered only what it has not got and no reseller category.
    EXPECT_EQ(offered(), QStringList{QStringLiteral("Angebote")});
    EXPECT_TRUE(w->acNLKatAdd->isEnabled());
    // Changing the flag on the unsaved record refreshes the box at once. Of the two reseller
    // categories just "Reseller-Info" is added, since "Reseller-Technik" was already assigned as a
    // preset.
    f("RESELLER")->setValue(QStringLiteral("j"));
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("Angebote"), QStringLiteral("Reseller-Info")}));

    // Choosing one in the box and "Zuordnen" assigns it.
    w->cbNLKategorie->setCurrentIndex(1);
    // Emitted by hand, because selecting an index from code does not count as a user's choice in
    // Qt. Index 1 is "Reseller-Info".
    Q_EMIT w->cbNLKategorie->activated(1);
    w->acNLKatAdd->trigger();
    EXPECT_EQ(assigned(nr), (QStringList{QStringLiteral("Aktuelles"), QStringLiteral("Reseller-Info"),
                                         QStringLiteral("Reseller-Technik")}));
    EXPECT_EQ(offered(), QStringList{QStringLiteral("Angebote")});
    // "Löschen" removes the current assignment and offers it again.
    const QVariant aktuelles = c->scalar(
        QStringLiteral("SELECT NEWSLETTERKATID FROM NEWSLETTERKATHEGORIEN WHERE BESCHREIBUNG = 'Aktuelles'"));
    // The delete action works on the current row of the assignment table, so that row has to be
    // found first.
    ASSERT_TRUE(w->IBZugeordneteNLKatsTable->locate(QStringLiteral("NEWSLETTERKATID"), aktuelles));
    w->acNLKatDelete->trigger();
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("Aktuelles"), QStringLiteral("Angebote")}));
    save();
    // Three categories were assigned and one was removed, which leaves the two reseller ones. The
    // unsaved changes have become committed together with the address.
    EXPECT_EQ(testdb::committed(
                  path, QStringLiteral("SELECT COUNT(*) FROM NEWSLETTERKATZUORDNUNGEN WHERE ADRESSNR = :A"),
                  {{QStringLiteral("A"), nr}})
                  .toInt(),
              2);
    EXPECT_FALSE(w->acNLKatAdd->isEnabled()); // only while editing
}

namespace {
// Adds customers whose credit comes from booked items, as the balance column is not written
// directly. balance() and payouts() read committed data, so a pay-out that stayed in an open
// transaction would not pass.
struct CreditWindow : Details {
    // Raised before use, so the first item gets 990001. Keeping it in the fixture gives each
    // customer of one test a separate item number.
    int nextOp = 990000;
    // A customer with credit: a closed invoice item overpaid by a GUT payment.
    void customer(int adressNr, int kundenNr, double credit) {
        // The last two arguments continue the column list and the value list of the insert, which
        // is why both begin with a comma.
        address(adressNr, QStringLiteral("Guthaben %1").arg(kundenNr), QStringLiteral("G"), kundenNr,
                QStringLiteral(", WAEHRUNG_VK"), QStringLiteral(", 'EUR'"));
        // A credit of zero creates neither item nor payment. Such a customer stands for those a
        // pay-out must skip.
        if (credit > 0) {
            const int op = ++nextOp;
            // The invoice is closed and in euros at a rate of 1, so no conversion affects the
            // expected amounts.
            c->runCommitted(
                QStringLiteral(
                    "INSERT INTO OFFENEPOSTEN (OPNR, KUNDENNR, BELEGTYP, OPART, BELEGBETRAG, BELEGWAEHRUNG, "
                    "BELEGWAEHRUNG_KURSZUEURO, ABGESCHLOSSEN) VALUES (:O, :K, 0, 0, 100, 'EUR', 1, 'j')"),
                {{QStringLiteral("O"), op}, {QStringLiteral("K"), kundenNr}});
            // The credit is booked as a negative payment: for 25.5, :B is -25.5. The one parameter
            // fills all three amount columns.
            c->runCommitted(
                QStringLiteral(
                    "INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BETRAG_STAMMWAEHRUNG, "
                    "BUCHUNGSTYP, WAEHRUNG, WAEHRUNG_KURSZUMEURO) VALUES (:O, CURRENT_DATE, :B, :B, :B, "
                    "'GUT', "
                    "'EUR', 1)"),
                {{QStringLiteral("O"), op}, {QStringLiteral("B"), -credit}});
        }
        // Changes no value, but it is still an update of the row, so update triggers on ADRESSEN
        // run after the payment is in. The tests then expect the credit in GUTHABENKONTO_BETRAG,
        // which this helper never sets.
        c->runCommitted(QStringLiteral("UPDATE ADRESSEN SET KUNDENNR = KUNDENNR WHERE KUNDENNR = :K"),
                        {{QStringLiteral("K"), kundenNr}});
    }
    double balance(int kundenNr) {
        return testdb::committed(
                   path, QStringLiteral("SELECT GUTHABENKONTO_BETRAG FROM ADRESSEN WHERE KUNDENNR = :K"),
                   {{QStringLiteral("K"), kundenNr}})
            .toDouble();
    }
    // Counts the items marked as credit paid back. The invoice made by customer() does not carry
    // the mark, so the count starts at 0.
    int payouts(int kundenNr) {
        return testdb::committed(path,
                                 QStringLiteral("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE KUNDENNR = :K AND "
                                                "GUTHABEN_RUECKUEBERWEISUNG = 'j'"),
                                 {{QStringLiteral("K"), kundenNr}})
            .toInt();
    }
};
} // namespace

// Follows one credit of 25.5 from the booked payment through the action to a single marked item
// and a balance of 0. The action depends on both the balance and the editing state, and each is
// tested apart.
TEST_F(CreditWindow, SinglePayOutMakesACreditNoteAndEmptiesTheBalance) {
    customer(900101, 970101, 25.5);
    show(970101);
    EXPECT_DOUBLE_EQ(f("GUTHABENKONTO_BETRAG")->asFloat(), 25.5);
    EXPECT_TRUE(w->acGuthabenEinzelauszahlung->isEnabled());
    w->acGuthabenEinzelauszahlung->trigger();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Gutschrift wurde erstellt in den offenen Posten"));
    // Committed, visible to everyone, and the window shows the new balance.
    EXPECT_EQ(payouts(970101), 1);
    // The stored balance and the one on screen are checked separately. The second holds only if
    // the window reads the address again after the pay-out.
    EXPECT_DOUBLE_EQ(balance(970101), 0);
    EXPECT_DOUBLE_EQ(f("GUTHABENKONTO_BETRAG")->asFloat(), 0);
    // Disabled because there is nothing left to pay out; the window is not editing at this point.
    EXPECT_FALSE(w->acGuthabenEinzelauszahlung->isEnabled());
    // Not while editing.
    customer(900102, 970102, 10);
    // This customer still has a credit of 10, so editing is the one reason left for the action to
    // be disabled.
    show(970102);
    w->findChild<TQdrDataSetEdit*>()->trigger();
    EXPECT_FALSE(w->acGuthabenEinzelauszahlung->isEnabled());
    EXPECT_FALSE(w->acGuthabenAuszahlen->isEnabled());
}

// The three balances 5, 12.5 and 0 lie around the limits used: a limit of 10 picks out one
// customer, and a limit of 0 picks out those with any credit.
TEST_F(CreditWindow, PayOutAboveALimitReadsAGermanAmount) {
    customer(900111, 970111, 5);
    customer(900112, 970112, 12.5);
    customer(900113, 970113, 0);
    show(970111);
    // Answers the prompt in place of the clerk and records its caption and text. The answers are
    // set again before each trigger.
    testdb::InputRecorder input;
    // Refused limits: nothing is paid out.
    for (const char* bad : {"abc", "-1", "10.5", " "}) {
        // The four refused texts are a word, a negative amount, a decimal point where German uses
        // a comma, and a blank.
        input.answers = {QString::fromLatin1(bad)};
        dialogs.clear();
        w->acGuthabenAuszahlen->trigger();
        // Exactly one dialog per answer means that the refusal was not followed by a success
        // message.
        ASSERT_EQ(dialogs.texts().size(), 1) << bad;
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("keine gültige Guthaben-Grenze"))) << bad;
    }
    EXPECT_EQ(payouts(970111) + payouts(970112), 0);
    // Cancelled: nothing either.
    input.answers = {std::nullopt};
    dialogs.clear();
    // No answer stands for a cancelled prompt. That is not an error, so no message may appear,
    // unlike for the blank text above.
    w->acGuthabenAuszahlen->trigger();
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // Read as ten: 12.5 reaches the limit and 5 does not, so customer 970112 alone gets a credit
    // note.
    input.answers = {QStringLiteral("10,00")};
    w->acGuthabenAuszahlen->trigger();
    EXPECT_EQ(input.captions.last(), QStringLiteral("Guthaben-Grenze"));
    EXPECT_EQ(input.prompts.last(), QStringLiteral("Ab welchem Betrag ausschütten ?"));
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Gutschrift(en) wurde(n) erstellt in den offenen Posten"));
    EXPECT_EQ(payouts(970111), 0);
    EXPECT_EQ(payouts(970112), 1);
    // Limit 0: every customer with credit left, none without.
    input.answers = {QStringLiteral("0")};
    // Customer 970112 was paid out in the step before and has no balance left, so its count stays
    // at 1. Customer 970111 now gets its 5 paid out, and 970113 never had any credit.
    w->acGuthabenAuszahlen->trigger();
    EXPECT_EQ(payouts(970111), 1);
    EXPECT_EQ(payouts(970112), 1);
    EXPECT_EQ(payouts(970113), 0);
    EXPECT_DOUBLE_EQ(f("GUTHABENKONTO_BETRAG")->asFloat(), 0); // the shown address was refreshed
}

// The lookup runs when the bank code field changes, not on saving: the test never posts. It covers
// a known code, an unknown one and one that is not a number.
TEST_F(Details, BankNameFollowsAKnownBankCode) {
    address(900121, QStringLiteral("Bank Test"), QStringLiteral("B"), 970121);
    show(970121);
    w->findChild<TQdrDataSetEdit*>()->trigger();
    f("BANKDATEN_BLZ")->setValue(QStringLiteral("10010010"));
    EXPECT_EQ(f("BANKDATEN_BANKNAME")->asString(), QStringLiteral("Postbank Berlin"));
    // The name from the previous code is still there, which shows that an unknown code does not
    // clear it.
    f("BANKDATEN_BLZ")->setValue(QStringLiteral("99999999")); // unknown: the name stays
    EXPECT_EQ(f("BANKDATEN_BANKNAME")->asString(), QStringLiteral("Postbank Berlin"));
    // The letter makes the whole entry unusable. The field becomes empty; the digits before the
    // letter are not kept.
    f("BANKDATEN_BLZ")->setValue(QStringLiteral("1001x"));
    EXPECT_TRUE(f("BANKDATEN_BLZ")->isNull());
}

TEST_F(Details, SearchPanelToggleReportVariablesAndTheListAfterSaving) {
    address(900131, QStringLiteral("Alpha Suche"), QStringLiteral("A"), 970131);
    address(900132, QStringLiteral("Beta Suche"), QStringLiteral("B"), 970132);
    // The window is really shown here, since the test is about hiding and showing its search
    // panel.
    w->show();
    show(970132);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Beta Suche")});

    // Hiding the panel lists everything, still on the address shown.
    w->acSearch->trigger();
    // isHidden() reports the panel's own state, whereas isVisible() also depends on its parents
    // being shown.
    EXPECT_TRUE(w->gbSuchen->isHidden());
    EXPECT_TRUE(listed().contains(QStringLiteral("Alpha Suche")));
    // Dropping the search condition reloads the list, so the position has to be found again by
    // address number. A plain reload would land on another row.
    EXPECT_EQ(w->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(), 900132);
    w->acSearch->trigger();
    EXPECT_FALSE(w->gbSuchen->isHidden());
    // The customer number was left in its field while the panel was hidden, so showing the panel
    // applies the same condition again.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Beta Suche")});

    // Copies the two numbers of the current address into variables shared by all reports. They are
    // read back through a static call, so they have to be set again after moving to another
    // address.
    w->SetReportVariables();
    EXPECT_EQ(report::Report::globalVariables().value(QStringLiteral("INTADRESSNR")).toInt(), 900132);
    EXPECT_EQ(report::Report::globalVariables().value(QStringLiteral("INTKUNDENNR")).toInt(), 970132);

    // After a save the list shows the new name, on the saved address.
    w->findChild<TQdrDataSetEdit*>()->trigger();
    // The search action reloads the list, so it is locked while a change is unsaved.
    EXPECT_FALSE(w->acSearch->isEnabled());
    f("FIRMA")->setValue(QStringLiteral("Beta Suche Neu"));
    save();
    // The search is by customer number, so the renamed address still matches. The new name shows
    // that the list was read again after the save.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Beta Suche Neu")});
    EXPECT_EQ(w->ibqryIndey->value(QStringLiteral("ADRESSNR")).toInt(), 900132);
}

TEST_F(Details, ASecondClerkEditingTheSameAddressIsToldItIsLocked) {
    address(900141, QStringLiteral("Gesperrt GmbH"), QStringLiteral("G"), 970141);
    show(970141);
    // From here until save() the first window holds the address, which is what the second window
    // runs into.
    w->findChild<TQdrDataSetEdit*>()->trigger();
    ASSERT_EQ(w->IBAdressenTable->state(), db::DataSetState::Edit);

    // A connection and transaction of its own make the second window a separate user. On the
    // shared connection there would be no conflict to detect.
    testdb::Conn other(path);
    other.tr.startIfNeeded();
    std::unique_ptr<TfmAdressen> second(
        TQuandrelForm::CreateOnDatabase<TfmAdressen>(nullptr, &other.db, false));
    second->edSuchKundenNr->setText(QStringLiteral("970141"));
    second->acStartSearch->trigger();
    ASSERT_EQ(second->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(), 900141);
    dialogs.clear();
    second->findChild<TQdrDataSetEdit*>()->trigger();
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Datensatz wird gerade von einem anderen Benutzer bearbeitet!")});
    // The refused edit leaves the second window browsing, so its clerk can go on reading the
    // address.
    EXPECT_EQ(second->IBAdressenTable->state(), db::DataSetState::Browse);

    // Saved by the first clerk: the second may edit.
    f("FIRMA")->setValue(QStringLiteral("Gesperrt GmbH & Co. KG"));
    // Ends the first clerk's hold on the row and makes the new company name visible to others.
    save();
    // The second window still has the row as it was before the save. Reading it again first makes
    // sure that editing starts from the saved name.
    second->IBAdressenTable->refresh();
    second->findChild<TQdrDataSetEdit*>()->trigger();
    EXPECT_EQ(second->IBAdressenTable->state(), db::DataSetState::Edit);
    EXPECT_EQ(second->IBAdressenTable->value(QStringLiteral("FIRMA")).toString(),
              QStringLiteral("Gesperrt GmbH & Co. KG"));
    // Editing ends before the window goes, and the window goes before the connection it works on.
    second->IBAdressenTable->cancel();
    second.reset();
}

TEST_F(Details, IndustryAndOriginListsReloadAfterTheirWindowsAndDeletesLeaveTheList) {
    address(900151, QStringLiteral("Liste Eins"), QStringLiteral("L"), 970151);
    address(900152, QStringLiteral("Liste Zwei"), QStringLiteral("L"), 970152);
    w->show();
    w->edSuchFirma->setText(QStringLiteral("Liste"));
    w->acStartSearch->trigger();
    // Both addresses share the prefix "Liste", so the list has two rows and the delete at the end
    // leaves one to check.
    ASSERT_EQ(listed().size(), 2);
    EXPECT_FALSE(w->acBranchen->isEnabled());
    EXPECT_FALSE(w->acUrsprung->isEnabled());

    // The list windows add an entry; the address window offers it afterwards.
    QStringList opened;
    // Takes the place of running a dialog modally, so the test does not wait for a user. The
    // function gets the dialog and its return value becomes the result. It adds an entry to the
    // table that matches the window's title.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        opened << d.windowTitle();
        c->run(
            d.windowTitle() == QLatin1String("Branchen")
                ? QStringLiteral("INSERT INTO BRANCHEN (BRANCHE, BESCHREIBUNG) VALUES ('Neue Branche', 'x')")
                : QStringLiteral("INSERT INTO ADRESSENURSPRUNG (BESCHREIBUNG) VALUES ('Neuer Ursprung')"));
        // The new entries are expected although both windows end with cancel, so the reload must
        // not depend on the result.
        return int(vcl::mrCancel);
    });
    w->findChild<TQdrDataSetEdit*>()->trigger();
    ASSERT_TRUE(w->acBranchen->isEnabled());
    w->acBranchen->trigger();
    w->acUrsprung->trigger();
    // Put back as soon as both windows have closed, because the handler refers to local variables
    // of this test.
    vcl::SetModalHandler(prev);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Branchen"), QStringLiteral("Kontakt-Ursprung")}));
    // Finds the row only if the open table was read again after the insert.
    EXPECT_TRUE(w->IBBranchenTable->locate(QStringLiteral("BRANCHE"), QStringLiteral("Neue Branche")));
    auto* origin = w->findChild<dbctrls::DBComboBox*>(QStringLiteral("cbUrsprung"));
    ASSERT_NE(origin, nullptr);
    // findText() gives -1 for a text that is not in the box.
    EXPECT_GE(origin->findText(QStringLiteral("Neuer Ursprung")), 0);
    w->IBAdressenTable->cancel();

    // A deleted address leaves the list at once.
    ASSERT_TRUE(w->ibqryIndey->locate(QStringLiteral("ADRESSNR"), 900151));
    // The address was chosen in the list, and the delete action has to follow that position. Were
    // it to take another row, the wrong name would be left below.
    w->acDelete->trigger();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Liste Zwei")});
}

// A name the database cannot store: the clerk is told which field on which page, nothing of the
// address is kept until all of it can be, and listing again after the save ends nothing.
TEST_F(Details, AnAddressWhoseCocoRowIsRefusedIsSavedWholeOnceCorrected) {
    const int before = c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt();
    w->show();
    newCustomer(QStringLiteral("Łódź Hosting"), QStringLiteral("Łukasz Nowak"));
    f("ORT")->setValue(QStringLiteral("Łódź"));
    // Kept from the first attempt on. The same number is used for the final check, as the record
    // stays in Insert through both refusals.
    const int nr = f("ADRESSNR")->asInteger();
    dialogs.clear();
    // FIRMA, NAME and ORT all contain "Ł", but one message is shown, for the first field. The post
    // stops there instead of reporting the three in turn.
    w->acPost->trigger();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts()[0],
              QStringLiteral("Feld \"Firma\" auf der Seite \"Allgemein\": Das Zeichen „Ł“ (U+0141) kann "
                             "in der Datenbank nicht gespeichert werden (Zeichensatz ISO8859_1)."));
    EXPECT_EQ(w->pcAdressen->currentIndex(), 0);
    // Only what the COCO row can hold was copied into it.
    ASSERT_EQ(w->IBCOCOTable->state(), db::DataSetState::Insert);
    // The company and the town both contain "Ł", so they stay empty. "Łukasz Nowak" is split
    // first, and the surname can be stored without the first name.
    EXPECT_TRUE(w->IBCOCOTable->fieldByName(QStringLiteral("FIRMA"))->isNull());
    EXPECT_TRUE(w->IBCOCOTable->fieldByName(QStringLiteral("ORT"))->isNull());
    EXPECT_EQ(w->IBCOCOTable->value(QStringLiteral("NACHNAME")).toString(), QStringLiteral("Nowak"));

    // The address corrected; the COCO company typed with the same letter is refused in turn.
    f("FIRMA")->setValue(QStringLiteral("Lodz Hosting"));
    f("NAME")->setValue(QStringLiteral("Lukasz Nowak"));
    f("ORT")->setValue(QStringLiteral("Lodz"));
    // The row now has a company of its own, so the corrected address does not replace it. The
    // address passes its checks this time and the refusal comes from the COCO row.
    w->IBCOCOTable->setValue(QStringLiteral("FIRMA"), QStringLiteral("Łódź Hosting sp. z o.o."));
    dialogs.clear();
    w->acPost->trigger();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(
        QStringLiteral("Feld \"Firma\" auf der Seite \"COCO-Daten\": Das Zeichen „Ł“")))
        << dialogs.texts()[0].toStdString();
    // The refusal moves to the page of the offending field; the first one led to the page at index
    // 0.
    EXPECT_EQ(w->pcAdressen->currentWidget(), w->tsCOCO);
    // Nothing half-saved: not even in the window's own transaction; both rows still typed in.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt(), before);
    // Counted on the open connection and again as committed data. An address posted ahead of its
    // refused COCO row would show up in the first count.
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt(), before);
    EXPECT_EQ(w->IBAdressenTable->state(), db::DataSetState::Insert);
    EXPECT_EQ(w->IBCOCOTable->state(), db::DataSetState::Insert);

    // Corrected, the address and its COCO row are saved together; listing again closes nothing
    // it should not.
    w->IBCOCOTable->setValue(QStringLiteral("FIRMA"), QStringLiteral("Lodz Hosting sp. z o.o."));
    save();
    // Reopens the list with the address and its COCO row saved, which must leave the COCO table
    // out of editing.
    w->acStartSearch->trigger();
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT FIRMA FROM ADRESSEN WHERE ADRESSNR = :A"),
                                {{QStringLiteral("A"), nr}})
                  .toString(),
              QStringLiteral("Lodz Hosting"));
    // ORT was still empty after the first refusal, so it took "Lodz" from the corrected address.
    // FIRMA keeps what was typed into the row.
    EXPECT_EQ(testdb::committed(
                  path, QStringLiteral("SELECT FIRMA || '|' || ORT FROM COCODATEN WHERE ADRESSNR = :A"),
                  {{QStringLiteral("A"), nr}})
                  .toString(),
              QStringLiteral("Lodz Hosting sp. z o.o.|Lodz"));
    EXPECT_FALSE(w->IBCOCOTable->isEditing());
    // Closes the window inside the test, so trouble on closing after the new listing shows up
    // here.
    w.reset();
}
