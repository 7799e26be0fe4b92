/*
 * Checks the address rules and then the window built on them. The first tests call static
 * functions of TdmAdressen with plain texts and need neither window nor database. The others use
 * the fixture, which puts addresses in with address(), works the window w through its fields and
 * actions, and reads the results from the fields, the recorded dialogs or the connection c.
 * Settings are written before an insert starts, because a new record takes them over at that
 * moment. Messages are compared word for word, so changing a text means changing it here too.
 */
#include "tests/customers/AdressenFixture.h"

#include "platform/dbctrls/DBGrid.h"

#include <QGroupBox>

using namespace adressen_test;

// ---- pure rules --------------------------------------------------------------------------------

TEST(AdressenRules, MatchCodeTable) {
    struct Case {
        const char *current, *name, *ort, *expected;
    } cases[] = {
        {"", "Müller & Co.", "Köln", "MLLEKLN"},        // ü dropped from the first four only
        {"KUNDE42", "Müller & Co.", "Köln", "KUNDE42"}, // typed by the clerk: stays
        {"MLLE", "Müller & Co.", "Köln", "MLLEKLN"},    // made before the town was known
        {"mlle", "Müller & Co.", "Köln", "MLLEKLN"},    // compared ignoring case
        {"ABCD", "Müller & Co.", "Köln", "ABCD"},       // another four-letter code stays
        {"", "12 Affen", "Bonn", "AFFEBONN"},           // digits and blank among the first four
        {"", "Ab", "", "AB"},
        {"", "", "", ""},
        {"", "Ärger GmbH", "Öhringen", "RGERHRIN"}, // umlauts dropped, later letters move up
    };
    // An empty code, or one equal to the name part alone, is built anew; other codes stay. Each
    // part takes up to four plain letters: "Ärger GmbH" gives RGER and "Öhringen" gives HRIN,
    // while "12 Affen" skips the digits and the blank.
    for (const Case& k : cases)
        EXPECT_EQ(TdmAdressen::MatchCode(QString::fromUtf8(k.current), QString::fromUtf8(k.name),
                                         QString::fromUtf8(k.ort)),
                  QString::fromUtf8(k.expected))
            << k.name << " / " << k.ort;
}

TEST(AdressenRules, CardTypeMaskAndExpiryFields) {
    EXPECT_EQ(TdmAdressen::CardType(QStringLiteral("378282246310005")), QStringLiteral("Amex"));
    EXPECT_EQ(TdmAdressen::CardType(QStringLiteral("4111111111111111")), QStringLiteral("VISA"));
    EXPECT_EQ(TdmAdressen::CardType(QStringLiteral("5500000000000004")), QStringLiteral("Euro-/Mastercard"));
    EXPECT_EQ(TdmAdressen::CardType(QStringLiteral("6011")), QStringLiteral("Nicht bekannt"));
    // No number gives no type at all, which differs from a number whose type is not known.
    EXPECT_EQ(TdmAdressen::CardType(QString()), QString());
    // The last four digits stay readable and the length is kept: 16 digits become 12 stars and
    // 1234. A text shorter than that, such as "123", has nothing to hide and comes back as it is.
    EXPECT_EQ(TdmAdressen::MaskCardNumber(QStringLiteral("4111111111111234")),
              QStringLiteral("************1234"));
    EXPECT_EQ(TdmAdressen::MaskCardNumber(QStringLiteral("123")), QStringLiteral("123"));

    const QString range = QStringLiteral("Wert muss im Bereich 1..12 liegen!");
    const QString twoDigits =
        QStringLiteral("Die Angabe für \"Kreditkarte gültig bis\" darf nur 2 stellig sein!");
    // The clear flag tells the caller to empty the field. It goes with an entry that is too long,
    // not with one out of range or not a number. "0" passes although "00" is refused.
    struct Case {
        const char* text;
        QString error;
        bool clear;
    } months[] = {{"13", range, false}, {"0", {}, false},
                  {"00", range, false}, {"01", {}, false},
                  {"12", {}, false},    {"123", twoDigits, true},
                  {"", {}, false},      {"ab", QStringLiteral("'ab' ist kein gültiger Integerwert"), false}};
    for (const Case& k : months) {
        // Starts as the opposite of what is expected, so the function has to write the flag in
        // both cases to pass.
        bool clear = !k.clear;
        EXPECT_EQ(TdmAdressen::CardMonthError(QLatin1String(k.text), &clear), k.error) << k.text;
        EXPECT_EQ(clear, k.clear) << k.text;
    }
    bool clear = false;
    EXPECT_EQ(TdmAdressen::CardYearError(QStringLiteral("250"), &clear), twoDigits);
    EXPECT_TRUE(clear);
    // The flag can be left out by a caller that wants just the message.
    EXPECT_EQ(TdmAdressen::CardYearError(QStringLiteral("27")), QString());
    EXPECT_EQ(TdmAdressen::CardYearError(QStringLiteral("x")),
              QStringLiteral("'x' ist kein gültiger Integerwert"));
}

// ---- the window --------------------------------------------------------------------------------

TEST_F(AdressenFixture, OpensClosedAndCountsAddresses) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adressverwaltung"));
    // Opening the window loads no addresses. Counting works without the data, as CountAddresses()
    // shows below.
    EXPECT_FALSE(w->DataOpened());
    EXPECT_FALSE(w->ibqryIndey->active());
    const int before = c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt();
    address(900001, QStringLiteral("Zählfirma"), QStringLiteral("Z"), 900001);
    // The count is returned and written to the label in one call, so both are checked against the
    // one address added.
    EXPECT_EQ(w->CountAddresses(), before + 1);
    EXPECT_EQ(w->lbAnzahl->text(), QStringLiteral("Adressen: %1").arg(before + 1));
    EXPECT_EQ(w->pcAdressen->tabText(0), QStringLiteral("Allgemein"));
}

TEST_F(AdressenFixture, SearchUsesParametersAndFindsQuotedNames) {
    // The name, the contact and the later search text contain a quote, which would end a text
    // literal if it were put into the SQL directly.
    address(900011, QStringLiteral("O'Brien & Söhne"), QStringLiteral("Patrick O'Brien"), 900011,
            QStringLiteral(", MATCHCODE, ORT, EMAIL"), QStringLiteral(", 'OBRI', 'Köln', 'pat@obrien.ie'"));
    address(900012, QStringLiteral("Obst Meier"), QStringLiteral("Meier"), 900012,
            QStringLiteral(", MATCHCODE, ORT"), QStringLiteral(", 'OBST', 'Bonn'"));
    c->runCommitted(
        QStringLiteral("INSERT INTO RIPEDATEN (RIPE_HANDLE, ADRESSNR) VALUES ('PO123-RIPE', 900011)"));

    w->edSuchFirma->setText(QStringLiteral("o'brien"));
    QMap<QString, QVariant> params;
    // Returns the condition with placeholders and puts the values into params, so the typed text
    // never becomes part of the SQL.
    const QString cond = w->SearchCondition(params);
    EXPECT_FALSE(cond.contains(QLatin1Char('\''))) << cond.toStdString();
    EXPECT_EQ(cond, QStringLiteral("(UPPER(FIRMA) CONTAINING :P1)"));
    EXPECT_EQ(params.value(QStringLiteral("P1")).toString(), QStringLiteral("O'BRIEN"));
    w->acStartSearch->trigger();
    EXPECT_TRUE(w->DataOpened());
    EXPECT_EQ(listed(), QStringList{QStringLiteral("O'Brien & Söhne")});

    // Prefix and contains joined; upper-cased values unless the case box is ticked.
    w->edSuchFirma->clear();
    w->edSuchOrt->setText(QStringLiteral("köln"));
    w->edSuchName->setText(QStringLiteral("'"));
    // Emptied before each call so that the values looked up belong to the condition just built.
    // The numbering starts at :P1 again.
    params.clear();
    EXPECT_EQ(w->SearchCondition(params),
              QStringLiteral("(UPPER(ORT) STARTING WITH :P1) and (UPPER(NAME) CONTAINING :P2)"));
    EXPECT_EQ(params.value(QStringLiteral("P1")).toString(), QStringLiteral("KÖLN"));
    // Calls the timer's handler directly, so the test does not have to wait for the delay after
    // typing.
    w->SearchTimerTimer();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("O'Brien & Söhne")});

    // The box affects the town, but the name is still compared in upper case. "köln" is now taken
    // as typed and is no prefix of "Köln", so the list is empty.
    w->cbGrossKlein->setChecked(true);
    params.clear();
    EXPECT_EQ(w->SearchCondition(params),
              QStringLiteral("(ORT STARTING WITH :P1) and (UPPER(NAME) CONTAINING :P2)"));
    EXPECT_EQ(params.value(QStringLiteral("P1")).toString(), QStringLiteral("köln"));
    w->SearchTimerTimer();
    EXPECT_TRUE(listed().isEmpty());
    w->cbGrossKlein->setChecked(false);

    // Registry handles and e-mail; a quote alone finds nothing and breaks nothing.
    w->edSuchOrt->clear();
    w->edSuchName->clear();
    // The handle sits in RIPEDATEN and not in the address. "po1" finds PO123-RIPE, so this search
    // ignores case too.
    w->edSuchRIPE->setText(QStringLiteral("po1"));
    w->SearchTimerTimer();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("O'Brien & Söhne")});
    w->edSuchRIPE->clear();
    // The whole entry is looked for as an e-mail text, quote included. Neither address contains
    // it.
    w->edSuchEmail->setText(QStringLiteral("' or 1=1 --"));
    w->SearchTimerTimer();
    EXPECT_TRUE(listed().isEmpty());
    w->edSuchEmail->clear();
    // Common start of OBRI and OBST, so both addresses are found.
    w->edSuchMatchcode->setText(QStringLiteral("OB"));
    w->SearchTimerTimer();
    EXPECT_EQ(listed().size(), 2);
    w->edSuchMatchcode->clear();

    // Customer numbers by their leading digits, as number ranges the index serves.
    const struct {
        const char* typed;
        int found;
    } numbers[] = {{"90001", 2}, {"900011", 1}, {"9000111", 0}, {"0900011", 0}, {"9x", 0}};
    // "90001" stands for all numbers that begin with it, here 900011 and 900012. A leading zero
    // finds nothing even though the value would be 900011, and a letter makes the entry match
    // nothing instead of being skipped.
    for (const auto& n : numbers) {
        w->edSuchKundenNr->setText(QLatin1String(n.typed));
        w->SearchTimerTimer();
        EXPECT_EQ(listed().size(), n.found) << n.typed;
    }
}

TEST_F(AdressenFixture, NewRecordTakesDefaultsAndSettings) {
    // Written and committed before the insert. The values differ from plain defaults, so a field
    // that was not filled from the settings is noticed.
    c->runCommitted(QStringLiteral(
        "UPDATE DEFAULTSETTINGS SET DEFAULTKREDITLIMIT = 750, DEFAULTNAMESERVER1 = 'ns1.example.de', "
        "DEFAULTCOHOSERVER2 = 'coho2.example.de', REPORT_RECHNUNG = 'rechnung.frf', "
        "KOPIEZAHL_RECHNUNG = 3, REPORT_GUTSCHRIFT_MAIL = 'gs_mail.frf', DEFAULTBELEGPERMAIL = 'j', "
        "ABRECHNUNGSTAG = 15"));
    // An UPDATE on an empty table succeeds without changing a row. This stops the test early if
    // there are no settings to take over.
    ASSERT_GE(c->scalar(QStringLiteral("SELECT COUNT(*) FROM DEFAULTSETTINGS")).toInt(), 1);
    auto* insert = w->findChild<TQdrDatasetInsert*>();
    ASSERT_TRUE(insert);
    insert->trigger();
    db::Table* t = w->IBAdressenTable;
    ASSERT_EQ(t->state(), db::DataSetState::Insert);
    EXPECT_TRUE(listed().isEmpty()); // the index list waits on "Adressnr = -1"
    // Inside the loop c is the column name and hides the connection of the same name, which is
    // used again further down.
    for (const char* c :
         {"KUNDE", "LIEFERANT", "RESELLER", "PARTNERNR_AKTIV", "LIEFERSPERRE", "RESELLERPREISE", "OHNEMWST",
          "NICHT_INTERVALLABRECHNEN", "PORTO_NICHTBERECHNEN", "POSTANSCHRIFT_FALSCH"})
        EXPECT_EQ(f(c)->asString(), QStringLiteral("n")) << c;
    EXPECT_EQ(f("MAHNEN")->asString(), QStringLiteral("j"));
    EXPECT_EQ(f("HAT_RABATTE")->asString(), QStringLiteral("j"));
    EXPECT_EQ(f("LANDESKENNZAHL")->asString(), QStringLiteral("D"));
    EXPECT_EQ(f("ANREDE")->asString(), QStringLiteral("Firma"));
    EXPECT_EQ(f("ERSTKONTAKT")->asDate(), QDate::currentDate());
    EXPECT_EQ(f("FREIERSUPPORTBIS")->asDate(), QDate::currentDate());
    // The column holds month and year in one text, and the two entry fields are filled from its
    // halves.
    EXPECT_EQ(f("KREDITKARTENGUELTIGBIS")->asString(), QStringLiteral("01-00"));
    EXPECT_EQ(w->edKKMonat->text(), QStringLiteral("01"));
    EXPECT_EQ(w->edKKJahr->text(), QStringLiteral("00"));
    EXPECT_DOUBLE_EQ(f("KREDITLIMIT")->asFloat(), 750);
    EXPECT_EQ(f("NAMESERVER1")->asString(), QStringLiteral("ns1.example.de"));
    EXPECT_EQ(f("COHO2")->asString(), QStringLiteral("coho2.example.de"));
    EXPECT_EQ(f("REPORT_RECHNUNG")->asString(), QStringLiteral("rechnung.frf"));
    EXPECT_EQ(f("KOPIEZAHL_RECHNUNG")->asInteger(), 3);
    EXPECT_EQ(f("REPORT_GUTSCHRIFT_MAIL")->asString(), QStringLiteral("gs_mail.frf"));
    // The setting behind this one has another name: DEFAULTBELEGPERMAIL decides on invoices by
    // mail.
    EXPECT_EQ(f("RECHNUNGPERMAIL")->asString(), QStringLiteral("j"));
    EXPECT_EQ(f("ABRECHNUNGSTAG")->asInteger(), 15);
    const int current = int(c->generator("G_ADRESSNR"));
    // The address number is drawn when the insert starts. The generator therefore already stands
    // at the number shown in the unsaved record.
    EXPECT_EQ(f("ADRESSNR")->asInteger(), current);
    EXPECT_TRUE(w->edKKMonat->isEnabled());
}

TEST_F(AdressenFixture, BeforePostChecksAndDerivations) {
    // With this setting the postal code is put in front of the drawn customer number, which the
    // last comparison relies on.
    c->runCommitted(QStringLiteral("UPDATE DEFAULTSETTINGS SET KUNDENNRMITPLZ = 'j'"));
    const int before = c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt();
    w->findChild<TQdrDatasetInsert*>()->trigger();
    f("FIRMA")->setValue(QStringLiteral("Müller & Co."));
    f("NAME")->setValue(QStringLiteral("Hans Müller"));
    f("ORT")->setValue(QStringLiteral("Köln"));
    f("PLZ")->setValue(QStringLiteral("10115"));
    f("EMAIL")->setValue(QStringLiteral("hans@mueller.de"));
    // The four values below follow from the fields just typed, before any post.
    EXPECT_EQ(f("MATCHCODE")->asString(), QStringLiteral("MLLEKLN"));
    EXPECT_EQ(f("BELEG_EMAILADRESSE")->asString(), QStringLiteral("hans@mueller.de"));
    EXPECT_EQ(f("BANKDATEN_INHABER")->asString(), QStringLiteral("Hans Müller"));
    EXPECT_EQ(f("KREDITKARTENINHABER")->asString(), QStringLiteral("Hans Müller"));

    // None of the three kinds: refused, nothing written.
    w->acPost->trigger();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Es muss mindestens eins der Felder Kunden-Nr., Lieferanten-Nr. oder "
                             "Reseller-Nr. angeklickt sein"));
    // A refusal keeps the record in Insert, so the same record is corrected step by step until it
    // can be saved.
    EXPECT_EQ(w->IBAdressenTable->state(), db::DataSetState::Insert);

    // Dunned without a dunning type: refused in the before-post step.
    f("RESELLER")->setValue(QStringLiteral("j"));
    EXPECT_EQ(f("KUNDE")->asString(), QStringLiteral("j")); // a reseller is a customer
    // Reseller prices and discounts exclude each other: setting one switches off the other, which
    // was 'j' by default.
    f("RESELLERPREISE")->setValue(QStringLiteral("j"));
    EXPECT_EQ(f("HAT_RABATTE")->asString(), QStringLiteral("n"));
    w->acPost->trigger();
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Bei Kunden die gemahnt werden sollen, müssen Sie eine Mahnart hinterlegen!"));
    EXPECT_EQ(w->IBAdressenTable->state(), db::DataSetState::Insert);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt(), before);

    // Turning dunning off is the second way past the check. It removes the need for a dunning
    // type.
    f("MAHNEN")->setValue(QStringLiteral("n"));
    // The clerk picks from the two lists: their columns hold the index at once.
    for (auto [combo, index] : {std::pair{w->cbZahlungsintervall, 2}, std::pair{w->cbStatus, 1}}) {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 2);
    w->edKKMonat->setText(QStringLiteral("07"));
    w->edKKJahr->setText(QStringLiteral("29"));
    const int nr = f("ADRESSNR")->asInteger();
    // Read after the two refused attempts and just before the successful one, which must draw
    // exactly one customer number.
    const int gen = int(c->generator("G_KUNDENNR"));
    w->acPost->trigger();
    ASSERT_EQ(w->IBAdressenTable->state(), db::DataSetState::Browse)
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // All columns are joined into one text. In SQL a single NULL makes the joined text NULL, so a
    // column left unfilled fails the comparison too.
    const QVariant row = c->scalar(
        QStringLiteral(
            "SELECT MATCHCODE || '|' || ZAHLUNGSINTERVALL || '|' || STATUS || '|' || KREDITKARTENGUELTIGBIS "
            "|| '|' || FREIDOMAINS_VHOST || FREIDOMAINS_SERVER || FREIDOMAINS_GENUTZT || '|' || KUNDENNR "
            "FROM ADRESSEN WHERE ADRESSNR = :NR"),
        {{QStringLiteral("NR"), nr}});
    // The numbers are joined as text and not added: with the generator at 41, the customer number
    // would be 1011542. The three zeros are the free domain counters, which were not typed by
    // anyone.
    EXPECT_EQ(row.toString(), QStringLiteral("MLLEKLN|2|1|07-29|000|10115%1").arg(gen + 1));
    // The index list shows the posted address.
    EXPECT_EQ(w->ibqryIndey->value(QStringLiteral("ADRESSNR")).toInt(), nr);
    // The list was empty during the insert and now holds the new address alone.
    EXPECT_EQ(w->ibqryIndey->recordCount(), 1);
}

TEST_F(AdressenFixture, UniqueViolationIsTheMatchCodeMessage) {
    // Lets the database itself refuse the second record. The test then checks that its error is
    // turned into a message the clerk can understand.
    c->runCommitted(QStringLiteral("CREATE UNIQUE INDEX IDX_TEST_MATCHCODE ON ADRESSEN (MATCHCODE)"));
    address(900021, QStringLiteral("Doppelt"), QStringLiteral("D"), 900021, QStringLiteral(", MATCHCODE"),
            QStringLiteral(", 'DOPPKLN'"));
    w->findChild<TQdrDatasetInsert*>()->trigger();
    // Entered before the company. A code that is already set and is not just the name part is
    // kept, so deriving from "Doppelt" does not replace it.
    f("MATCHCODE")->setValue(QStringLiteral("DOPPKLN"));
    f("FIRMA")->setValue(QStringLiteral("Doppelt"));
    f("KUNDE")->setValue(QStringLiteral("j"));
    f("MAHNEN")->setValue(QStringLiteral("n"));
    w->acPost->trigger();
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Der Matchcode muß eindeutig sein")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // The refused record stays open, so the clerk can change the code and save again.
    EXPECT_TRUE(w->IBAdressenTable->isEditing());
}

TEST_F(AdressenFixture, SelectAddressSearchesTheCustomerAndTakesItOver) {
    address(900031, QStringLiteral("Viertausend"), QStringLiteral("V"), 4711);
    address(900032, QStringLiteral("Vierzigtausend"), QStringLiteral("W"), 47115);
    address(900033, QStringLiteral("Andere"), QStringLiteral("A"), 5000);
    QStringList seen;
    // SelectAddress() shows the window modally and returns after it closes. What is visible in
    // selection mode therefore has to be checked from inside this handler.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* aw = qobject_cast<TfmAdressen*>(&d);
        seen = listed();
        EXPECT_TRUE(aw->acApplySelect->isVisible());
        EXPECT_TRUE(aw->mnAdresse->actions().contains(aw->acApplySelect));
        EXPECT_TRUE(aw->mnAdresse->actions().contains(aw->acCancelSelect));
        EXPECT_FALSE(aw->btnApplySelect->isHidden());
        EXPECT_EQ(aw->btnApplySelect->text(), QStringLiteral("Daten übernehmen (Alt+Eingabe)"));
        EXPECT_EQ(aw->btnCancelSelect->text(), QStringLiteral("Abbrechen"));
        EXPECT_TRUE(aw->sepAfterKontoauszug->isHidden());
        // The search for 4711 lists two customers, so the wanted one is made current before it is
        // taken over.
        aw->ibqryIndey->locate(QStringLiteral("ADRESSNR"), 900031);
        aw->acApplySelect->trigger();
        // The action has set the dialog's result, which is passed on as if the dialog had been
        // closed by the clerk.
        return aw->result();
    });
    EXPECT_TRUE(w->SelectAddress(4711));
    vcl::SetModalHandler(prev);
    // Sorted first, so the comparison does not depend on the order of the list.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Viertausend"), QStringLiteral("Vierzigtausend")}));
    EXPECT_EQ(w->edSuchKundenNr->text(), QStringLiteral("4711"));
    // The caller reads the chosen customer from the data source after the call, so the window has
    // to stay on that row.
    EXPECT_EQ(w->AdressenDataSource->dataSet()->value(QStringLiteral("KUNDENNR")).toInt(), 4711);
}

TEST_F(AdressenFixture, SelectAddressWithZeroDoesNotSearchAndCancelIsFalse) {
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* aw = qobject_cast<TfmAdressen*>(&d);
        // Zero means no customer is given. The list stays closed and the search field empty, where
        // a search for "0" would have left a trace in both.
        EXPECT_FALSE(aw->ibqryIndey->active());
        aw->acCancelSelect->trigger();
        return aw->result();
    });
    EXPECT_FALSE(w->SelectAddress(0));
    vcl::SetModalHandler(prev);
    EXPECT_TRUE(w->edSuchKundenNr->text().isEmpty());
}

TEST_F(AdressenFixture, DeleteIsRefusedWhileTheCustomerIsReferenced) {
    // Four addresses with a different reason each: turnover, an open item, a server and just a
    // RIPE handle. The last one is no obstacle to deleting.
    address(900041, QStringLiteral("Umsatz GmbH"), QStringLiteral("U"), 900041);
    c->runCommitted(QStringLiteral("UPDATE ADRESSEN SET GESAMTUMSATZ = 120 WHERE ADRESSNR = 900041"));
    address(900042, QStringLiteral("Offen GmbH"), QStringLiteral("O"), 900042);
    c->runCommitted(QStringLiteral("INSERT INTO OFFENEPOSTEN (OPNR, KUNDENNR) VALUES (990042, 900042)"));
    address(900043, QStringLiteral("Server GmbH"), QStringLiteral("S"), 900043);
    c->runCommitted(QStringLiteral("INSERT INTO SERVER (SERVERID, KUNDE) VALUES (990043, 900043)"));
    address(900044, QStringLiteral("Frei GmbH"), QStringLiteral("F"), 900044);
    c->runCommitted(
        QStringLiteral("INSERT INTO RIPEDATEN (RIPE_HANDLE, ADRESSNR) VALUES ('FG1-RIPE', 900044)"));

    struct Case {
        int nr;
        QString message;
    } cases[] = {
        {900041,
         QStringLiteral("Kunde ist bereits bebucht(Gesamtumsatz > 0) und kann nicht mehr gelöscht werden!")},
        {900042, QStringLiteral("Die Adresse kann nicht gelöscht werden: Für die Kunden-Nr. 900042 gibt es "
                                "noch offene Posten.")},
        {900043,
         QStringLiteral(
             "Die Adresse kann nicht gelöscht werden: Für die Kunden-Nr. 900043 gibt es noch Server.")},
    };
    // One refusal per address, each reached through the search as a clerk would. The dialogs are
    // cleared before the delete, so the exact comparison also shows that no question was asked
    // before the refusal.
    for (const Case& k : cases) {
        w->edSuchKundenNr->setText(QString::number(k.nr));
        w->acStartSearch->trigger();
        ASSERT_EQ(w->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(), k.nr);
        dialogs.clear();
        w->acDelete->trigger();
        EXPECT_EQ(dialogs.texts(), QStringList{k.message}) << k.nr;
        EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN WHERE ADRESSNR = :N"),
                            {{QStringLiteral("N"), k.nr}})
                      .toInt(),
                  1);
    }
    // Nothing names it: deleted after the question.
    w->edSuchKundenNr->setText(QStringLiteral("900044"));
    w->acStartSearch->trigger();
    ASSERT_EQ(w->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(), 900044);
    // Asked on the module directly: an empty text means that nothing stands against deleting.
    EXPECT_TRUE(w->dm->DeleteRefusal().isEmpty());
    w->acDelete->trigger();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN WHERE ADRESSNR = 900044")).toInt(), 0);
}

TEST_F(AdressenFixture, CardNumberMaskedExceptWhileEditing) {
    address(900051, QStringLiteral("Karte AG"), QStringLiteral("K"), 900051,
            QStringLiteral(", KREDITKARTENNR, KREDITKARTENGUELTIGBIS"),
            QStringLiteral(", '4111111111111234', '03-27'"));
    w->edSuchKundenNr->setText(QStringLiteral("900051"));
    w->acStartSearch->trigger();
    ASSERT_EQ(w->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(), 900051);
    EXPECT_EQ(f("KREDITKARTENNR")->displayText(), QStringLiteral("************1234"));
    EXPECT_EQ(w->edKreditkartenNr->text(), QStringLiteral("************1234"));
    // The type is worked out from the full number, even though the field shows just its last four
    // digits.
    EXPECT_EQ(w->lbKreditkartenTyp->text(), QStringLiteral("VISA"));
    EXPECT_EQ(w->edKKMonat->text(), QStringLiteral("03"));
    EXPECT_EQ(w->edKKJahr->text(), QStringLiteral("27"));
    EXPECT_FALSE(w->edKKMonat->isEnabled());
    // Starting an edit shows the full number, so that a masked text is never what the clerk edits
    // and saves.
    w->IBAdressenTable->edit();
    EXPECT_EQ(f("KREDITKARTENNR")->displayText(), QStringLiteral("4111111111111234"));
    EXPECT_EQ(w->edKreditkartenNr->text(), QStringLiteral("4111111111111234"));
    EXPECT_TRUE(w->edKKMonat->isEnabled());
    // Bank code and account number take digits only.
    w->edBLZ->setFocus();
    // The letters, the blank, the dash and the dot are dropped while typing, which leaves 3, 7, 0,
    // 5, 0 and 1.
    QTest::keyClicks(w->edBLZ, QStringLiteral("37a 0-5x0.1"));
    EXPECT_EQ(w->edBLZ->text(), QStringLiteral("370501"));
    // Twelve digits are typed and the last one is not accepted, as the field holds eleven.
    QTest::keyClicks(w->edKontoNr, QStringLiteral("123456789012"));
    EXPECT_EQ(w->edKontoNr->text(), QStringLiteral("12345678901"));
    w->IBAdressenTable->cancel();
    // Cancelling returns to browsing and hides the number again without reading the address anew.
    EXPECT_EQ(w->edKreditkartenNr->text(), QStringLiteral("************1234"));
}

// What the clerk sees on opening the window, before any search.
TEST_F(AdressenFixture, ShownWindowCountsAndF5ShowsTheFirstAddress) {
    // Added before show(), because the count in the label is made when the window appears.
    address(900061, QStringLiteral("Aaaa Erste GmbH"), QStringLiteral("E"), 900061);
    const int count = c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt();
    w->show();
    EXPECT_EQ(w->lbAnzahl->text(), QStringLiteral("Adressen: %1").arg(count));
    EXPECT_FALSE(w->DataOpened());

    // F5 hides the search panel and shows every address, the first one in the fields.
    w->acSearch->trigger();
    EXPECT_TRUE(w->gbSuchen->isHidden());
    ASSERT_TRUE(w->IBAdressenTable->active());
    // The list and the address are two datasets. Opening the list has to bring the address behind
    // its first row into the fields.
    EXPECT_EQ(w->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(),
              w->ibqryIndey->value(QStringLiteral("ADRESSNR")).toInt());
    EXPECT_EQ(listed().size(), count);
    EXPECT_TRUE(w->findChild<TQdrDataSetEdit*>()->isEnabled());
    EXPECT_TRUE(w->acDelete->isEnabled());
    // The names fill the list's width.
    QCoreApplication::processEvents();
    // Sizes settle while events are processed, so the width is compared after that.
    EXPECT_EQ(w->dbctrlsDatenListe->columnWidth(0), w->dbctrlsDatenListe->viewport()->width());

    // Nothing but F3 starts an edit: typing into a field in browse mode changes nothing.
    dbctrls::DBEdit* firma = nullptr;
    // Picked by field and data source together, because the COCO page has a FIRMA field too.
    for (dbctrls::DBEdit* e : w->findChildren<dbctrls::DBEdit*>())
        if (e->dataField() == QLatin1String("FIRMA") && e->dataSource() == w->AdressenDataSource) firma = e;
    ASSERT_NE(firma, nullptr);
    firma->setFocus();
    QTest::keyClicks(firma, QStringLiteral("xyz"));
    EXPECT_EQ(w->IBAdressenTable->state(), db::DataSetState::Browse);
    // Neither the address's nor its handles' fields take keys.
    for (dbctrls::DBEdit* e : w->findChildren<dbctrls::DBEdit*>()) {
        // The table's state alone does not show whether a field takes keys, so the fields of both
        // sources are checked for being read-only.
        if (e->dataSource() == w->dsCOCO || e->dataSource() == w->AdressenDataSource) {
            EXPECT_TRUE(e->isReadOnly()) << e->dataField().toStdString();
        }
    }
}

TEST_F(AdressenFixture, NewPutsTheFocusIntoTheFirstFieldOfTheFirstPage) {
    w->show();
    // The window is put on another page, with the focus in a search field, so that the result
    // cannot come from the starting position.
    w->pcAdressen->setCurrentIndex(2);
    w->edSuchFirma->setFocus();
    w->findChild<TQdrDatasetInsert*>()->trigger();
    ASSERT_EQ(w->IBAdressenTable->state(), db::DataSetState::Insert);
    EXPECT_EQ(w->pcAdressen->currentIndex(), 0);
    // The cast gives null for a widget of another kind, which the assertion catches before the
    // field name is read.
    auto* anrede = qobject_cast<dbctrls::DBComboBox*>(w->focusWidget());
    ASSERT_NE(anrede, nullptr);
    EXPECT_EQ(anrede->dataField(), QStringLiteral("ANREDE"));
}
