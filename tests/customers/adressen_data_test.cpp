// The address data module alone, as the import and other unseen writers use it: no widget, the
// same defaults, derivations and refusals as the window.
#include "tests/customers/AdressenFixture.h"

#include <QApplication>

using namespace adressen_test;

namespace {
// Gives the window path and the module path the same input and a way to compare their results.
// fill() sets the same five columns on either dataset, and row() reads a stored record back as
// text, so two records can be compared as whole maps.
struct Module : AdressenFixture {
    // Every column of an address as text, without the numbers drawn for it.
    QMap<QString, QString> row(int adressNr) {
        Sql q(&c->db, &c->tr);
        c->tr.commitRetaining();
        q.setSql(QStringLiteral("SELECT * FROM ADRESSEN WHERE ADRESSNR = :A"));
        q.setParam(QStringLiteral("A"), adressNr);
        q.execute();
        QMap<QString, QString> out;
        // An address that is not found gives an empty map. Two empty maps compare as equal, so the
        // caller checks for emptiness before it compares.
        if (!q.next()) return out;
        for (int i = 0; i < q.columns().size(); ++i)
            out.insert(q.columns().at(i).name, q.value(i).toString());
        // Two separate records must differ in these two numbers. With them removed, the maps can
        // be equal in full.
        for (const char* drawn : {"ADRESSNR", "KUNDENNR"})
            out.remove(QLatin1String(drawn));
        return out;
    }
    // What the clerk or the import fills in for the same customer.
    static void fill(db::DataSet& t) {
        // KUNDE 'j' meets the rule that an address needs a kind, and MAHNEN 'n' avoids the demand
        // for a dunning type. The match code is left out because it is derived from FIRMA and ORT.
        t.setValue(QStringLiteral("FIRMA"), QStringLiteral("Müller & Co."));
        t.setValue(QStringLiteral("NAME"), QStringLiteral("Hans Müller"));
        t.setValue(QStringLiteral("ORT"), QStringLiteral("Köln"));
        t.setValue(QStringLiteral("KUNDE"), QStringLiteral("j"));
        t.setValue(QStringLiteral("MAHNEN"), QStringLiteral("n"));
    }
};
} // namespace

TEST_F(Module, AnAddressWrittenWithoutTheWindowReadsBackAsOneWrittenThroughIt) {
    // Through the window, as the clerk does it: the lists and the expiry fields.
    w->findChild<TQdrDatasetInsert*>()->trigger();
    fill(*w->IBAdressenTable);
    // In Qt, setCurrentIndex() called from code does not emit activated(), which stands for a
    // choice by the user. The signal is therefore emitted by hand.
    for (auto [combo, index] : {std::pair{w->cbZahlungsintervall, 4}, std::pair{w->cbStatus, 2}}) {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    w->edKKMonat->setText(QStringLiteral("07"));
    w->edKKJahr->setText(QStringLiteral("29"));
    // The number is already drawn while the record is still being inserted. It is kept here
    // because the window is gone by the time the two records are compared.
    const int viaWindow = f("ADRESSNR")->asInteger();
    w->acPost->trigger();
    ASSERT_EQ(w->IBAdressenTable->state(), db::DataSetState::Browse)
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    w.reset();

    // The module alone: not one widget.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    TdmAdressen dm;
    dm.SetDatabase(&c->db);
    dm.OpenData();
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgetsBefore);
    // Read before append() so that the stored customer number can be checked as exactly the next
    // one, gen + 1.
    const int gen = int(c->generator("G_KUNDENNR"));
    db::Table& t = *dm.IBAdressenTable;
    t.append();
    fill(t);
    t.setValue(QStringLiteral("ZAHLUNGSINTERVALL"), 4);
    t.setValue(QStringLiteral("STATUS"), 2);
    // The module has no month and year fields, so the column takes the joined form that the window
    // makes from "07" and "29".
    t.setValue(QStringLiteral("KREDITKARTENGUELTIGBIS"), QStringLiteral("07-29"));
    // The code exists before post(): "Müller & Co." gives MLLE and "Köln" gives KLN, each without
    // its umlaut.
    EXPECT_EQ(t.value(QStringLiteral("MATCHCODE")).toString(), QStringLiteral("MLLEKLN"));
    const int alone = t.value(QStringLiteral("ADRESSNR")).toInt();
    t.post();
    c->db.defaultTransaction()->commitRetaining();

    EXPECT_EQ(c->scalar(QStringLiteral("SELECT KUNDENNR FROM ADRESSEN WHERE ADRESSNR = :A"),
                        {{QStringLiteral("A"), alone}})
                  .toInt(),
              gen + 1);
    const QMap<QString, QString> written = row(alone);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.value(QStringLiteral("ZAHLUNGSINTERVALL")), QStringLiteral("4"));
    EXPECT_EQ(written.value(QStringLiteral("STATUS")), QStringLiteral("2"));
    EXPECT_EQ(written.value(QStringLiteral("MATCHCODE")), QStringLiteral("MLLEKLN"));
    EXPECT_EQ(written.value(QStringLiteral("KREDITKARTENGUELTIGBIS")), QStringLiteral("07-29"));
    // Covers the columns not named above as well, so a default set on just one of the two paths
    // fails here.
    EXPECT_EQ(written, row(viaWindow));
}

TEST_F(Module, RefusalsAndMessagesComeFromTheModule) {
    w.reset();
    TdmAdressen dm;
    dm.SetDatabase(&c->db);
    address(900201, QStringLiteral("Umsatz GmbH"), QStringLiteral("U"), 900201);
    c->runCommitted(QStringLiteral("UPDATE ADRESSEN SET GESAMTUMSATZ = 2500 WHERE ADRESSNR = 900201"));
    // The condition has to be set before the list is reopened on 900201, because DeleteRefusal()
    // takes no number and judges the current record.
    dm.OpenData(false);
    dm.SetIndexCondition(QStringLiteral("ADRESSNR = 900201"));
    dm.ReopenIndexOn(900201);
    EXPECT_EQ(
        dm.DeleteRefusal(),
        QStringLiteral("Kunde ist bereits bebucht(Gesamtumsatz > 0) und kann nicht mehr gelöscht werden!"));

    // Dunned without a dunning type: the before-post step says so and nothing is written.
    const int before = c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt();
    db::Table& t = *dm.IBAdressenTable;
    t.append();
    EXPECT_EQ(dm.KindRefusal(),
              QStringLiteral("Es muss mindestens eins der Felder Kunden-Nr., Lieferanten-Nr. oder "
                             "Reseller-Nr. angeklickt sein"));
    t.setValue(QStringLiteral("FIRMA"), QStringLiteral("Ohne Mahnart"));
    t.setValue(QStringLiteral("KUNDE"), QStringLiteral("j"));
    // One kind is enough. MAHNEN was not set here, so the post below still meets the dunning
    // check.
    EXPECT_TRUE(dm.KindRefusal().isEmpty());
    dialogs.clear();
    // The message is shown first and then post() leaves by exception. The record stays in Insert
    // state with its values, so it has to be cancelled before the pay-out part.
    EXPECT_THROW(t.post(), db::Abort);
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral(
                  "Bei Kunden die gemahnt werden sollen, müssen Sie eine Mahnart hinterlegen!")});
    EXPECT_EQ(t.state(), db::DataSetState::Insert);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM ADRESSEN")).toInt(), before);
    t.cancel();

    // A limit that is no amount is refused before anything is paid out.
    try {
        // Returning normally would mean the text was taken as an amount. ADD_FAILURE() records
        // that, since no exception would reach the handler.
        dm.PayOutCredits(QStringLiteral("zehn"));
        ADD_FAILURE() << "paid out";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("\"zehn\" ist keine gültige Guthaben-Grenze")))
            << e.message().toStdString();
    }
}
