/*
 * Sets up the shared list editor for ADRESSENURSPRUNG: the constructor hands the base one
 * description and adds only a window size. The single column BESCHREIBUNG is sort order, lock
 * field and required input at once, so a rename of that column has to reach all three entries.
 */
#include "customers/uAdressenursprung.h"

TfmAdressenUrsprung::TfmAdressenUrsprung(QWidget* owner)
    : TfmListEditor(owner, {.name = QStringLiteral("fmAdressenUrsprung"),
                            .caption = QStringLiteral("Kontakt-Ursprung"),
                            .table = QStringLiteral("ADRESSENURSPRUNG"),
                            .order = QStringLiteral("BESCHREIBUNG"),
                            // the text is the key
                            .lockField = QStringLiteral("BESCHREIBUNG"),
                            .component = QStringLiteral("Adressenursprung"),
                            .menu = QStringLiteral("&Ursprung"),
                            .page = QStringLiteral("Ursprünge"),
                            .columns = {{.field = QStringLiteral("BESCHREIBUNG"),
                                         .caption = QStringLiteral("Beschreibung"),
                                         .label = QStringLiteral("Beschreibung:"),
                                         .width = 300,
                                         .required = true}}}) {
    // Runs after the base constructor, so this size replaces one set there.
    resize(440, 400);
}
