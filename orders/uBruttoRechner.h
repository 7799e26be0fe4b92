#pragma once
// The gross calculator: the clerk types a gross price, the net price at the VAT rate shows.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TfmBruttoRechner : public QDialog {
    Q_OBJECT
public:
    explicit TfmBruttoRechner(double mwstSatz, QWidget* owner = nullptr);
    QLineEdit *edBruttoPreis, *edNettoPreis;
    QPushButton *btnUebernehmen, *btnAbbrechen;
    // The net value shown; a gross text that is no number raises the conversion error.
    double Netto() const;

    // Round(gross / (rate / 100 + 1) × 100) / 100, ties to even.
    static double NettoAusBrutto(double brutto, double mwstSatz);

private:
    void BruttoGeaendert();
    double m_satz;
};

// Shows the calculator; the net value on Übernehmen, else the default.
double BruttoRechnerZeigen(double mwstSatz, double vorgabe);
