/*
 * Shows the invoice runs in a grid and offers one action, the undo of the latest run. The data
 * module does the reading and the undo. The window builds its controls once in the constructor,
 * hands the module its database and turns a click on the button into the action, which calls the
 * module. Whether the action is enabled follows from the module's list: UpdateActions asks for it
 * after opening, after an undo and on dataChanged from the list.
 */
#include "orders/uRechnungslaeufeVerwalten.h"

#include "core/uFormBuilder.h"
#include "platform/db/Query.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/vcl/Cursor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

TfmRechnungslaeufeVerwalten::TfmRechnungslaeufeVerwalten(QWidget* owner)
    : TQuandrelForm(owner), dm(new TdmRechnungslaeufeVerwalten(this)) {
    setObjectName(QStringLiteral("fmRechnungslaeufeVerwalten"));
    setWindowTitle(S("Rechnungsläufe verwalten"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(TFormBuilder::kMargin, TFormBuilder::kMargin, TFormBuilder::kMargin,
                          TFormBuilder::kMargin);
    TFormBuilder b(this, dm->dsRechnungsLaeufe);
    dbgRechnungslaeufe = b.List(dm->dsRechnungsLaeufe, {{"DATUM", S("Datum"), 90},
                                                        {"ABGERECHNETBIS", S("Abgerechnet Bis"), 110},
                                                        {"SACHBEARBEITER", S("Sachbearbeiter"), 130},
                                                        {"B_COUNT", S("Anzahl Rechnungen"), 135},
                                                        {"GESAMTSUMME", S("Gesamtsumme"), 120}});
    dbgRechnungslaeufe->setObjectName(QStringLiteral("dbgRechnungslaeufe"));
    v->addWidget(dbgRechnungslaeufe, 1);

    acLaufStornieren = new QAction(S("Stornieren"), this);
    acLaufStornieren->setObjectName(QStringLiteral("acLaufStornieren"));
    acLaufStornieren->setEnabled(false);
    addAction(acLaufStornieren);
    connect(acLaufStornieren, &QAction::triggered, this, [this] {
        // Lives until the handler returns or throws, so the wait cursor also covers the reload
        // that ends an undo.
        vcl::Hourglass hourglass;
        try {
            dm->LaufStornieren();
        } catch (...) {
            UpdateActions();
            throw;
        }
        UpdateActions();
    });

    auto* buttons = new QHBoxLayout;
    btnStornieren = new QPushButton(S("Letzen Stornieren"), this);
    btnStornieren->setObjectName(QStringLiteral("btnStornieren"));
    connect(btnStornieren, &QPushButton::clicked, acLaufStornieren, &QAction::trigger);
    connect(acLaufStornieren, &QAction::changed, this,
            [this] { btnStornieren->setEnabled(acLaufStornieren->isEnabled()); });
    // The action was disabled before the changed signal was connected, so the button must get the
    // same starting state by hand.
    btnStornieren->setEnabled(false);
    btnSchliessen = new QPushButton(S("Schliessen"), this);
    btnSchliessen->setObjectName(QStringLiteral("btnSchliessen"));
    connect(btnSchliessen, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(btnStornieren);
    buttons->addStretch();
    buttons->addWidget(btnSchliessen);
    v->addLayout(buttons);

    // The list reports dataChanged when it opens, closes or moves, so a list that turns out empty
    // disables the undo without a call from outside.
    connect(dm->IBRechnungsLaeufeQuery, &db::DataSet::dataChanged, this, [this] { UpdateActions(); });
    resize(610, 320);
}

void TfmRechnungslaeufeVerwalten::CreateOnDatabase(db::Database* database, bool openData) {
    // The module's queries throw on opening while they have no database, so they get it before the
    // base class runs.
    dm->SetDatabase(database);
    TQuandrelForm::CreateOnDatabase(database, openData);
}

void TfmRechnungslaeufeVerwalten::OpenData() {
    TQuandrelForm::OpenData();
    dm->OpenData();
    UpdateActions();
}

void TfmRechnungslaeufeVerwalten::UpdateActions() {
    acLaufStornieren->setEnabled(dm->LaeufeVorhanden());
}
