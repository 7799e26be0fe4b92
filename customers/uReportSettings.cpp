/*
 * Copies the report templates and copy counts of the current row into a plain record, so that the
 * caller no longer depends on the dataset. The source is checked first, then each column is read
 * by name into a local record, which replaces the caller's in one assignment at the end.
 */
#include "customers/uReportSettings.h"

#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/dbctrls/DataSource.h"

void ReadReportSettings(dbctrls::DataSource* source, TReportSettings& settings) {
    // A missing source and a source without a dataset end in the same error.
    db::DataSet* ds = source ? source->dataSet() : nullptr;
    if (!ds) throw db::Error(QStringLiteral("Keine Datenquelle für die Report-Einstellungen."), 0, {});
    if (!ds->active())
        throw db::Error(QStringLiteral("Die Datenmenge '%1' ist nicht geöffnet.").arg(ds->objectName()), 0,
                        {});
    // Read into a copy first: a missing column must not leave the caller's record half filled.
    TReportSettings s;
    // A null QVariant converts to an empty string, so null columns need no check of their own.
    const auto text = [ds](const char* column) {
        return ds->fieldByName(QLatin1String(column))->value().toString();
    };
    const auto count = [ds](const char* column) {
        return ds->fieldByName(QLatin1String(column))->asInteger();
    };
    // Each column has the same name as its member; a renamed column shows up only at run time, as
    // an error from the lookup.
    s.REPORT_ANGEBOT = text("REPORT_ANGEBOT");
    s.REPORT_RECHNUNG = text("REPORT_RECHNUNG");
    s.REPORT_AUFTRAGSBESTAETIGUNG = text("REPORT_AUFTRAGSBESTAETIGUNG");
    s.REPORT_KONTOAUSZUG = text("REPORT_KONTOAUSZUG");
    s.REPORT_GUTSCHRIFT = text("REPORT_GUTSCHRIFT");
    s.KOPIEZAHL_ANGEBOT = count("KOPIEZAHL_ANGEBOT");
    s.KOPIEZAHL_RECHNUNG = count("KOPIEZAHL_RECHNUNG");
    s.KOPIEZAHL_AUFTRAGSBESTAETIGUNG = count("KOPIEZAHL_AUFTRAGSBESTAETIGUNG");
    s.KOPIEZAHL_KONTOAUSZUG = count("KOPIEZAHL_KONTOAUSZUG");
    s.KOPIEZAHL_MAHNUNG1 = count("KOPIEZAHL_MAHNUNG1");
    s.KOPIEZAHL_MAHNUNG2 = count("KOPIEZAHL_MAHNUNG2");
    s.KOPIEZAHL_MAHNUNG3 = count("KOPIEZAHL_MAHNUNG3");
    s.KOPIEZAHL_GUTSCHRIFT = count("KOPIEZAHL_GUTSCHRIFT");
    s.REPORT_ANGEBOT_MAIL = text("REPORT_ANGEBOT_MAIL");
    s.REPORT_RECHNUNG_MAIL = text("REPORT_RECHNUNG_MAIL");
    s.REPORT_AUFTRAGSBEST_MAIL = text("REPORT_AUFTRAGSBEST_MAIL");
    s.REPORT_KONTOAUSZUG_MAIL = text("REPORT_KONTOAUSZUG_MAIL");
    s.REPORT_GUTSCHRIFT_MAIL = text("REPORT_GUTSCHRIFT_MAIL");
    // Reached only when no lookup has raised an error.
    settings = s;
}
