#pragma once
// The voucher-type dialog: five buttons "[1] Angebot" ... "[5] Stornorechnung"; the types outside
// the allowed set are disabled, and so is their digit key.
#include <QDialog>
#include <QList>

class QPushButton;

class TfmBelegartAuswahl : public QDialog {
    Q_OBJECT
public:
    explicit TfmBelegartAuswahl(const QList<int>& erlaubt, QWidget* owner = nullptr);
    // The type of the button clicked, -1 while none was.
    int Gewaehlt() const { return m_gewaehlt; }
    // The buttons from top to bottom, with the type each stands for.
    const QList<QPushButton*>& Buttons() const { return m_buttons; }
    static const QList<int>& Reihenfolge();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Waehlen(int index);
    QList<QPushButton*> m_buttons;
    int m_gewaehlt = -1;
};

// Shows the dialog; the chosen type, or -1 when it was closed without a choice.
int BelegartAuswaehlen(const QList<int>& erlaubt);
