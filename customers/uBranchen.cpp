/*
 * Sets up the shared list editor for BRANCHEN with two text columns, sorted by BRANCHE. The lock
 * field BRANCHENID is not among the columns, and addresses refer to an industry by that number, so
 * a changed name leaves their references intact.
 */
#include "customers/uBranchen.h"

// Designated initialisers must keep the declaration order of the base's struct; a member left out,
// such as required here, takes its default.
TfmBranchen::TfmBranchen(QWidget* owner)
    : TfmListEditor(owner, {.name = QStringLiteral("fmBranchen"),
                            .caption = QStringLiteral("Branchen"),
                            .table = QStringLiteral("BRANCHEN"),
                            .order = QStringLiteral("BRANCHE"),
                            .lockField = QStringLiteral("BRANCHENID"),
                            .component = QStringLiteral("Branchen"),
                            .menu = QStringLiteral("Bran&che"),
                            .page = QStringLiteral("Branchen"),
                            .columns = {{.field = QStringLiteral("BRANCHE"),
                                         .caption = QStringLiteral("Branche"),
                                         .label = QStringLiteral("Branche:"),
                                         .width = 160},
                                        {.field = QStringLiteral("BESCHREIBUNG"),
                                         .caption = QStringLiteral("Beschreibung"),
                                         .label = QStringLiteral("Beschreibung:"),
                                         .width = 280}}}) {
    resize(560, 420);
}
