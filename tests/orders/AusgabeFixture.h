#pragma once
// Voucher output on the editor's datasets: a program folder whose report folder holds small
// templates that print their own name, the voucher number and the itemised record's flags, a PDF
// folder of the test, no printer (every print lands as a PDF there), the firm's name and mail text.
#include "tests/orders/AuftragFixture.h"
#include "tests/orders/RechnungPdf.h"

#include "core/uReports.h"
#include "platform/db/Field.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace ausgabe_test {

using namespace auftrag_test;
using beleg_test::pdfText;

// The program and PDF folders of one test, with the firm's settings pointing at them; the
// template helpers and what went to the (absent) printer.
struct AusgabeOrdner {
    QString home, reports, pdfOrdner;

    void einrichten(testdb::Conn& c) {
        home = testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        reports = home + QStringLiteral("/Reports");
        pdfOrdner = home + QStringLiteral("/PDF");
        SetExeDir(GlobalSettings, home);
        GlobalSettings.PrinterIndex = -1;
        QDir().mkpath(reports);
        c.runCommitted(L("UPDATE DEFAULTSETTINGS SET FIRMANAME = 'Nordlicht Hosting GmbH', EMAIL_TEXT = "
                         "'Guten Tag, anbei Ihr Beleg.', REPORTVERZEICHNIS = 'Reports\\', "
                         "DEFAULTPDFVERZEICHNIS = :P"),
                       {{L("P"), pdfOrdner}});
    }
    // A one-page template printing "Vorlage <name> Beleg <number>" and what follows.
    void vorlage(const QString& name, const QString& mehr = {}) {
        QFile f(reports + QLatin1Char('/') + name + QStringLiteral(".frf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("report name=%1\nband type=ReportTitle height=10\n"
                               "  text x=0 y=0 w=170 h=5 | Vorlage %1 Beleg [intBelegNr]%2\n")
                    .arg(name, mehr)
                    .toUtf8());
    }
    // What went to the (absent) printer, in order: "<template> <voucher> x<pages>".
    QStringList gedruckt() const {
        // "<template>_<yyyyMMdd_hhmmsszzz>.pdf", in the order of the time in the name
        static const QRegularExpression druck(QStringLiteral("^(.+)_(\\d{8}_\\d{9})\\.pdf$"));
        static const QRegularExpression beleg(QStringLiteral("Beleg (\\d+)"));
        QList<std::tuple<QString, QString, QString>> files;
        for (const QString& f : QDir(pdfOrdner).entryList(QDir::Files))
            if (const auto m = druck.match(f); m.hasMatch()) files.append({m.captured(2), m.captured(1), f});
        std::sort(files.begin(), files.end());
        QStringList out;
        for (const auto& [zeit, vorlage, f] : files) {
            const QString text = pdfText(QDir(pdfOrdner).filePath(f));
            out << QStringLiteral("%1 %2 x%3")
                       .arg(vorlage, beleg.match(text).captured(1))
                       .arg(text.count(QStringLiteral("Vorlage ")));
        }
        return out;
    }
    void druckeLoeschen() const {
        QDir d(pdfOrdner);
        for (const QString& f : d.entryList(QDir::Files))
            d.remove(f);
    }
    QString datei(const QString& name) const { return QDir(pdfOrdner).filePath(name); }
};

struct AusgabeFixture : AuftragFixture, AusgabeOrdner {
    std::unique_ptr<TfmReport> holder;

    void SetUp() override {
        AuftragFixture::SetUp();
        einrichten(*c);
        c->runCommitted(
            L("UPDATE ADRESSEN SET BELEG_EMAILADRESSE = 'buchhaltung@mueller.example', EMAIL = "
              "'info@mueller.example', REPORT_RECHNUNG = 'Rechnung.frf', REPORT_RECHNUNG_MAIL = "
              "'RechnungMail.frf', REPORT_GUTSCHRIFT = 'Gutschrift.frf', REPORT_GUTSCHRIFT_MAIL = "
              "'GutschriftMail.frf', REPORT_ANGEBOT = 'Angebot.frf', REPORT_ANGEBOT_MAIL = "
              "'AngebotMail.frf', "
              "REPORT_AUFTRAGSBESTAETIGUNG = 'Auftragsbestaetigung.frf', REPORT_AUFTRAGSBEST_MAIL = "
              "'AuftragsbestaetigungMail.frf', KOPIEZAHL_RECHNUNG = 2, KOPIEZAHL_GUTSCHRIFT = 3, "
              "KOPIEZAHL_ANGEBOT = 1, KOPIEZAHL_AUFTRAGSBESTAETIGUNG = 4 WHERE KUNDENNR = :K"),
            {{L("K"), kKunde}});
        c->runCommitted(L("UPDATE BELEGE SET KUNDENFIRMA = 'Müller & Söhne', KUNDENNAME = 'Herrn Meier', "
                          "BELEGDATUM = '2026-03-14', RECHNUNGSLAUFID = 17 WHERE BELEGNR = :NR"),
                        {{L("NR"), kRechnung}});
        for (const char* name :
             {"Rechnung", "RechnungMail", "Gutschrift", "GutschriftMail", "Angebot", "AngebotMail",
              "Auftragsbestaetigung", "AuftragsbestaetigungMail", "ticket", "Packschein"})
            vorlage(L(name));
        vorlage(L("EVN"),
                L(" Druck=[IIF(EVN_perDruck, 'ja', 'nein')] Mail=[IIF(EVN_perMail, 'ja', 'nein')]"));
        tables->IBDefaultSettingsTable->refresh();
        holder = std::make_unique<TfmReport>(&c->db, &c->tr);
        auf(kRechnung);
    }
    void TearDown() override {
        holder.reset();
        AuftragFixture::TearDown();
    }
    void typ(int nr, int belegTyp) {
        c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = :T WHERE BELEGNR = :NR"),
                        {{L("T"), belegTyp}, {L("NR"), nr}});
        auf(nr);
    }
    // A dial-in account of the customer on the voucher, with its two itemised flags.
    void einwahl(int nr, const char* evn, const char* perMail) {
        const int id = c->scalar("SELECT GEN_ID(G_DIALIN_ACCOUNT_ID, 1) FROM RDB$DATABASE").toInt();
        c->runCommitted(
            L("INSERT INTO DIALIN_ACCOUNTS (DIALIN_ACCOUNT_ID, KUNDENNR, LOGIN_USERNAME, AKTIV, "
              "EINZELVERBINDUNGSNACHWEIS, EVN_PERMAIL) VALUES (:ID, :K, 'mueller01', 'j', :E, :M)"),
            {{L("ID"), id}, {L("K"), kKunde}, {L("E"), L(evn)}, {L("M"), L(perMail)}});
        c->runCommitted(
            L("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, INTERNENR, BEZEICHNUNG, PREIS, STUECK, "
              "GESAMTPREIS, MWST) VALUES (:NR, 'DIN', :ID, 'Einwahl', 5, 1, 5, 19)"),
            {{L("NR"), nr}, {L("ID"), id}});
    }
    // The outbox rows in the module's transaction (what its commit would keep).
    int ausgangZeilen() { return c->scalar("SELECT COUNT(*) FROM EMAIL_AUSGANG").toInt(); }
};

} // namespace ausgabe_test
