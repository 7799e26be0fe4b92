/*
 * Turns a typed gross price into the net price at a fixed VAT rate, once on each change of the
 * text and again when the dialog is accepted. Both paths use zahl and NettoAusBrutto, so display
 * and result follow one rule. They differ on unreadable text: the display is cleared, while Netto
 * lets the exception out to the caller.
 */
#include "orders/uBruttoRechner.h"

#include "core/uQuandrelLib.h"
#include "platform/vcl/Modal.h"
#include "platform/vcl/SysUtils.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
double zahl(const QString& text) {
    double v = 0;
    if (!vcl::TryStrToFloat(text, v))
        throw std::runtime_error(
            QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text).toStdString());
    return v;
}
} // namespace

TfmBruttoRechner::TfmBruttoRechner(double mwstSatz, QWidget* owner) : QDialog(owner), m_satz(mwstSatz) {
    setObjectName(QStringLiteral("fmBruttoRechner"));
    setWindowTitle(QStringLiteral("Brutto Rechner"));
    setWindowFlag(Qt::Tool);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edBruttoPreis = new QLineEdit(this);
    edBruttoPreis->setObjectName(QStringLiteral("edBruttoPreis"));
    edNettoPreis = new QLineEdit(this);
    edNettoPreis->setObjectName(QStringLiteral("edNettoPreis"));
    edNettoPreis->setReadOnly(true);
    edNettoPreis->setText(QStringLiteral("0"));
    form->addRow(QStringLiteral("Brutto:"), edBruttoPreis);
    form->addRow(QStringLiteral("Netto"), edNettoPreis);
    root->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"), this);
    btnUebernehmen->setDefault(true);
    btnAbbrechen = new QPushButton(QStringLiteral("Ab&brechen"), this);
    buttons->addStretch();
    buttons->addWidget(btnUebernehmen);
    buttons->addWidget(btnAbbrechen);
    root->addLayout(buttons);
    connect(btnUebernehmen, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(edBruttoPreis, &QLineEdit::textChanged, this, [this] {
        // Half-typed input such as a lone minus sign makes zahl throw, and an exception must not
        // travel through Qt's signal dispatch.
        try {
            BruttoGeaendert();
        } catch (const std::exception&) {
            edNettoPreis->clear(); // the number is checked again on Übernehmen
        }
    });
}

double TfmBruttoRechner::NettoAusBrutto(double brutto, double mwstSatz) {
    // At a rate of 19, 119 / 1.19 gives 100, and 10 / 1.19 = 8.4034 gives 8.40.
    return RoundTo2(brutto / (mwstSatz / 100 + 1));
}

void TfmBruttoRechner::BruttoGeaendert() {
    const QString t = edBruttoPreis->text().trimmed();
    edNettoPreis->setText(t.isEmpty() ? QStringLiteral("0")
                                      : vcl::FloatToStr(NettoAusBrutto(zahl(t), m_satz)));
}

double TfmBruttoRechner::Netto() const {
    // Computed from the gross text again, not read back from the formatted net field.
    const QString t = edBruttoPreis->text().trimmed();
    return t.isEmpty() ? 0 : NettoAusBrutto(zahl(t), m_satz);
}

double BruttoRechnerZeigen(double mwstSatz, double vorgabe) {
    TfmBruttoRechner w(mwstSatz);
    // Only a cancelled dialog yields vorgabe; accepting an empty gross field yields 0.
    if (vcl::ShowModal(w) != QDialog::Accepted) return vorgabe;
    return w.Netto();
}
