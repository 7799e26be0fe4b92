// Positions in the voucher editor's data module: defaults, articles and their pickers, article
// types, the gross calculator and the article picker's search.
#include "orders/uArtikelAuswahl.h"
#include "orders/uArtikelarten.h"
#include "orders/uBruttoRechner.h"
#include "tests/orders/AuftragFixture.h"

#include "platform/db/Field.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace auftrag_test;

namespace {

// Writes single fields of voucher positions and checks what each assignment sets off: defaults,
// article data, tier prices, stock warnings and picker windows. The head must be in edit before a
// position can be appended, so most tests begin with bearbeiten and then append. A window is
// answered by the lambda in modal.answer, which gets the open dialog and returns its result. With
// ImportSilent set, the same notices go to CurrentImporter, and neither a window nor a message box
// may appear.
struct ImportLog : IImportLog {
    QStringList lines;
    void Log(const QString& message, bool) override { lines << message; }
};

// Adds the stock that the tests share: article 42 of type HW, with tier prices and 3 pieces on
// hand, and type INS, which has a description but no article here.
struct Positionen : AuftragFixture {
    void SetUp() override {
        AuftragFixture::SetUp();
        // An article with tier prices from 5 and 10 pieces, kept in stock (3 there).
        c->runCommitted(L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, MWST, BEZEICHNUNG, GESPERRT, "
                          "MATCHCODE, STAFFELPREISE, STUECK_STUFE_2, STUECK_STUFE_3, PREIS_NETTO_VK, "
                          "PREIS_NETTO_VK_STUFE_2, PREIS_NETTO_VK_STUFE_3, MIT_BESTAND, BESTAND) VALUES "
                          "(42, 'HW', 19, 'Router', 'n', 'ROUTER', 'j', 5, 10, 100, 90, 80, 'j', 3)"));
        c->runCommitted(
            L("INSERT INTO ARTIKELARTEN (ARTIKELART, BESCHREIBUNG, UMSATZ) VALUES ('HW', 'Hardware', 0)"));
        c->runCommitted(L("INSERT INTO ARTIKELARTEN (ARTIKELART, BESCHREIBUNG, UMSATZ) VALUES ('INS', "
                          "'Installation vor Ort', 0)"));
    }
    // Stores the voucher type before auf selects the voucher, so that the edit starts under the
    // rules of that type.
    void bearbeiten(int typ = btRechnung) {
        c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = :T WHERE BELEGNR = :NR"),
                        {{L("T"), typ}, {L("NR"), kRechnung}});
        auf(kRechnung);
        ASSERT_TRUE(dm->Bearbeiten());
    }
    // The article types window answered: the type typed into its list, OK, or cancelled.
    void artenAntwort(const QString& art) {
        // The type is captured by value because the lambda runs later, when the argument of
        // artenAntwort no longer exists. An empty type, or a window of another class, is answered
        // with Cancel.
        modal.answer = [art](QDialog& d) {
            auto* w = qobject_cast<TfmArtikelarten*>(&d);
            if (!w || art.isEmpty()) return int(vcl::mrCancel);
            w->Positionieren(art);
            return int(vcl::mrOk);
        };
    }
};

TEST_F(Positionen, ANewPositionTakesTheHeadsDefaultsAndBecomesFreeText) {
    for (const int typ : {int(btRechnung), int(btGutschrift)}) {
        SCOPED_TRACE(typ);
        bearbeiten(typ);
        pos().append();
        EXPECT_EQ(pos().value(L("BELEGNR")).toInt(), kRechnung);
        EXPECT_EQ(pos().value(L("STUECK")).toDouble(), 1.0);
        EXPECT_EQ(pos().value(L("EINRICHTUNGSPOSITION")).toString(), L("n"));
        EXPECT_EQ(pos().value(L("MWST")).toDouble(), 19.0);
        // The price stays null, not 0, until an article or the clerk supplies one.
        EXPECT_TRUE(pos().value(L("PREIS")).isNull());
        // The key is there right after the append, before the position has been posted.
        EXPECT_FALSE(pos().value(L("POSITIONSID")).isNull());
        pos().setValue(L("BEZEICHNUNG"), L("Beratung"));
        pos().post();
        // The fallback type SON is filled in on posting, and a credit note is left out of it: its
        // position keeps an empty type.
        EXPECT_EQ(pos().value(L("ARTIKELART")).toString(), typ == btGutschrift ? QString() : L("SON"));
        dm->Abbrechen();
    }
}

TEST_F(Positionen, NothingChangesWhileTheHeadIsNotEdited) {
    // The voucher is selected but not in edit, so the append is aborted and no row may be left in
    // the dataset.
    EXPECT_THROW(pos().append(), db::Abort);
    EXPECT_EQ(pos().recordCount(), 0);
}

TEST_F(Positionen, AnArticleFillsThePositionAndANewQuantityRepricesAndWarns) {
    bearbeiten();
    pos().append();
    pos().setValue(L("ARTIKELNUMMER"), 42);
    EXPECT_EQ(pos().value(L("BEZEICHNUNG")).toString(), L("Router"));
    EXPECT_EQ(geld(pos().value(L("PREIS"))), L("100,00"));
    dialogs.clear();
    // 5 pieces reach the second tier, so the price drops from 100 to 90 and the line comes to 5 x
    // 90 = 450 net. As only 3 are in stock, the warning appears as well.
    pos().setValue(L("STUECK"), 5);
    EXPECT_EQ(geld(pos().value(L("PREIS"))), L("90,00"));
    EXPECT_EQ(geld(pos().value(L("GESAMTPREIS"))), L("450,00"));
    EXPECT_TRUE(dialogs.saw(L("Die angegebene Stückzahl überschreitet den Artikelbestand im Lager!")));
}

TEST_F(Positionen, AnUnknownArticleOpensThePickerOrInAnImportGoesIntoTheLog) {
    bearbeiten();
    pos().append();
    modal.answer = [](QDialog& d) {
        auto* w = qobject_cast<TfmArtikelAuswahl*>(&d);
        if (!w) return int(vcl::mrCancel);
        EXPECT_EQ(w->edSearchArtikelNummer->text(), L("999"));
        // The picker opens with the unknown number as its search. It has to be cleared, because
        // the fields are combined with AND and 999 would still exclude the router.
        w->edSearchArtikelNummer->clear();
        w->edSearchBezeichnung->setText(L("rout"));
        return int(vcl::mrOk);
    };
    pos().setValue(L("ARTIKELNUMMER"), 999);
    EXPECT_EQ(modal.shown, QStringList{L("fmArtikelAuswahl")});
    // The picked article replaces the number that was typed, and its data fill the position as if
    // 42 had been entered.
    EXPECT_EQ(pos().value(L("ARTIKELNUMMER")).toInt(), 42);
    EXPECT_EQ(pos().value(L("BEZEICHNUNG")).toString(), L("Router"));

    ImportLog log;
    // Both are needed: the first keeps the windows away, the second receives the text that would
    // otherwise be lost.
    ImportSilent = true;
    CurrentImporter = &log;
    modal.shown.clear();
    pos().append();
    pos().setValue(L("ARTIKELNUMMER"), 999);
    EXPECT_TRUE(modal.shown.isEmpty());
    EXPECT_EQ(
        log.lines,
        QStringList{L("Artikel mit der Nummer 999 existiert nicht mehr. Beleg muss überprüft werden!!!")});
}

TEST_F(Positionen, AnArticleTypeIsTakenByTheVouchersKind) {
    struct Fall {
        int typ;
        const char* art;
        QStringList fenster;     // windows that opened
        const char* bezeichnung; // the text afterwards
    };
    for (const Fall& f : QList<Fall>{
             {btAngebot, "SRV", {}, ""},                            // a quotation only writes the type
             {btRechnung, "INS", {}, "Installation vor Ort"},       // no articles: the type's text
             {btRechnung, "HW", {L("fmArtikelAuswahl")}, "Router"}, // articles: the picker
             {btRechnung, "SRV", {}, ""},                           // contract objects: the type for now
         }) {
        SCOPED_TRACE(f.art);
        bearbeiten(f.typ);
        pos().append();
        modal.shown.clear();
        // Only the article picker is confirmed. Any other window would get 0, and its name would
        // show up in the list compared below.
        modal.answer = [](QDialog& d) { return qobject_cast<TfmArtikelAuswahl*>(&d) ? int(vcl::mrOk) : 0; };
        pos().setValue(L("ARTIKELART"), L(f.art));
        EXPECT_EQ(pos().value(L("ARTIKELART")).toString(), L(f.art));
        EXPECT_EQ(modal.shown, f.fenster);
        EXPECT_EQ(pos().value(L("BEZEICHNUNG")).toString(), L(f.bezeichnung));
        dm->Abbrechen();
    }
}

TEST_F(Positionen, TheTypeListChoosesOrCancellingClearsTheType) {
    bearbeiten();
    pos().append();
    // Two lower-case letters are enough to find INS in the list.
    artenAntwort(L("in"));
    dm->VertragspositionEinfuegen(true);
    EXPECT_EQ(modal.shown, QStringList{L("fmArtikelarten")});
    EXPECT_EQ(pos().value(L("ARTIKELART")).toString(), L("INS"));
    EXPECT_EQ(pos().value(L("BEZEICHNUNG")).toString(), L("Installation vor Ort"));
    // Cancelling does not keep the earlier choice: the type INS set above must be null afterwards.
    artenAntwort({});
    dm->VertragspositionEinfuegen(true);
    EXPECT_TRUE(pos().value(L("ARTIKELART")).isNull());
}

TEST_F(Positionen, ThePriceFromTheGrossCalculator) {
    bearbeiten();
    pos().append();
    pos().setValue(L("PREIS"), 5);
    // Cancel runs first, as it must leave the 5,00 alone; OK then replaces it.
    for (const auto& [antwort, preis] :
         QList<std::pair<int, QString>>{{int(vcl::mrCancel), L("5,00")}, {int(vcl::mrOk), L("10,00")}}) {
        modal.answer = [antwort](QDialog& d) {
            auto* w = qobject_cast<TfmBruttoRechner*>(&d);
            if (!w) return int(vcl::mrCancel);
            // The net price follows while the window is still open: 11,90 at 19 % is 11.90 / 1.19
            // = 10.
            w->edBruttoPreis->setText(L("11,90"));
            EXPECT_EQ(w->edNettoPreis->text(), L("10"));
            return antwort;
        };
        dm->PreisAusBruttoRechner();
        EXPECT_EQ(geld(pos().value(L("PREIS"))), preis);
    }
    // 100 / 1.07 is 93.457..., rounded to cents 93.46. With a rate of 0 the gross amount comes
    // back unchanged.
    EXPECT_EQ(TfmBruttoRechner::NettoAusBrutto(100, 7), 93.46);
    EXPECT_EQ(TfmBruttoRechner::NettoAusBrutto(0.01, 0), 0.01);
}

TEST_F(Positionen, TheArticlePickersSearch) {
    struct Fall {
        TArtikelSuche suche;
        const char* bedingung;
    };
    // Number and type are matched from the start, match code and text anywhere, all in upper case.
    // The filter on locked articles stands even when every field is empty.
    for (const Fall& f : QList<Fall>{
             {{}, "Gesperrt = 'n'"},
             {{L("4"), L("hw"), {}, {}},
              "(UPPER(ARTIKELNUMMER) STARTING WITH '4') AND (UPPER(ARTIKELART) STARTING WITH 'HW') and "
              "Gesperrt = 'n'"},
             {{{}, {}, L("rou"), L("o'neil")},
              "MATCHCODE LIKE '%ROU%' and UPPER(BEZEICHNUNG) LIKE '%O''NEIL%' and Gesperrt = 'n'"},
         })
        EXPECT_EQ(TfmArtikelAuswahl::SuchBedingung(f.suche), L(f.bedingung));

    c->runCommitted(L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, BEZEICHNUNG, GESPERRT) VALUES "
                      "(43, 'HW', 'O''Neil Kabel', 'n')"));
    c->runCommitted(L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, BEZEICHNUNG, GESPERRT) VALUES "
                      "(44, 'HW', 'Router alt', 'j')"));
    std::unique_ptr<TfmArtikelAuswahl> w(
        TQuandrelForm::CreateOnDatabase<TfmArtikelAuswahl>(nullptr, &c->db, true));
    auto nummern = [&] {
        QList<int> nrs;
        for (w->ibqryArtikel->first(); !w->ibqryArtikel->eof(); w->ibqryArtikel->next())
            nrs << w->ibqryArtikel->value(L("ARTIKELNUMMER")).toInt();
        return nrs;
    };
    EXPECT_EQ(nummern(), (QList<int>{42, 43})); // the locked one never
    // Changing the text is enough to run the search again; no button is pressed.
    w->edSearchBezeichnung->setText(L("o'neil"));
    EXPECT_EQ(nummern(), QList<int>{43});
    // Emptied before the number is typed, because both conditions together would find nothing.
    w->edSearchBezeichnung->clear();
    w->edSearchArtikelNummer->setText(L("42"));
    EXPECT_EQ(nummern(), QList<int>{42});
}

} // namespace

namespace {

TEST_F(Positionen, TheImportDrivesTheModuleWithoutADialog) {
    // Without a VAT set for the franc, the change of currency below has something to report; this
    // gives the first of the two log lines.
    c->runCommitted(L("DELETE FROM MEHRWERTSTSAETZE WHERE WAEHRUNG = 'CHF'"));
    ImportLog log;
    ImportSilent = true;
    CurrentImporter = &log;
    // Takes the place of the type dialog, which an import could not answer.
    dm->VorgabeBelegtyp = btRechnung;
    dm->Neu();
    const int nr = kopf().value(L("BELEGNR")).toInt();
    dm->KundeUebernehmen(kKunde);
    kopf().setValue(L("BELEGWAEHRUNG"), L("CHF"));
    dm->PositionenSeiteGezeigt();
    pos().append();
    pos().setValue(L("ARTIKELNUMMER"), 999);
    // The unknown article is only logged, so the position stays open and can be completed by hand
    // with a text and a price.
    pos().setValue(L("BEZEICHNUNG"), L("Altes Modem"));
    pos().setValue(L("PREIS"), 20);
    ASSERT_TRUE(dm->Speichern());
    EXPECT_EQ(dialogs.texts(), QStringList{});
    EXPECT_TRUE(modal.shown.isEmpty());
    // The lines stand in the order of the assignments: currency first, then the article.
    EXPECT_EQ(log.lines,
              (QStringList{L("Keine passende Mehrwertsteuer vorhanden! Überprüfen Sie gegebenenfalls das "
                             "Gültigkeitsdatum!"),
                           L("Artikel mit der Nummer 999 existiert nicht mehr. Beleg muss überprüft "
                             "werden!!!")}));
    EXPECT_EQ(gespeichert("select BELEGWAEHRUNG from BELEGE where BELEGNR = :NR", nr).toString(), L("CHF"));
    // Nobody to ask about the rate: the currency's is taken.
    EXPECT_EQ(gespeichert("select BELEGWAEHRUNG_KURSZUEURO from BELEGE where BELEGNR = :NR", nr).toDouble(),
              0.94);
    EXPECT_EQ(gespeichert("select count(*) from BELEGPOSITIONEN where BELEGNR = :NR", nr).toInt(), 1);
}

} // namespace

namespace {

TEST_F(Positionen, TheTypeWindowIsAPickerUnlessSwitchedToMaintenance) {
    for (const bool pflege : {false, true}) {
        SCOPED_TRACE(pflege);
        std::unique_ptr<TfmArtikelarten> w(
            TQuandrelForm::CreateOnDatabase<TfmArtikelarten>(nullptr, &c->db, true));
        // Set before the window is shown, since the checks inside the modal call already expect
        // the matching buttons.
        w->MaintenanceMode = pflege;
        bool knoepfe = false, werkzeuge = false;
        modal.answer = [&](QDialog&) {
            // isVisibleTo asks whether the button would be seen if the window were shown, so the
            // answer does not depend on a real display.
            knoepfe = w->btnApply->isVisibleTo(w.get()) && w->btnCancel->isVisibleTo(w.get());
            werkzeuge = w->findChild<QToolButton*>() && w->findChild<QToolButton*>()->isVisibleTo(w.get());
            return int(vcl::mrCancel);
        };
        w->ShowModal();
        EXPECT_EQ(knoepfe, !pflege);
        EXPECT_EQ(werkzeuge, pflege);
        // Partial keys, ignoring case.
        EXPECT_TRUE(w->Positionieren(L("h")));
        // One letter moves the list to the first matching type, in either mode, and Artikelart
        // returns the full key and not the typed part.
        EXPECT_EQ(w->Artikelart(), L("HW"));
        EXPECT_TRUE(w->Positionieren(L("so")));
        EXPECT_EQ(w->Artikelart(), L("SON"));
    }
}

} // namespace
