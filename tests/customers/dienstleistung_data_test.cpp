// The service module alone, as the invoice run and imports use it: the trigger key, the prices
// from the catalogue and the customer, the list line, the defaults and the search.
#include "customers/uDienstleistungenVerwaltenData.h"
#include "tests/customers/VertragFixture.h"

#include <QApplication>

using namespace vertrag_test;

namespace {
// Gives each test a service module without a window. As open() loads the list, the tests insert
// their services, and the change log rows they need, before calling it.
struct ServiceModule : VertragFixture {
    std::unique_ptr<TdmDienstleistungVerwalten> dm;
    void open() {
        dm = std::make_unique<TdmDienstleistungVerwalten>();
        dm->SetDatabase(&c->db);
        dm->OpenData();
    }
    void TearDown() override { dm.reset(); }
    db::Table& t() { return *dm->IBDienstleistungenTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
    // Joins the four sale prices as displayed, in the order flat, per hour, per day, per month.
    // "99,00/0,00/0,00/0,00" is thus a flat price of 99 and nothing else, and one comparison also
    // catches a price that landed in the wrong column.
    QString prices() {
        QStringList out;
        for (const char* p :
             {"PAUSCHALPREIS", "PREIS_VK_PRO_STUNDE", "PREIS_VK_PRO_TAG", "PREIS_VK_MONATLICH"})
            out << f(p)->displayText();
        return out.join(QLatin1Char('/'));
    }
    // Uses the same order as prices(), so the two strings can be compared place by place.
    QString purchasePrices() {
        QStringList out;
        for (const char* p :
             {"PAUSCHALPREIS_EK", "PREIS_EK_PRO_STUNDE", "PREIS_EK_PRO_TAG", "PREIS_EK_MONATLICH"})
            out << f(p)->displayText();
        return out.join(QLatin1Char('/'));
    }
    // Walks through the whole list and leaves the cursor at its end without restoring it. A test
    // that needs a certain row has to locate it again afterwards. The keys are sorted so that the
    // list's own order plays no part in the comparison.
    QList<int> listed() {
        QList<int> ids;
        db::DataSet* q = dm->ibqryIndex;
        for (q->first(); !q->eof(); q->next())
            ids << q->value(QStringLiteral("ID")).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};
} // namespace

TEST_F(ServiceModule, AResellersServiceFromTheCatalogueIsStoredWithItsTriggerKeyAndCommitted) {
    // Counted before the module is opened, so that a widget created and kept by opening, editing
    // or posting would show in the second count.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    open();
    t().append();
    t().setValue(QStringLiteral("DIENSTLEISTUNG"), 803);
    // The customer comes after the catalogue entry on purpose. The entry has already set its
    // normal prices and interval, and the customer then has to replace them with the reseller
    // prices and his own interval.
    dm->TakeCustomer(1001);
    t().setValue(QStringLiteral("ANZAHL_GEBRAUCHTER_STUNDEN"), 2.5);
    t().post();
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgetsBefore);
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();

    // The key can be read only after the post, because the trigger assigns it at the insert. The
    // module has to fetch it back to find its own new row in the list.
    const int id = f("ID")->asInteger();
    EXPECT_EQ(id, int(c->generator("G_DIENSTLEISTUNGSDATEN_ID")));
    EXPECT_EQ(dm->CurrentKey(), id);
    EXPECT_EQ(dm->ibqryIndex->value(QStringLiteral("ID")).toInt(), id) << "listed and current";
    // Another workstation sees it without any commit of ours.
    EXPECT_EQ(stored(QStringLiteral(
                         "SELECT KUNDE || '/' || BUCHUNGSINTERVALL || '/' || CAST(PREIS_VK_PRO_STUNDE "
                         "AS NUMERIC(15,2)) || '/' || CAST(PREIS_VK_PRO_TAG AS NUMERIC(15,2)) || '/' || "
                         "CAST(PREIS_EK_PRO_STUNDE AS NUMERIC(15,2)) || '/' || ANZAHL_GEBRAUCHTER_STUNDEN "
                         "FROM DIENSTLEISTUNGSDATEN WHERE ID = :ID"),
                     {{QStringLiteral("ID"), id}})
                  .toString(),
              QStringLiteral("1001/2/60.00/450.00/30.00/2.500"))
        << "reseller prices, the customer's quarterly interval over the catalogue's";
}

TEST_F(ServiceModule, TheListLineNamesWhatIsMissingAsUndefiniert) {
    const struct {
        const char *datum, *kunde, *katalog, *line;
    } cases[] = {
        {"03.05.2024", "Krause Webdesign", "Support Stunde", "03.05.2024, Krause Webdesign, Support Stunde"},
        {"03.05.2024", "", "Support Stunde", "03.05.2024, undefiniert, Support Stunde"},
        {"03.05.2024", "Krause Webdesign", "", "03.05.2024, Krause Webdesign, undefiniert"},
        {"03.05.2024", "", "", "03.05.2024, undefiniert, undefiniert"},
    };
    // Each missing part is replaced on its own, so the line keeps its three places and a reader
    // can tell whether the customer or the catalogue entry is absent.
    for (const auto& k : cases)
        EXPECT_EQ(TdmDienstleistungVerwalten::ListLine(QString::fromUtf8(k.datum), QString::fromUtf8(k.kunde),
                                                       QString::fromUtf8(k.katalog)),
                  QString::fromUtf8(k.line));
    // The same from the list itself: a service without customer, one with a gone catalogue entry.
    service(5001, {}, 803, "n", QDate(2024, 5, 3));
    // No catalogue entry 999 is expected to exist. The service must still be listed, so a missing
    // entry may not remove the row from the result.
    service(5002, 1002, 999, "n", QDate(2024, 5, 3));
    open();
    const QStringList lines = listTexts(*dm->ibqryIndex);
    EXPECT_TRUE(lines.contains(QStringLiteral("03.05.2024, undefiniert, Support Stunde")))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("03.05.2024, Krause Webdesign, undefiniert")));
}

TEST_F(ServiceModule, ANewServiceStartsAsAServiceBilledUntilYesterdayAndIsFoundByTodaysDate) {
    // An older service gives the list a current row with key 5001, which the new record must not
    // take over. Being three days old, it also has to drop out of the search by today's date.
    service(5001, 1002, 801, "n", QDate::currentDate().addDays(-3));
    open();
    t().append();
    EXPECT_TRUE(f("ID")->isNull()) << "the trigger draws the key, not the list's current row";
    EXPECT_EQ(f("VERTRAG")->asString(), QStringLiteral("n"));
    EXPECT_EQ(f("DATUM")->asDate(), QDate::currentDate());
    // Billed until yesterday makes today the first day that is still open for billing.
    EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), QDate::currentDate().addDays(-1));
    for (const char* n : {"ANZAHL_GEBRAUCHTER_STUNDEN", "ANZAHL_GEBRAUCHTER_TAGE"})
        EXPECT_EQ(f(n)->asFloat(), 0.0) << n;
    for (const char* j : {"ZAHLUNGSPFLICHTIG"})
        EXPECT_EQ(f(j)->asString(), QStringLiteral("j")) << j;
    for (const char* n : {"EIGENBEDARF", "GEKUENDIGT", "EINMALIG_ABGERECHNET"})
        EXPECT_EQ(f(n)->asString(), QStringLiteral("n")) << n;
    dm->TakeCustomer(1003);
    t().post();
    // The record had no key before the post, so this is the earliest point at which it can be
    // remembered.
    const int id = dm->CurrentKey();
    TDienstleistungSuche heute;
    // The date restricts the search only together with this flag. The text criteria stay empty and
    // therefore do not restrict it.
    heute.datumAktiv = true;
    heute.datum = QDate::currentDate();
    dm->Search(heute);
    EXPECT_EQ(listed(), QList<int>{id});
    EXPECT_EQ(dm->CurrentKey(), id);
}

TEST_F(ServiceModule, TheCatalogueEntryBringsPricesAndAsksBeforeOverwritingPurchasePrices) {
    open();
    // No purchase prices yet: taken without a question, with the catalogue's contract data.
    t().append();
    dm->TakeCustomer(1002);
    t().setValue(QStringLiteral("DIENSTLEISTUNG"), 802);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(f("VERTRAG")->asString(), QStringLiteral("j"));
    EXPECT_EQ(f("BUCHUNGSINTERVALL")->asInteger(), 4);
    EXPECT_EQ(f("MINDESTVERTRAGSLAUFZEIT_MONATE")->asInteger(), 12);
    // Entry 802 has monthly prices only, 20.00 for purchase and 49.50 for sale. The other places
    // become 0,00.
    EXPECT_EQ(purchasePrices(), QStringLiteral("0,00/0,00/0,00/20,00"));
    EXPECT_EQ(prices(), QStringLiteral("0,00/0,00/0,00/49,50"));

    // Purchase prices there: asked; No keeps them, the sale prices are taken all the same.
    const QString question =
        QString::fromUtf8("EK-Preise dieser Dienstleistung / dieses Vertrages überschreiben ?");
    // The fixture answers the question with this value. It stays in force until it is set again.
    dialogs.answer = vcl::mrNo;
    t().setValue(QStringLiteral("DIENSTLEISTUNG"), 801);
    EXPECT_EQ(dialogs.count(question), 1);
    // After a No the record mixes two entries: the monthly purchase price of 20.00 is still that
    // of 802, while the flat sale price of 99.00 is that of 801.
    EXPECT_EQ(purchasePrices(), QStringLiteral("0,00/0,00/0,00/20,00"));
    EXPECT_EQ(prices(), QStringLiteral("99,00/0,00/0,00/0,00"));
    // Yes overwrites them.
    dialogs.answer = vcl::mrYes;
    t().setValue(QStringLiteral("DIENSTLEISTUNG"), 803);
    // The count runs on from the first question, so 2 means exactly one more was asked for this
    // change.
    EXPECT_EQ(dialogs.count(question), 2);
    EXPECT_EQ(purchasePrices(), QStringLiteral("0,00/30,00/200,00/0,00"));
    EXPECT_EQ(prices(), QStringLiteral("0,00/75,00/560,00/0,00"));

    // Another customer: his interval, and the reseller columns for a reseller, without a question.
    dm->TakeCustomer(1001);
    // 1001 is a reseller, so entry 803 now costs 60.00 an hour and 450.00 a day instead of 75.00
    // and 560.00. Changing to 1003 brings the normal prices back, which shows that they are read
    // from the catalogue again and not worked out from the values in the record.
    EXPECT_EQ(f("BUCHUNGSINTERVALL")->asInteger(), 2);
    EXPECT_EQ(prices(), QStringLiteral("0,00/60,00/450,00/0,00"));
    dm->TakeCustomer(1003);
    EXPECT_EQ(f("BUCHUNGSINTERVALL")->asInteger(), 4);
    EXPECT_EQ(prices(), QStringLiteral("0,00/75,00/560,00/0,00"));
    // Still the two questions from the catalogue changes. Taking a customer replaces sale prices
    // only and has nothing to ask.
    EXPECT_EQ(dialogs.asked.size(), 2);
}

TEST_F(ServiceModule, SearchesCombineAndOnlyAnIntegerCustomerNumberRestricts) {
    const QDate mai(2024, 5, 3), juni(2024, 6, 1);
    service(5001, 1001, 802, "j", mai);  // O'Brien Hosting, Wartung
    service(5002, 1003, 803, "n", mai);  // Müller Söhne, Support
    service(5003, 1004, 801, "n", juni); // O'Neil Media, Einrichtung
    service(5004, 1003, 802, "j", juni); // Müller Söhne, Wartung
    open();
    const QList<int> all{5001, 5002, 5003, 5004};
    EXPECT_EQ(listed(), all);
    // Fills the search criteria in the order of the struct's members. An empty text leaves that
    // criterion out, and a date counts only if the first argument is true.
    auto suche = [](bool datumAktiv, QDate datum, const char* kunde, const char* dl, const char* nr) {
        return TDienstleistungSuche{datumAktiv, datum, QString::fromUtf8(kunde), QString::fromUtf8(dl),
                                    QString::fromUtf8(nr)};
    };
    // The customer text matches anywhere in the name and ignores case, umlauts included: "ller s"
    // finds Müller Söhne. The customer number has to match as a whole, so "100" does not find
    // 1003. "47a" is no integer and is dropped, which leaves all four services listed. Several
    // criteria together have to hold at once.
    const struct {
        TDienstleistungSuche s;
        bool onlyContracts;
        QList<int> ids;
    } cases[] = {
        {suche(true, mai, "", "", ""), false, {5001, 5002}},
        {suche(false, mai, "", "", ""), false, all},
        {suche(false, {}, "o'neil", "", ""), false, {5003}},
        {suche(false, {}, "SÖHNE", "", ""), false, {5002, 5004}},
        {suche(false, {}, "ller s", "", ""), false, {5002, 5004}},
        {suche(false, {}, "", "wart", ""), false, {5001, 5004}},
        {suche(false, {}, "", "atung", ""), false, {}},
        {suche(false, {}, "", "", "1003"), false, {5002, 5004}},
        {suche(false, {}, "", "", "100"), false, {}},
        {suche(false, {}, "", "", "47a"), false, all},
        {suche(true, juni, "müller", "wartung", "1003"), false, {5004}},
        {suche(false, {}, "", "", ""), true, {5001, 5004}},
        {suche(false, {}, "müller", "", ""), true, {5004}},
    };
    for (const auto& k : cases) {
        // The contract filter is kept by the module between searches, so it is set for each case,
        // also back to false. The search criteria are passed anew each time, and one left over
        // from the case before would shorten the list.
        dm->SetOnlyContracts(k.onlyContracts);
        dm->Search(k.s);
        EXPECT_EQ(listed(), k.ids) << k.s.kunde.toStdString() << "/" << k.s.dienstleistung.toStdString()
                                   << "/" << k.s.kundenNr.toStdString();
    }
    // Typed text is bound, never part of the condition.
    QMap<QString, QVariant> params;
    // The condition is only built here, not run, so customer 4711 need not exist. The parameters
    // are numbered in the order of the criteria in use. The contract filter compares with a fixed
    // 'j' and needs no parameter.
    const QString condition =
        TdmDienstleistungVerwalten::SearchCondition(suche(true, mai, "O'Neil", "Sup", "4711"), true, params);
    EXPECT_EQ(condition, QStringLiteral("(d.DATUM = :P1) and (upper(a.DISPLAYNAME) containing :P2) and "
                                        "(UPPER(da.BEZEICHNUNG) STARTING WITH :P3) and (d.KUNDE = :P4) and "
                                        "(d.VERTRAG = 'j')"));
    // The text is put in upper case before it is bound, to match the upper() around the column. As
    // a bound value its apostrophe needs no doubling.
    EXPECT_EQ(params.value(QStringLiteral("P2")).toString(), QStringLiteral("O'NEIL"));
    EXPECT_EQ(params.value(QStringLiteral("P4")).toInt(), 4711);
}

TEST_F(ServiceModule, NurVertraegeKeepsTheCurrentContractAndTheChangeLogShowsOnlyItsRows) {
    service(5001, 1001, 802, "j", QDate(2024, 5, 3));
    service(5002, 1003, 803, "n", QDate(2024, 5, 3));
    // One row belongs to the service, one to another service in the same table, and one to another
    // table with the same number 5001. Only a filter on both table name and key leaves just the
    // first.
    changeLog(910001, "Dienstleistungsdaten", 5001, "PREIS_VK_MONATLICH");
    changeLog(910002, "Dienstleistungsdaten", 5002, "KUNDE");
    changeLog(910003, "Server", 5001, "SERVERNAME");
    open();
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("ID"), 5001));
    // Switching the filter loads the list again. The service that was current is a contract and
    // remains in the list, so the module has to return to it.
    dm->SetOnlyContracts(true);
    EXPECT_EQ(listed(), QList<int>{5001});
    EXPECT_EQ(dm->CurrentKey(), 5001);
    // The log is opened after the position is settled, since it shows the rows of the current
    // service.
    dm->qryChangelog->open();
    QStringList fields;
    for (dm->qryChangelog->first(); !dm->qryChangelog->eof(); dm->qryChangelog->next())
        fields << dm->qryChangelog->value(QStringLiteral("FIELDNAME")).toString();
    EXPECT_EQ(fields, QStringList{QStringLiteral("PREIS_VK_MONATLICH")});
    // A deleted service leaves the list; a refresh keeps the position.
    dm->SetOnlyContracts(false);
    // 5002 is not a contract, so it can be located only now that the filter is off.
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("ID"), 5002));
    t().refresh();
    EXPECT_EQ(dm->CurrentKey(), 5002);
    t().remove();
    // The list has to drop the deleted row by itself, without a new search. The count below then
    // checks that the row has gone from the table as well.
    EXPECT_EQ(listed(), QList<int>{5001});
    EXPECT_EQ(count("SELECT COUNT(*) FROM DIENSTLEISTUNGSDATEN WHERE ID = 5002"), 0);
}
