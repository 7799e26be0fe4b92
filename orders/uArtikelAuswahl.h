#pragma once
// The article picker: unlocked articles of the catalogue, searched by number, type, match code
// and name as the clerk types; the caller reads ARTIKELNUMMER of ibqryArtikel after OK.
#include "core/uQuandrelForm.h"

#include <QStringList>

namespace db {
class Query;
}
namespace dbctrls {
class DataSource;
class DBGrid;
} // namespace dbctrls
class QLineEdit;
class QPushButton;

// The search values of the picker; empty ones take no part.
struct TArtikelSuche {
    QString artikelNummer, artikelArt, matchCode, bezeichnung;
};

class TfmArtikelAuswahl : public TQuandrelForm {
    Q_OBJECT
public:
    explicit TfmArtikelAuswahl(QWidget* owner = nullptr);

    db::Query* ibqryArtikel;
    dbctrls::DataSource* dsArtikel;
    dbctrls::DBGrid* dbgArtikel;
    QLineEdit *edSearchArtikelNummer, *edSearchArtikelArt, *edSearchMatchCode, *edSearchBezeichnung;
    QPushButton *btnUebernehmen, *btnAbbrechen;

    void OpenData() override;
    // The where clause of the search values, "Gesperrt = 'n'" always last.
    static QString SuchBedingung(const TArtikelSuche& suche);
    // Rewrites the query's where clause from the edits and reopens it.
    void Suchen();

private:
    QStringList m_sql;
};
