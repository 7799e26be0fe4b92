/*
 * Describes one table, NEWSLETTERKATHEGORIEN, to the shared list editor and leaves showing and
 * editing the rows to that base class. The constructor hands over table, order, texts and three
 * columns in one description, then hangs a handler on the base's IBTable. That handler runs once
 * for each new record and prefills it from DEFAULTSETTINGS.
 */
#include "customers/uNewsletterkathegorien.h"

#include "platform/db/DataSet.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// The named initialisers must stay in the order in which the members are declared, as C++20
// demands. Only BESCHREIBUNG is marked as required.
TfmNewsletterKats::TfmNewsletterKats(QWidget* owner)
    : TfmListEditor(owner, {.name = QStringLiteral("fmNewsletterKats"),
                            .caption = S("Newsletter-Kategorien"),
                            .table = QStringLiteral("NEWSLETTERKATHEGORIEN"),
                            .order = QStringLiteral("BESCHREIBUNG"),
                            .lockField = QStringLiteral("NEWSLETTERKATID"),
                            .component = QStringLiteral("NewsletterKat"),
                            .menu = S("&Kategorie"),
                            .page = S("Newsletter-Kategorie"),
                            .columns = {{.field = QStringLiteral("BESCHREIBUNG"),
                                         .caption = S("Beschreibung"),
                                         .label = S("Beschreibung:"),
                                         .width = 200,
                                         .required = true},
                                        {.field = QStringLiteral("SMTP_ABSENDERNAME"),
                                         .caption = S("Absendername"),
                                         .label = S("Absendername:"),
                                         .width = 180},
                                        {.field = QStringLiteral("SMTP_ABSENDERADRESSE"),
                                         .caption = S("Absenderadresse"),
                                         .label = S("Absenderadresse:"),
                                         .width = 200}}}) {
    // A new category sends as the company does until the clerk names another sender.
    IBTable->onNewRecord.add([this](db::DataSet& ds) {
        // Both flags are set ahead of the query, so a new row has them even when the query finds
        // nothing.
        ds.setValue(QStringLiteral("RESELLER"), QStringLiteral("n"));
        ds.setValue(QStringLiteral("VORGEBEN"), QStringLiteral("n"));
        db::Sql q(Database(), ds.transaction());
        q.setSql(QStringLiteral(
            "select first 1 EMAIL_SMTPSERVER, EMAIL_ADRESSE, EMAIL_ABSENDERNAME from DEFAULTSETTINGS"));
        q.execute();
        // Without a row in DEFAULTSETTINGS the three sender fields stay as they are and the clerk
        // starts with them unfilled.
        if (!q.next()) return;
        // The server is not among the editor's columns, so the clerk does not see this value in
        // the list description above.
        ds.setValue(QStringLiteral("SMTP_SERVER"), q.value(0));
        ds.setValue(QStringLiteral("SMTP_ABSENDERADRESSE"), q.value(1));
        ds.setValue(QStringLiteral("SMTP_ABSENDERNAME"), q.value(2));
    });
    resize(640, 420);
}
