/*
 * Builds the article search dialog and reruns its query on every change of a search field. The
 * constructor stores the select statement in m_sql as a template. Suchen() copies it, puts in the
 * condition made by SuchBedingung() and reopens ibqryArtikel, which feeds the grid through
 * dsArtikel. Suchen() does nothing until OpenData() has given the query a database. Closing with
 * mrOk leaves the query on the chosen row.
 */
#include "orders/uArtikelAuswahl.h"

#include "core/uQuandrelLib.h"
#include "platform/db/Database.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Doubles each single quote and wraps the text in quotes, so O'Hara becomes 'O''Hara'. Nothing
// else is altered: % and _ keep their LIKE meaning.
QString literal(const QString& text) {
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}
// Two decimals at least and five at most: 1.5 shows with the decimals 50, 0.01234 with all five.
const QString kPreis = QStringLiteral("#####0.00###");
} // namespace

TfmArtikelAuswahl::TfmArtikelAuswahl(QWidget* owner) : TQuandrelForm(owner) {
    setObjectName(QStringLiteral("fmArtikelAuswahl"));
    setWindowTitle(QStringLiteral("Artikelauswahl"));
    setMinimumSize(642, 404);
    resize(760, 460);
    // The left join keeps articles whose KATEGORIE has no row in LAGERKATEGORIEN; an inner join
    // would drop them from the list.
    m_sql = QStringList{
        QStringLiteral("select L.ARTIKELNUMMER, L.ARTIKELART, K.KATEGORIE, L.BEZEICHNUNG, L.BESTAND,"),
        QStringLiteral("  L.PREIS_NETTO_EK, L.PREIS_NETTO_VK, L.PREIS_RESELLER_VK"),
        QStringLiteral("from LAGERDATEN L left join LAGERKATEGORIEN K on K.LAGERKATEGORIENID = L.KATEGORIE"),
        QStringLiteral("where Gesperrt = 'n'"), QStringLiteral("order by L.ARTIKELNUMMER")};
    ibqryArtikel = new db::Query(this);
    ibqryArtikel->setObjectName(QStringLiteral("ibqryArtikel"));
    ibqryArtikel->setTag(1); // opened here, not by the base form
    ibqryArtikel->setSql(m_sql.join(QLatin1Char('\n')));
    dsArtikel = new dbctrls::DataSource(this, ibqryArtikel);
    dsArtikel->setObjectName(QStringLiteral("dsArtikel"));

    auto* root = new QVBoxLayout(this);
    auto* suche = new QGridLayout;
    // Puts the label in row 0 and the edit in row 1 of the same column. The query runs at once on
    // each keystroke, without a timer, and also when code sets the text.
    auto edit = [this, suche](const char* name, const QString& caption, int column) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        auto* l = new QLabel(caption, this);
        l->setBuddy(e);
        suche->addWidget(l, 0, column);
        suche->addWidget(e, 1, column);
        connect(e, &QLineEdit::textChanged, this, [this] { Suchen(); });
        return e;
    };
    edSearchArtikelNummer = edit("edSearchArtikelNummer", QStringLiteral("Artikel-Nr. (F2)"), 0);
    edSearchArtikelArt = edit("edSearchArtikelArt", QStringLiteral("Artikel-Art. (F3)"), 1);
    edSearchMatchCode = edit("edSearchMatchCode", QStringLiteral("Matchcode (F4)"), 2);
    edSearchBezeichnung = edit("edSearchBezeichnung", QStringLiteral("Bezeichnung (F5)"), 3);
    int key = Qt::Key_F2;
    // Qt's function key codes are consecutive, so key++ runs from F2 to F5. The order of this list
    // must therefore match the keys named in the captions above.
    for (QLineEdit* e : {edSearchArtikelNummer, edSearchArtikelArt, edSearchMatchCode, edSearchBezeichnung}) {
        auto* s = new QShortcut(QKeySequence(key++), this);
        connect(s, &QShortcut::activated, e, [e] { e->setFocus(); });
    }
    root->addLayout(suche);

    dbgArtikel = new dbctrls::DBGrid(this);
    dbgArtikel->setObjectName(QStringLiteral("dbgArtikel"));
    dbgArtikel->setDataSource(dsArtikel);
    dbgArtikel->setColumns(
        {dbctrls::DBGridColumn(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("Art.-Nr."), 70),
         dbctrls::DBGridColumn(QStringLiteral("ARTIKELART"), QStringLiteral("Art.-Art"), 60),
         dbctrls::DBGridColumn(QStringLiteral("KATEGORIE"), QStringLiteral("Kategorie"), 100),
         dbctrls::DBGridColumn(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Bezeichnung"), 220),
         dbctrls::DBGridColumn(QStringLiteral("BESTAND"), QStringLiteral("Bestand"), 60),
         dbctrls::DBGridColumn(QStringLiteral("PREIS_NETTO_EK"), QStringLiteral("EK"), 70).format(kPreis),
         dbctrls::DBGridColumn(QStringLiteral("PREIS_NETTO_VK"), QStringLiteral("VK"), 70).format(kPreis),
         dbctrls::DBGridColumn(QStringLiteral("PREIS_RESELLER_VK"), QStringLiteral("Reseller"), 70)
             .format(kPreis)});
    dbgArtikel->setColumnsFit(true);
    root->addWidget(dbgArtikel, 1);
    connect(dbgArtikel, &dbctrls::DBGrid::recordDoubleClicked, this, [this] { done(vcl::mrOk); });
    connect(dbgArtikel, &dbctrls::DBGrid::enterPressed, this, [this] { done(vcl::mrOk); });

    auto* buttons = new QHBoxLayout;
    btnUebernehmen = new QPushButton(QStringLiteral("Ü&bernehmen"), this);
    // As the default button it also answers Enter in a search field, so typing a number and
    // pressing Enter takes the current row.
    btnUebernehmen->setDefault(true);
    btnAbbrechen = new QPushButton(QStringLiteral("&Abbrechen"), this);
    buttons->addStretch();
    buttons->addWidget(btnUebernehmen);
    buttons->addWidget(btnAbbrechen);
    root->addLayout(buttons);
    connect(btnUebernehmen, &QPushButton::clicked, this, [this] { done(vcl::mrOk); });
    connect(btnAbbrechen, &QPushButton::clicked, this, [this] { done(vcl::mrCancel); });
}

// The database must be set before Suchen(), which returns at once without one. This call gives the
// first, unrestricted list.
void TfmArtikelAuswahl::OpenData() {
    TQuandrelForm::OpenData();
    ibqryArtikel->setDatabase(Database());
    Suchen();
}

// Number and type go to BuildStartingWithCondition(), match code and name are searched anywhere in
// the text. With matchCode 77 alone the result is MATCHCODE LIKE '%77%' and Gesperrt = 'n'; with
// all four empty it is the last part alone.
QString TfmArtikelAuswahl::SuchBedingung(const TArtikelSuche& s) {
    SearchConditions starting;
    if (!s.artikelNummer.isEmpty()) starting << qMakePair(QStringLiteral("ARTIKELNUMMER"), s.artikelNummer);
    if (!s.artikelArt.isEmpty()) starting << qMakePair(QStringLiteral("ARTIKELART"), s.artikelArt);
    QStringList teile;
    if (!starting.isEmpty()) teile << BuildStartingWithCondition(starting, false);
    // The column is compared as stored while the pattern passes through UpperCaseForSearch();
    // BEZEICHNUNG below is wrapped in UPPER() as well, so its stored case does not matter.
    if (!s.matchCode.isEmpty())
        teile << QStringLiteral("%1 LIKE %2")
                     .arg(QStringLiteral("MATCHCODE"),
                          literal(QLatin1Char('%') + UpperCaseForSearch(s.matchCode) + QLatin1Char('%')));
    if (!s.bezeichnung.isEmpty())
        teile << QStringLiteral("UPPER(%1) LIKE %2")
                     .arg(QStringLiteral("BEZEICHNUNG"),
                          literal(QLatin1Char('%') + UpperCaseForSearch(s.bezeichnung) + QLatin1Char('%')));
    // The result takes the place of the template's where clause, so the lock condition has to be
    // repeated here or locked articles would appear. It also keeps the clause from ever being
    // empty.
    teile << QStringLiteral("Gesperrt = 'n'");
    return teile.join(QStringLiteral(" and "));
}

void TfmArtikelAuswahl::Suchen() {
    // An edit can change before OpenData() has run; there is nothing to query then.
    if (!ibqryArtikel->database()) return;
    const QString bedingung = SuchBedingung({edSearchArtikelNummer->text(), edSearchArtikelArt->text(),
                                             edSearchMatchCode->text(), edSearchBezeichnung->text()});
    // Works on a copy, so each search starts from the untouched template and conditions do not
    // pile up.
    QStringList sql = m_sql;
    SetWhereClause(sql, bedingung);
    vcl::Hourglass busy;
    ibqryArtikel->setSql(sql.join(QLatin1Char('\n')));
    ibqryArtikel->open();
}
