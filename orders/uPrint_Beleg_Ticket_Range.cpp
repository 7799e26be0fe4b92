/*
 * The dialog asks for two voucher numbers and hands them back as a pair. The caller's numbers go
 * into the fields first; both buttons end in done(), and the pair is read from the fields again
 * once the dialog has closed. The check on closing and the final reading share one method, so an
 * accepted dialog has a pair to return.
 */
#include "orders/uPrint_Beleg_Ticket_Range.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Blanks around the number are ignored. An empty field, letters or a number beyond the int range
// give no value: "12a" is refused, not read as 12.
std::optional<int> ganzeZahl(const QLineEdit* e) {
    bool ok = false;
    const int n = e->text().trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}
} // namespace

TfmPrint_Beleg_Ticket_Range::TfmPrint_Beleg_Ticket_Range(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmPrint_Beleg_Ticket_Range"));
    setWindowTitle(QString::fromUtf8("Belegnummern-Bereich auswählen"));
    auto* root = new QVBoxLayout(this);
    auto* felder = new QFormLayout;
    edBelegNr_Von = new QLineEdit(this);
    edBelegNr_Von->setObjectName(QStringLiteral("edBelegNr_Von"));
    edBelegNr_Bis = new QLineEdit(this);
    edBelegNr_Bis->setObjectName(QStringLiteral("edBelegNr_Bis"));
    felder->addRow(QStringLiteral("Von"), edBelegNr_Von);
    felder->addRow(QStringLiteral("Bis"), edBelegNr_Bis);
    root->addLayout(felder);
    lbHint = new QLabel(QString::fromUtf8("Hinweis: Vorgabe ist kleinster/größter ungebuchter Beleg"), this);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    lbHint->setWordWrap(true);
    root->addWidget(lbHint);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    btnOk = new QPushButton(QStringLiteral("O&k"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnAbbrechen = new QPushButton(QStringLiteral("Ab&brechen"), this);
    btnAbbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
    knoepfe->addWidget(btnOk);
    knoepfe->addWidget(btnAbbrechen);
    root->addLayout(knoepfe);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    setFixedWidth(380);
}

// The two numbers come back as typed and are not put in order: 20 and 10 give (20, 10).
std::optional<std::pair<int, int>> TfmPrint_Beleg_Ticket_Range::Bereich() const {
    const auto von = ganzeZahl(edBelegNr_Von), bis = ganzeZahl(edBelegNr_Bis);
    if (!von || !bis) return std::nullopt;
    return std::make_pair(*von, *bis);
}

void TfmPrint_Beleg_Ticket_Range::done(int result) {
    // A number that is not whole counts as missing: the filter takes only whole numbers.
    if (result == QDialog::Accepted && !Bereich()) {
        vcl::MessageDlg(QStringLiteral("Bitte geben Sie zwei Belegnummern an!"), vcl::MsgDlgType::Warning,
                        vcl::mbOK);
        // Leaving without the call to the base class keeps the dialog open, with the clerk's text
        // still in the fields.
        return;
    }
    QDialog::done(result);
}

std::optional<std::pair<int, int>> BelegNummernBereichWaehlen(int von, int bis, bool hinweis,
                                                              QWidget* owner) {
    TfmPrint_Beleg_Ticket_Range w(owner);
    // A 0 stands for no preset, so it must not appear as a number in the field.
    if (von) w.edBelegNr_Von->setText(QString::number(von));
    if (bis) w.edBelegNr_Bis->setText(QString::number(bis));
    w.lbHint->setVisible(hinweis);
    if (vcl::ShowModal(w) != QDialog::Accepted) return std::nullopt;
    return w.Bereich();
}
