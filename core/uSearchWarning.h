#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;
class QTimer;

// "Hinweis": tells the clerk that a list window opens without data until a search.
class TfmSearchWarning : public QDialog {
    Q_OBJECT
public:
    explicit TfmSearchWarning(QWidget* owner = nullptr);
    QCheckBox* cbShowed;
    QPushButton* btnOk;
    QTimer* Timer1;

    void Timer1Timer(); // after 4 seconds "Schließen" may be pressed
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
};

// Shows the hint for a topic ("Adressen", "VHosts", "Belege") unless it was dismissed in
// quandrel.ini, section "Warnings".
void ShowSearchWarning(const QString& topic);
