#pragma once
#include <QDialog>
#include <QLabel>

class QComboBox;
class QLineEdit;

// A transparent label over the login picture that acts as a button.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// "Datenbank-Login": a borderless picture dialog with user, password and tenant.
class TfmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfmLogin(QWidget* owner = nullptr);

    QLineEdit* edBenutzername;
    QLineEdit* edPasswort;
    QComboBox* comboMandanten;
    QLabel* lbFailedLogins;
    TClickLabel* lbOK;
    TClickLabel* lbCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
};
