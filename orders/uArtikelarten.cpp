/*
 * Sets up the general list editor for ARTIKELARTEN and gives it a second use as a picker.
 * MaintenanceMode chooses between the two and must be set before ShowModal(), which applies it
 * through ModusAnwenden(). In the picker, mrOk comes from btnApply, a double click or Enter, and
 * Artikelart() then reads the current row. Positionieren() can move to a row beforehand.
 */
#include "orders/uArtikelarten.h"

#include "platform/db/Table.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/vcl/Dialogs.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

TfmArtikelarten::TfmArtikelarten(QWidget* owner)
    : TfmListEditor(owner, {.name = QStringLiteral("fmArtikelarten"),
                            .caption = QStringLiteral("Artikelarten"),
                            .table = QStringLiteral("ARTIKELARTEN"),
                            .order = QStringLiteral("ARTIKELART"),
                            .lockField = QStringLiteral("ARTIKELART"),
                            .component = QStringLiteral("Artikelarten"),
                            .menu = QStringLiteral("&Artikelart"),
                            .page = QStringLiteral("Artikelart"),
                            .columns = {{.field = QStringLiteral("ARTIKELART"),
                                         .caption = QStringLiteral("Artikelart"),
                                         .label = QStringLiteral("Artikelart:"),
                                         .width = 90,
                                         .required = true},
                                        {.field = QStringLiteral("BESCHREIBUNG"),
                                         .caption = QStringLiteral("Beschreibung"),
                                         .label = QStringLiteral("Beschreibung:"),
                                         .width = 260}}}) {
    resize(460, 420);
    btnApply = new QPushButton(QStringLiteral("Übernehmen"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnApply, &QPushButton::clicked, this, [this] { done(vcl::mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(vcl::mrCancel); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnApply);
    row->addWidget(btnCancel);
    // The cast is unchecked: it holds only while the base class lays out the window with a
    // QBoxLayout. The row lands below what the base has already added.
    static_cast<QBoxLayout*>(layout())->addLayout(row);
    // The flag is read when the event comes, not when the connection is made, because callers set
    // it after construction.
    connect(dbgList, &dbctrls::DBGrid::recordDoubleClicked, this, [this] {
        if (!MaintenanceMode) done(vcl::mrOk);
    });
    connect(dbgList, &dbctrls::DBGrid::enterPressed, this, [this] {
        if (!MaintenanceMode) done(vcl::mrOk);
    });
}

// A partial text is enough: "se" finds a type such as SERVER. An empty text or a closed table
// returns false without a search.
bool TfmArtikelarten::Positionieren(const QString& artikelart) {
    if (artikelart.isEmpty() || !IBTable->active()) return false;
    return IBTable->locate(QStringLiteral("ARTIKELART"), artikelart,
                           {.caseInsensitive = true, .partialKey = true});
}

// Gives an empty string for a closed or an empty table, so a caller must be ready for "" even
// after OK.
QString TfmArtikelarten::Artikelart() const {
    if (!IBTable->active() || IBTable->isEmpty()) return {};
    return IBTable->value(QStringLiteral("ARTIKELART")).toString();
}

// findChildren() searches all levels; the parent test limits the change to tool buttons lying
// directly on the window and leaves those inside other controls alone.
void TfmArtikelarten::ModusAnwenden() {
    // The picker has no editing tool bar; the maintenance window no picker buttons.
    for (auto* b : findChildren<QToolButton*>())
        if (b->parentWidget() == this) b->setVisible(MaintenanceMode);
    btnApply->setVisible(!MaintenanceMode);
    btnCancel->setVisible(!MaintenanceMode);
}

int TfmArtikelarten::ShowModal() {
    ModusAnwenden();
    return TfmListEditor::ShowModal();
}
