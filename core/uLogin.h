#pragma once
#include <QDialog>
#include <QLabel>

class QComboBox;
class QLineEdit;
namespace db {
class Error;
}

// The clerk's message for a failed connect other than a wrong user name or password: the cause
// and the database as it was named (file or server:path).
QString ConnectFailureMessage(const db::Error& e, const QString& database);
// quandrel.ini names no database: which file, what is wrong (problem, or the file is missing or
// holds no Name) and the keys to set.
QString IniSettingsMessage(const QString& iniPath, const QString& problem);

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
