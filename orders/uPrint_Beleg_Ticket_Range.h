#pragma once
// The number range of the range prints: "Von" and "Bis", preset by the caller. OK keeps the
// dialog open until both hold a whole voucher number.
#include <QDialog>

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmPrint_Beleg_Ticket_Range : public QDialog {
    Q_OBJECT
public:
    explicit TfmPrint_Beleg_Ticket_Range(QWidget* owner = nullptr);

    QLineEdit *edBelegNr_Von, *edBelegNr_Bis;
    QLabel* lbHint;
    QPushButton *btnOk, *btnAbbrechen;

    // Both numbers, when both are whole numbers.
    std::optional<std::pair<int, int>> Bereich() const;

public Q_SLOTS:
    void done(int result) override;
};

// Shows the dialog preset with von and bis (0: empty); the range chosen, none when cancelled.
std::optional<std::pair<int, int>> BelegNummernBereichWaehlen(int von, int bis, bool hinweis = true,
                                                              QWidget* owner = nullptr);
