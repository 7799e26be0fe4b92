#pragma once
// A customer's report choices (print and mail templates, copy counts), read from the ADRESSEN
// columns of the same names for voucher printing and mailing.
#include <QString>

namespace dbctrls {
class DataSource;
}

struct TReportSettings {
    QString REPORT_ANGEBOT;
    QString REPORT_RECHNUNG;
    QString REPORT_AUFTRAGSBESTAETIGUNG;
    QString REPORT_KONTOAUSZUG;
    QString REPORT_GUTSCHRIFT;
    int KOPIEZAHL_ANGEBOT = 0;
    int KOPIEZAHL_RECHNUNG = 0;
    int KOPIEZAHL_AUFTRAGSBESTAETIGUNG = 0;
    int KOPIEZAHL_KONTOAUSZUG = 0;
    int KOPIEZAHL_MAHNUNG1 = 0;
    int KOPIEZAHL_MAHNUNG2 = 0;
    int KOPIEZAHL_MAHNUNG3 = 0;
    int KOPIEZAHL_GUTSCHRIFT = 0;
    QString REPORT_ANGEBOT_MAIL;
    QString REPORT_RECHNUNG_MAIL;
    QString REPORT_AUFTRAGSBEST_MAIL;
    QString REPORT_KONTOAUSZUG_MAIL;
    QString REPORT_GUTSCHRIFT_MAIL;
};

// Fills settings from the current row of the source's dataset (any dataset with the 18 columns):
// a null text reads as empty, a null count as 0, and an empty dataset gives an empty record.
// Raises db::Error without a source, on a closed dataset or when a column is missing; settings
// keep their old values then.
void ReadReportSettings(dbctrls::DataSource* source, TReportSettings& settings);
