/*
 * Shows the login dialog and words the messages for a database that cannot be reached or is not
 * configured. The dialog collects input and ends as accepted or rejected, through its two click
 * labels or its key filter. It does not check the name or the password, so its caller reads the
 * public controls afterwards and connects. GlobalSettings must hold the tenants before the dialog
 * is created, as the constructor reads them once. The two message functions work without the
 * dialog and return their text without showing it.
 */
#include "core/uLogin.h"

#include "core/uGlobalSettings.h"
#include "platform/db/Error.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

// Sorts the error with db::connectFailure and picks one sentence for its kind. Login and Other
// share a branch that passes on the database's own wording, since no fixed sentence would fit. A
// new kind needs a case of its own: without one, cause stays empty and the message ends after its
// first line.
QString ConnectFailureMessage(const db::Error& e, const QString& database) {
    QString cause;
    switch (db::connectFailure(e)) {
    case db::ConnectFailure::MissingFile:
        cause = QStringLiteral("Die Datenbankdatei ist nicht vorhanden.");
        break;
    case db::ConnectFailure::NoPermission:
        cause = QStringLiteral("Für die Datenbankdatei fehlt die Berechtigung.");
        break;
    case db::ConnectFailure::InUse:
        cause = QStringLiteral(
            "Die Datenbankdatei ist bereits von einem anderen Firebird-Prozess geöffnet; bitte "
            "verbinden Sie sich über den Server.");
        break;
    case db::ConnectFailure::Refused:
        cause = QStringLiteral(
            "Der Datenbankserver nimmt keine Verbindung an (nicht gestartet oder Port gesperrt).");
        break;
    case db::ConnectFailure::UnknownHost:
        cause = QStringLiteral("Der Name des Datenbankservers ist unbekannt.");
        break;
    case db::ConnectFailure::NoAnswer:
        cause = QStringLiteral("Der Datenbankserver antwortet nicht (Zeitüberschreitung).");
        break;
    case db::ConnectFailure::Login:
    case db::ConnectFailure::Other:
        cause = QStringLiteral("Meldung der Datenbank: ") + e.message();
        break;
    }
    // Both values go in with a single arg call, which replaces the markers in one pass. With two
    // chained calls, a "%2" inside the database path would be taken for a marker.
    return QStringLiteral("Die Verbindung zur Datenbank \u201E%1\u201C ist fehlgeschlagen.\n%2")
        .arg(database, cause);
}

// A given problem goes out as it stands and without the path, so it has to name the file itself if
// the clerk is to see it. The file's existence is looked up just when problem is empty, to tell a
// missing file from one without an entry.
QString IniSettingsMessage(const QString& iniPath, const QString& problem) {
    const QString file = QStringLiteral("\u201E%1\u201C").arg(QDir::toNativeSeparators(iniPath));
    QString text = problem;
    if (text.isEmpty())
        text = QFile::exists(iniPath)
                   ? QStringLiteral("In der Datei %1 ist keine Datenbank eingetragen.").arg(file)
                   : QStringLiteral("Die Datei %1 fehlt.").arg(file);
    return text + QStringLiteral("\nBitte tragen Sie dort im Abschnitt [DATABASE] die Schlüssel Protocol "
                                 "(0 = TCP/IP, 3 = lokale Datei), Server (bei TCP/IP) und Name (Pfad der "
                                 "Datenbank) ein, für Mandanten außerdem SharedFolder.");
}

// Emits on release and not on press, so a clerk who pressed by mistake can drag the pointer off
// the label and let go without effect. The position is relative to the label, as is rect().
void TClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (rect().contains(e->position().toPoint())) Q_EMIT clicked();
}

// Places the controls by fixed coordinates, which is why the size is fixed too. They match what
// paintEvent draws: the dark panel ends at x = 210 and the captions begin at 230.
TfmLogin::TfmLogin(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fmLogin"));
    setWindowTitle(QStringLiteral("Datenbank-Login"));
    setFixedSize(545, 220);

    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, 110, 21);
        l->setStyleSheet(QStringLiteral("color: #1d3557; font-weight: 600;"));
        return l;
    };
    label(QStringLiteral("Benutzername:"), 230, 62);
    label(QStringLiteral("Passwort:"), 230, 92);
    edBenutzername = new QLineEdit(this);
    edBenutzername->setObjectName(QStringLiteral("edBenutzername"));
    edBenutzername->setGeometry(345, 60, 170, 24);
    // Every letter becomes a capital as it is typed (ß has none and stays).
    connect(edBenutzername, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString up = dbctrls::applyCharCase(t, dbctrls::CharCase::Upper);
        if (up != t) {
            // setText moves the cursor to the end, so a letter typed in the middle would throw the
            // clerk out of place without this. The call does not come back into this handler,
            // because textEdited reports typing and not setText.
            const int pos = edBenutzername->cursorPosition();
            edBenutzername->setText(up);
            edBenutzername->setCursorPosition(pos);
        }
    });
    edPasswort = new QLineEdit(this);
    edPasswort->setObjectName(QStringLiteral("edPasswort"));
    edPasswort->setEchoMode(QLineEdit::Password);
    edPasswort->setGeometry(345, 90, 170, 24);
    auto* tenantLabel = label(QStringLiteral("Mandant:"), 230, 122);
    comboMandanten = new QComboBox(this);
    comboMandanten->setObjectName(QStringLiteral("comboMandanten"));
    comboMandanten->setGeometry(345, 120, 170, 24);
    lbFailedLogins = new QLabel(QStringLiteral("Fehlgeschlagene Logins: "), this);
    lbFailedLogins->setObjectName(QStringLiteral("lbFailedLogins"));
    lbFailedLogins->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    lbFailedLogins->setGeometry(230, 152, 285, 20);

    lbOK = new TClickLabel(QStringLiteral("OK"), this);
    lbOK->setObjectName(QStringLiteral("lbOK"));
    lbOK->setGeometry(345, 180, 80, 26);
    lbCancel = new TClickLabel(QStringLiteral("Abbrechen"), this);
    lbCancel->setObjectName(QStringLiteral("lbCancel"));
    lbCancel->setGeometry(435, 180, 80, 26);
    for (TClickLabel* l : {lbOK, lbCancel}) {
        l->setAlignment(Qt::AlignCenter);
        l->setCursor(Qt::PointingHandCursor);
        l->setStyleSheet(QStringLiteral("color: white; background: rgba(29,53,87,200); border-radius: 3px;"));
    }
    connect(lbOK, &TClickLabel::clicked, this, &QDialog::accept);
    connect(lbCancel, &TClickLabel::clicked, this, &QDialog::reject);

    // Stays 0 when the log cannot be read, and 0 hides the label further down. A failure to count
    // therefore looks the same as no failed login and does not stop the login.
    int failed = 0;
    try {
        failed = CountFailedLogins();
    } catch (const EUsersLogError&) {
        // an unreadable log only costs the count
    }
    lbFailedLogins->setText(lbFailedLogins->text() + QLatin1Char(' ') + QString::number(failed));
    lbFailedLogins->setVisible(failed != 0);
    // Filled in the order of the list, so the index of the combo is also the position in
    // GlobalSettings.Tenants.
    for (const auto& t : GlobalSettings.Tenants)
        comboMandanten->addItem(t->Name);
    // Without tenants the combo and its caption are hidden and the current index stays -1, which
    // code reading the index has to allow for.
    const bool tenants = !GlobalSettings.Tenants.empty();
    comboMandanten->setVisible(tenants);
    tenantLabel->setVisible(tenants);
    if (tenants) comboMandanten->setCurrentIndex(0);

    // The dialog sees key presses before its controls.
    for (QWidget* w : {static_cast<QWidget*>(edBenutzername), static_cast<QWidget*>(edPasswort),
                       static_cast<QWidget*>(comboMandanten)})
        w->installEventFilter(this);
    // The dialog filters its own events as well, so Enter and Escape also work while none of the
    // three controls has the focus.
    installEventFilter(this);
    edBenutzername->setFocus();
    // Centres on the area left free by task bars. With 1920 by 1040 available, the centre (959,
    // 519) minus the dialog's own (272, 109) puts the top left corner at (687, 410). Without a
    // primary screen the position is left to the window system.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// Enter leads from the user name to the password and from anywhere else accepts the dialog, so
// name, Enter, password, Enter is a complete login. Returning true keeps the key from the control;
// other keys and events go on to QDialog and work as usual.
bool TfmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        if (watched == edBenutzername)
            edPasswort->setFocus();
        else
            accept();
        return true; // the Enter character itself is swallowed
    }
    if (k->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Paints the whole background itself, in layers: gradient, dark panel, texts, then the frame,
// which would be covered if it came earlier. The child controls are drawn on top afterwards.
void TfmLogin::paintEvent(QPaintEvent*) {
    // The login picture: a calm gradient with the product name on the left.
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0xe8, 0xf1, 0xf8));
    g.setColorAt(1, QColor(0xa8, 0xc5, 0xe0));
    p.fillRect(rect(), g);
    p.fillRect(QRect(0, 0, 210, height()), QColor(0x1d, 0x35, 0x57));
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 60, 210, 40), Qt::AlignCenter, QStringLiteral("Quandrel"));
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 100, 210, 24), Qt::AlignCenter, QStringLiteral("Datenbank-Login"));
    p.setPen(QColor(0x1d, 0x35, 0x57));
    // drawRect puts its right and bottom lines one pixel beyond the given width and height. Less
    // one pixel, they fall on x = 544 and y = 219, the last visible ones, and replace the border
    // that a frameless window lacks.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
