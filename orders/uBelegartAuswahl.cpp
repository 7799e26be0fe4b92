/*
 * Offers the voucher types as a modal column of numbered buttons and hands back the type picked.
 * The position in Reihenfolge ties the parts together: entry i, button i and digit i + 1 stand for
 * the same type. A click and a digit key both end in Waehlen, which stores the type before it
 * closes the dialog.
 */
#include "orders/uBelegartAuswahl.h"

#include "core/uQuandrelLib.h"
#include "platform/vcl/Modal.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {
constexpr int kAbstand = 8;
constexpr int kBreite = 220;
constexpr int kHoehe = 30;
} // namespace

const QList<int>& TfmBelegartAuswahl::Reihenfolge() {
    static const QList<int> r{btAngebot, btAuftragsbestaetigung, btRechnung, btGutschrift, btStornorechnung};
    return r;
}

TfmBelegartAuswahl::TfmBelegartAuswahl(const QList<int>& erlaubt, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmBelegartAuswahl"));
    setWindowTitle(QStringLiteral("Belegart-Auswahl"));
    int y = kAbstand;
    for (int i = 0; i < Reihenfolge().size(); ++i) {
        const int typ = Reihenfolge()[i];
        auto* b = new QPushButton(QStringLiteral("[%1] %2").arg(i + 1).arg(BelegTypTexte().value(typ)), this);
        b->setObjectName(QStringLiteral("btnBelegart%1").arg(i + 1));
        b->setGeometry(kAbstand, y, kBreite, kHoehe);
        b->setEnabled(erlaubt.contains(typ));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { Waehlen(i); });
        m_buttons << b;
        y += kHoehe + kAbstand;
    }
    // y already holds the gap below the last button: five buttons give 8 + 5 × 38 = 198, and the
    // width is 220 + 16 = 236.
    setFixedSize(kBreite + 2 * kAbstand, y);
}

void TfmBelegartAuswahl::Waehlen(int index) {
    m_gewaehlt = Reihenfolge()[index];
    accept();
}

void TfmBelegartAuswahl::keyPressEvent(QKeyEvent* e) {
    // Qt numbers the digit keys consecutively, so key 3 gives index 2.
    const int index = e->key() - Qt::Key_1;
    if (index >= 0 && index < m_buttons.size()) {
        // A disabled button's digit does nothing, as its click cannot.
        if (m_buttons[index]->isEnabled()) m_buttons[index]->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

int BelegartAuswaehlen(const QList<int>& erlaubt) {
    TfmBelegartAuswahl w(erlaubt);
    vcl::ShowModal(w);
    return w.Gewaehlt();
}
