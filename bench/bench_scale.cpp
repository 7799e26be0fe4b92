// The platform at the size of a real hosting firm. Builds a scratch database from the template
// and the patch chain with 100,000 addresses (German names, firms, streets and towns from small
// word lists, fixed seed) and 50,000 due open items, and over the server a 100,000-row table
// with a text blob; then prints every figure beside its raw limit measured in the same run.
//   bench_scale [--dir DIR] [--addresses N] [--items N] [--keep] [--reuse]
//   bench_scale --only NAME --db FILE    one measurement, in a process of its own
// The parent runs each measurement as such a child, so each peak memory is its own. The line
// over the server needs QDR_FB_SERVER, QDR_FB_USER, QDR_FB_PASSWORD and QDR_FB_DBDIR (as
// scripts/test sets them); without them it is skipped with a note.
#include "app/uOverview.h"
#include "bench/BenchDb.h"
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "core/uQuandrelLib.h"
#include "core/uSearchConditions.h"
#include "core/uSecrets.h"
#include "customers/uAdressen.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// ---- measuring -------------------------------------------------------------------------------

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
double StatusKb(const char* key) {
    // The colon belongs to the prefix so that a key matches a whole name and not the start of a
    // longer one. A missing file or line gives 0.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toDouble();
    return 0;
}

// Adds the bytes in use inside malloc's arenas to the large blocks it maps separately; without the
// second part big row buffers would be missing. mallinfo2 counts in size_t, where the older
// mallinfo has int fields that wrap beyond 2 GB.
double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// One result of a child for the parent: "@key value".
void Put(const QString& key, double value) {
    // The key must not contain a blank, because Results::read cuts the line at the first one. Six
    // digits are kept, so large byte counts travel as for example 9.31235e+07. The flush hands the
    // line over even if the child dies later.
    std::printf("@%s %.6g\n", key.toUtf8().constData(), value);
    std::fflush(stdout);
}
// Same line format for text. The value may contain blanks but no line break, which would end it
// for the reader.
void PutText(const QString& key, const QString& value) {
    std::printf("@%s %s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

// Starts from nanoseconds, so that results far below a millisecond, such as one hash lookup, keep
// their fraction; elapsed() would give whole milliseconds.
double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// ---- the connection of a measurement ------------------------------------------------------------

struct ServerEnv {
    QString host = qEnvironmentVariable("QDR_FB_SERVER"), user = qEnvironmentVariable("QDR_FB_USER"),
            password = qEnvironmentVariable("QDR_FB_PASSWORD"), dir = qEnvironmentVariable("QDR_FB_DBDIR");
    // Host, user and directory are required; an empty password is let through and used as it is.
    bool ok() const { return !host.isEmpty() && !user.isEmpty() && !dir.isEmpty(); }
};

using bench::Attach;

// A measurement's attachment; memory figures count from what the process held once attached.
struct Session {
    // The database is declared before the transaction that points to it, so it is built first and
    // destroyed last.
    db::Database d;
    db::Transaction t{&d};
    double startRssKb = 0, startHeap = 0;
    explicit Session(const QString& name, const QString& user = QStringLiteral("SYSDBA"),
                     const QString& password = {}) {
        Attach(d, t, name, user, password);
        d.connect();
        t.start();
        // The baselines are read after connecting and starting the transaction, so the memory the
        // client needs for that is not charged to the measurement.
        startRssKb = StatusKb("VmRSS");
        startHeap = HeapBytes();
    }
    // Must be called while the measured rows are still alive, or "held" misses them. The peak
    // belongs to the whole process and does not fall back, so it describes one measurement as long
    // as the process does just that one. Both values go out in bytes.
    void putMemory(const QString& prefix) const {
        Put(prefix + QStringLiteral(".peak"), (StatusKb("VmHWM") - startRssKb) * 1024.0);
        Put(prefix + QStringLiteral(".held"), HeapBytes() - startHeap);
    }
};

// Every row of a statement, kept as a plain loop keeps it: one QVariant per value.
std::vector<QVariantList> FetchAll(Session& s, const QString& sql,
                                   const QMap<QString, QVariant>& params = {}) {
    // Binds the parameters by name, executes, and copies each row into a list of variants. This is
    // the raw limit the datasets are compared with, so nothing beyond the plain loop belongs here.
    db::Sql q(&s.d, &s.t);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
    std::vector<QVariantList> rows;
    const int n = q.columnCount();
    while (q.next()) {
        QVariantList r;
        r.reserve(n);
        for (int i = 0; i < n; ++i)
            r.append(q.value(i));
        // Moves the finished row into the vector; a copy would add work to the raw figure.
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---- the data ---------------------------------------------------------------------------------

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}
// Splits a list at "|". A word written several times is drawn more often: "GmbH" stands three
// times among the 13 legal forms and "straße" three times among the 10 street endings.
QStringList Words(const char* utf8) {
    return U(utf8).split(QLatin1Char('|'));
}

// Postcodes are plain numbers here, so a leading zero is absent: Leipzig's 4103 becomes "04103" in
// AddressMaker::make. Foreign towns are recognised by the "A-" or "CH-" before their name.
struct Town {
    const char* name;
    int plz;    // first postcode of the town
    int span;   // postcodes it spans
    int weight; // share of the addresses
    const char* area;
};

// Towns with their postcodes and area codes; foreign ones carry their country code.
const Town kTowns[] = {
    {"Berlin", 10115, 4000, 90, "030"},
    {"Hamburg", 20095, 2600, 55, "040"},
    {"München", 80331, 1500, 50, "089"},
    {"Köln", 50667, 480, 35, "0221"},
    {"Frankfurt am Main", 60306, 300, 28, "069"},
    {"Stuttgart", 70173, 450, 24, "0711"},
    {"Düsseldorf", 40210, 420, 22, "0211"},
    {"Leipzig", 4103, 250, 20, "0341"},
    {"Dortmund", 44135, 250, 20, "0231"},
    {"Essen", 45127, 230, 19, "0201"},
    {"Bremen", 28195, 580, 18, "0421"},
    {"Dresden", 1067, 260, 18, "0351"},
    {"Hannover", 30159, 510, 17, "0511"},
    {"Nürnberg", 90402, 90, 17, "0911"},
    {"Duisburg", 47051, 230, 16, "0203"},
    {"Bochum", 44787, 110, 12, "0234"},
    {"Wuppertal", 42103, 300, 12, "0202"},
    {"Bielefeld", 33602, 140, 11, "0521"},
    {"Bonn", 53111, 120, 11, "0228"},
    {"Münster", 48143, 25, 11, "0251"},
    {"Mannheim", 68159, 150, 10, "0621"},
    {"Karlsruhe", 76131, 100, 10, "0721"},
    {"Augsburg", 86150, 50, 10, "0821"},
    {"Wiesbaden", 65183, 25, 9, "0611"},
    {"Mönchengladbach", 41061, 180, 9, "02161"},
    {"Braunschweig", 38100, 30, 8, "0531"},
    {"Chemnitz", 9111, 140, 8, "0371"},
    {"Kiel", 24103, 60, 8, "0431"},
    {"Aachen", 52062, 18, 8, "0241"},
    {"Halle (Saale)", 6108, 25, 8, "0345"},
    {"Magdeburg", 39104, 26, 8, "0391"},
    {"Freiburg im Breisgau", 79098, 30, 8, "0761"},
    {"Lübeck", 23552, 20, 7, "0451"},
    {"Erfurt", 99084, 15, 7, "0361"},
    {"Mainz", 55116, 15, 7, "06131"},
    {"Rostock", 18055, 20, 7, "0381"},
    {"Kassel", 34117, 15, 6, "0561"},
    {"Saarbrücken", 66111, 20, 6, "0681"},
    {"Potsdam", 14467, 15, 6, "0331"},
    {"Osnabrück", 49074, 15, 5, "0541"},
    {"Heidelberg", 69115, 12, 5, "06221"},
    {"Darmstadt", 64283, 15, 5, "06151"},
    {"Regensburg", 93047, 12, 5, "0941"},
    {"Würzburg", 97070, 15, 4, "0931"},
    {"Göttingen", 37073, 15, 4, "0551"},
    {"Ulm", 89073, 10, 4, "0731"},
    {"Offenbach am Main", 63065, 10, 4, "069"},
    {"Jena", 7743, 5, 4, "03641"},
    {"Tübingen", 72070, 6, 3, "07071"},
    {"Gütersloh", 33330, 5, 3, "05241"},
    {"Görlitz", 2826, 3, 2, "03581"},
    {"Lüneburg", 21335, 4, 2, "04131"},
    {"Fürth", 90762, 5, 3, "0911"},
    {"Bamberg", 96047, 5, 2, "0951"},
    {"Zwickau", 8056, 5, 2, "0375"},
    {"Passau", 94032, 5, 2, "0851"},
    {"Flensburg", 24937, 5, 2, "0461"},
    {"Schwäbisch Hall", 74523, 1, 1, "0791"},
    {"Öhringen", 74613, 1, 1, "07941"},
    {"Überlingen", 88662, 1, 1, "07551"},
    {"Garmisch-Partenkirchen", 82467, 1, 1, "08821"},
    {"Bad Homburg vor der Höhe", 61348, 5, 2, "06172"},
    {"Weißenfels", 6667, 1, 1, "03443"},
    {"Füssen", 87629, 1, 1, "08362"},
    {"A-Wien", 1010, 230, 4, "+43 1"},
    {"A-Graz", 8010, 60, 1, "+43 316"},
    {"CH-Zürich", 8001, 60, 2, "+41 44"},
    {"CH-Basel", 4001, 60, 1, "+41 61"},
};

// The list is split on the first call and then kept. Rng::pick returns references into such lists,
// so they have to outlive the call.
const QStringList& FirstNamesMale() {
    static const QStringList w =
        Words("Hans|Peter|Michael|Thomas|Andreas|Wolfgang|Klaus|Jürgen|Günter|Stefan|Christian|Uwe|Werner|"
              "Horst|Frank|Dieter|Manfred|Gerhard|Markus|Bernd|Helmut|Sven|Jörg|Matthias|Ralf|Torsten|Jan|"
              "Tobias|Lukas|Jonas|Felix|Maximilian|Björn|Sören|Kai|Niklas|Florian|Dirk|Holger|René");
    return w;
}
const QStringList& FirstNamesFemale() {
    static const QStringList w =
        Words("Ursula|Monika|Petra|Sabine|Renate|Helga|Karin|Brigitte|Ingrid|Elke|Gabriele|Andrea|Birgit|"
              "Claudia|Susanne|Stefanie|Julia|Anna|Lena|Laura|Sarah|Katharina|Jana|Nicole|Anja|Silke|Jessica|"
              "Jutta|Bärbel|Gisela|Hannelore|Doris|Käthe|Lea|Marie|Sophie|Jördis|Maren|Dörte|Heike");
    return w;
}
// Holds umlauts, ß, apostrophes and a name with a blank, and both "Müller" and "Mueller". Ascii
// turns these two into the same letters, so their matchcodes start alike.
const QStringList& LastNames() {
    static const QStringList w =
        Words("Müller|Schmidt|Schneider|Fischer|Weber|Meyer|Wagner|Becker|Schulz|Hoffmann|Schäfer|Koch|Bauer|"
              "Richter|Klein|Wolf|Schröder|Neumann|Schwarz|Zimmermann|Braun|Krüger|Hofmann|Hartmann|Lange|"
              "Schmitt|Werner|Schmitz|Krause|Meier|Lehmann|Schmid|Schulze|Maier|Köhler|Herrmann|König|Walter|"
              "Mayer|Huber|Kaiser|Fuchs|Peters|Lang|Scholz|Möller|Weiß|Jung|Hahn|Schubert|Vogel|Friedrich|"
              "Keller|Günther|Frank|Berger|Winkler|Roth|Beck|Lorenz|Baumann|Franke|Albrecht|Schuster|Simon|"
              "Ludwig|Böhm|Winter|Kraus|Martin|Schumacher|Krämer|Vogt|Stein|Jäger|Otto|Sommer|Groß|Seidel|"
              "Heinrich|Brandt|Haas|Schreiber|Graf|Schulte|Dietrich|Ziegler|Kuhn|Kühn|Pohl|Engel|Horn|Busch|"
              "Bergmann|Thomas|Voigt|Sauer|Arnold|Wolff|Pfeiffer|Mueller|Großmann|Weißer|Dörr|Nüßlein|"
              "D'Angelo|O'Connor|Öztürk|Çelik|Kowalski|Nowak|Rossi|Papadopoulos|Jansen|de Vries");
    return w;
}
const QStringList& Branches() {
    static const QStringList w =
        Words("Webdesign|IT-Service|Elektrotechnik|Sanitär|Druckerei|Steuerberatung|Immobilien|Autohaus|"
              "Bäckerei|Metzgerei|Gartenbau|Zahnarztpraxis|Rechtsanwälte|Versicherungsbüro|Reisebüro|"
              "Fahrschule|Hotel|Gasthof|Buchhandlung|Apotheke|Malerbetrieb|Dachdeckerei|Tischlerei|"
              "Blumenhaus|Optik|Hörgeräte|Physiotherapie|Architekten|Ingenieurbüro|Werbeagentur|Verlag|"
              "Spedition|Logistik|Fotostudio|Kfz-Werkstatt|Getränkehandel|Brauerei|Weinhandlung|Musikschule");
    return w;
}
const QStringList& FirmWords() {
    static const QStringList w =
        Words("Net|Web|Data|Host|Cyber|Media|Info|Tele|Soft|Digital|Compu|Server|Daten|Netz|Online|Cloud");
    return w;
}
const QStringList& FirmEndings() {
    static const QStringList w =
        Words("werk|haus|point|port|systeme|kontor|zentrum|line|service|technik|lösungen|partner|konzept");
    return w;
}
// "Inh. " ends in a blank; as the last part of a name it is the reason why firm() trims its
// result.
const QStringList& LegalForms() {
    static const QStringList w =
        Words("GmbH|GmbH|GmbH|GmbH & Co. KG|AG|KG|e.K.|GbR|OHG|UG (haftungsbeschränkt)|e.V.|mbH|Inh. ");
    return w;
}
// These are first halves that get an ending from StreetEndings. An entry with a blank, such as "Am
// Sand", counts as a complete name and street() adds just the number.
const QStringList& Streets() {
    static const QStringList w = Words(
        "Haupt|Bahnhof|Garten|Schul|Kirch|Berg|Wald|Linden|Birken|Goethe|Schiller|Mozart|Beethoven|"
        "Friedrich-Ebert-|Kant|Blumen|Rosen|Tannen|Eichen|Buchen|Mühlen|Wiesen|Feld|Dorf|Ring|Industrie|"
        "Post|Markt|Brunnen|Burg|Schloss|Kloster|Hafen|Sonnen|Am Sand|Heide|Lessing|Uhland|Körner|Bismarck");
    return w;
}
const QStringList& StreetEndings() {
    static const QStringList w = Words("straße|straße|straße|weg|weg|allee|platz|gasse|ring|str.");
    return w;
}
const QStringList& Remarks() {
    static const QStringList w =
        Words("Rechnung bitte nur per Post.|Rückruf nur vormittags.|Ansprechpartner ist der Geschäftsführer.|"
              "Zahlt regelmäßig verspätet, Lastschrift angeboten.|Wünscht jährliche Abrechnung.|"
              "Hat zum Monatsende gekündigt, Domains bleiben bis Jahresende.|Neue Bankverbindung ab 1. des "
              "Monats.|Server steht im Rechenzentrum Süd, Rack 14.|Kontakt über die Zentrale, Durchwahl 12.");
    return w;
}

// Writes umlauts and ß as two letters, turns blanks and hyphens into "-" and drops what is neither
// an ASCII letter nor a digit: "Öztürk" gives "Oeztuerk", "de Vries" gives "de-Vries", "D'Angelo"
// gives "DAngelo". Used for mail names and matchcodes.
QString Ascii(const QString& s) {
    QString out;
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'ä':
            out += QStringLiteral("ae");
            break;
        case u'ö':
            out += QStringLiteral("oe");
            break;
        case u'ü':
            out += QStringLiteral("ue");
            break;
        case u'Ä':
            out += QStringLiteral("Ae");
            break;
        case u'Ö':
            out += QStringLiteral("Oe");
            break;
        case u'Ü':
            out += QStringLiteral("Ue");
            break;
        case u'ß':
            out += QStringLiteral("ss");
            break;
        default:
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                out += c;
            else if (c == QLatin1Char(' ') || c == QLatin1Char('-'))
                out += QLatin1Char('-');
        }
    }
    return out;
}

// A generator with a fixed seed, so a new one repeats the same sequence. An extra or missing draw
// shifts the values drawn after it, which changes the generated data and makes its figures harder
// to compare with earlier ones.
struct Rng {
    std::mt19937 gen{20261221};
    // n must be greater than 0; the result runs from 0 to n - 1. pick passes the size of its list,
    // so that list must not be empty.
    int below(int n) { return int(gen() % unsigned(n)); }
    // Compares in thousandths: chance(48) is true for 480 of the 1000 possible draws.
    bool chance(int percent) { return below(1000) < percent * 10; }
    const QString& pick(const QStringList& l) { return l.at(below(int(l.size()))); }
};

// One row of ADRESSEN before it is written. The QVariant members start out null and stay so where
// they do not apply, which becomes NULL in the database.
struct Address {
    int adressNr = 0;
    QString anrede, matchcode, firma, name, strasse, land, plz, ort, telefon, email, bemerkungen;
    bool kunde = true, lieferant = false, reseller = false, anschriftFalsch = false;
    QVariant kundenNr, lieferantenNr, resellerNr, zugeordneterReseller, nichtAbrechnenBis, guthaben;
    int sachbearbeiter = 1;
    QDate erstkontakt;
};

// Makes the addresses one after another. Customer, supplier and reseller numbers and the used
// matchcodes are carried from call to call, so make has to be called in sequence on a single
// object for one database.
class AddressMaker {
public:
    // Sums the town weights once, because pickTown draws from this total. The count is needed to
    // keep the number of resellers about the same at any size.
    explicit AddressMaker(int count) : m_count(count) {
        for (const Town& t : kTowns)
            m_totalWeight += t.weight;
    }
    Address make(int i) {
        Address a;
        a.adressNr = i + 1;
        const Town& town = pickTown();
        QString ortName = U(town.name);
        a.land = QStringLiteral("D");
        // "A-Wien" is split at its first hyphen into country "A" and town "Wien". Foreign
        // postcodes have four digits and are written as they are, while German ones are filled up
        // to five, 1067 to "01067".
        if (ortName.startsWith(QLatin1String("A-")) || ortName.startsWith(QLatin1String("CH-"))) {
            a.land = ortName.section(QLatin1Char('-'), 0, 0);
            ortName = ortName.section(QLatin1Char('-'), 1);
            a.plz = QString::number(town.plz + r.below(town.span));
        } else {
            a.plz = QStringLiteral("%1").arg(town.plz + r.below(town.span), 5, 10, QLatin1Char('0'));
        }
        a.ort = ortName;
        const bool female = r.chance(48);
        const QString first = r.pick(female ? FirstNamesFemale() : FirstNamesMale());
        const QString last = r.pick(LastNames());
        a.name = first + QLatin1Char(' ') + last;
        a.anrede = female ? QStringLiteral("Frau") : QStringLiteral("Herr");
        // 45 of 100 addresses become firms. They keep the person in name but are addressed as
        // "Firma" and later get their matchcode and mail domain from the firm.
        if (r.chance(45)) {
            a.anrede = QStringLiteral("Firma");
            a.firma = firm(last, ortName);
        }
        a.strasse = street();
        a.telefon = QStringLiteral("%1 %2").arg(U(town.area)).arg(100000 + r.below(8999999));
        // A firm's domain comes from the first two words of its name: "Müller Optik GmbH" gives
        // "mueller-optik.de". People get one of a few general mail domains.
        const QString domain =
            a.firma.isEmpty()
                ? QStringLiteral("%1.de").arg(r.pick(Words("web|t-online|gmx|freenet|posteo|mailbox")))
                : Ascii(a.firma.section(QLatin1Char(' '), 0, 1)).toLower() + QStringLiteral(".de");
        a.email = (a.firma.isEmpty() ? Ascii(first).toLower() + QLatin1Char('.') + Ascii(last).toLower()
                                     : QStringLiteral("info")) +
                  QLatin1Char('@') + domain;
        a.email = a.email.left(62);
        a.matchcode = matchcode(a.firma.isEmpty() ? last : a.firma, ortName);
        a.sachbearbeiter = 1 + r.below(12);
        // First contacts lie up to ten years back. One address in a hundred is then moved into the
        // last 30 days, so that recent ones exist too.
        a.erstkontakt = QDate::currentDate().addDays(-r.below(3650));
        if (r.chance(1)) a.erstkontakt = QDate::currentDate().addDays(-r.below(30));
        if (r.chance(10)) a.bemerkungen = r.pick(Remarks()) + QLatin1Char(' ') + r.pick(Remarks());
        // Kinds: customers with numbers from 10001, some suppliers, about 200 resellers.
        a.kunde = !r.chance(3);
        // Whoever is no customer becomes a supplier, so no address is left without a kind; one
        // customer in a hundred is a supplier as well.
        a.lieferant = !a.kunde || r.chance(1);
        // The chance is 203 in m_count, which gives about 200 resellers at 100,000 addresses as
        // well as at 10,000. With 203 addresses or fewer each customer becomes one.
        a.reseller = a.kunde && r.below(m_count) < 203;
        // Customer numbers run without gaps from 10001. InsertDueItems relies on this when it
        // draws a customer from the count alone.
        if (a.kunde) a.kundenNr = 10001 + m_customers++;
        if (a.lieferant) a.lieferantenNr = 1 + m_suppliers++;
        if (a.reseller) a.resellerNr = 1 + m_resellers++;
        // Draws among the resellers made so far, so the number given exists already; before the
        // first reseller nobody is assigned.
        if (a.kunde && m_resellers > 0 && r.chance(5)) a.zugeordneterReseller = 1 + r.below(m_resellers);
        // Two draws in a row, 1 % and then 30 %, mark about 3 addresses in 1000.
        a.anschriftFalsch = r.chance(1) && r.chance(30);
        if (r.chance(1)) a.nichtAbrechnenBis = QDate::currentDate().addDays(1 + r.below(200));
        if (r.chance(2)) a.guthaben = double(1 + r.below(50000)) / 100.0;
        return a;
    }
    int customers() const { return m_customers; }

private:
    // Weighted choice: walks the towns and takes each weight off the drawn number until it falls
    // inside one. With 100, Berlin's 90 leaves 10, which lies within Hamburg's 55. The draw is
    // below the sum of the weights, so the return after the loop is not reached.
    const Town& pickTown() {
        int w = r.below(m_totalWeight);
        for (const Town& t : kTowns) {
            if (w < t.weight) return t;
            w -= t.weight;
        }
        return kTowns[0];
    }
    // Chooses one of five name patterns with equal chance and cuts the result to 50 characters.
    // Patterns that end in a legal form are trimmed first.
    QString firm(const QString& last, const QString& ort) {
        switch (r.below(5)) {
        case 0:
            return QStringLiteral("%1 %2 %3")
                .arg(last, r.pick(Branches()), r.pick(LegalForms()))
                .trimmed()
                .left(50);
        case 1:
            return QStringLiteral("%1 & %2 %3")
                .arg(last, r.pick(LastNames()), r.pick(LegalForms()))
                .trimmed()
                .left(50);
        case 2:
            return QStringLiteral("%1%2 %3")
                .arg(r.pick(FirmWords()), r.pick(FirmEndings()), r.pick(LegalForms()))
                .trimmed()
                .left(50);
        case 3:
            return QStringLiteral("%1 %2").arg(r.pick(Branches()), ort).left(50);
        default:
            return QStringLiteral("%1 %2 %3")
                .arg(r.pick(Branches()), last, r.pick(LegalForms()))
                .trimmed()
                .left(50);
        }
    }
    QString street() {
        const QString base = r.pick(Streets());
        const QString number =
            QString::number(1 + r.below(180)) + (r.chance(8) ? QStringLiteral("a") : QString());
        if (base.contains(QLatin1Char(' '))) return base + QLatin1Char(' ') + number;
        return base + r.pick(StreetEndings()) + QLatin1Char(' ') + number;
    }
    // Four letters of the name and four of the town, upper case; a counter keeps it unique.
    QString matchcode(const QString& name, const QString& ort) {
        // Blanks and hyphens are taken out before the cut, so that four real letters count: "de
        // Vries" in Köln gives "DEVRKOEL".
        const QString base =
            (Ascii(name).remove(QLatin1Char('-')).left(4) + Ascii(ort).remove(QLatin1Char('-')).left(4))
                .toUpper();
        // The first use of a code stays plain, the next get 2, 3 and so on. A base has at most 8
        // characters, so a counter of up to four digits fits the limit of 12 uncut.
        const int n = ++m_codes[base];
        return n == 1 ? base : (base + QString::number(n)).left(12);
    }
    Rng r;
    int m_count;
    int m_totalWeight = 0;
    int m_customers = 0, m_suppliers = 0, m_resellers = 0;
    QHash<QString, int> m_codes;
};

// Turns an empty text into NULL. SearchCases depends on it when it looks for an address with FIRMA
// IS NOT NULL.
QVariant Text(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

void InsertAddresses(db::Database& d, db::Transaction& t, int count, int& customers) {
    // Takes the lowest dunning kind the schema brought along, once for all the addresses, instead
    // of assuming a fixed id.
    const QVariant mahnart =
        db::Sql::scalar(&d, &t, QStringLiteral("SELECT MIN(MAHNARTEN_ID) FROM MAHNARTEN"));
    db::Sql ins(&d, &t);
    ins.setSql(QStringLiteral(
        "INSERT INTO ADRESSEN (ADRESSNR, ANREDE, MATCHCODE, FIRMA, NAME, STRASSE, LANDESKENNZAHL, PLZ, ORT, "
        "TELEFON1, EMAIL, BEMERKUNGEN, KUNDE, LIEFERANT, RESELLER, KUNDENNR, LIEFERANTENNR, RESELLERNR, "
        "ZUGEORDNETER_RESELLER, SACHBEARBEITER, ERSTKONTAKT, FREIERSUPPORTBIS, HAT_RABATTE, "
        "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, POSTANSCHRIFT_FALSCH, NICHTABRECHNEN_BIS, MAHNEN, "
        "MAHNART, LIEFERSPERRE, RESELLERPREISE, OHNEMWST, PARTNERNR_AKTIV, RECHNUNGPERMAIL, "
        "RECHNUNGPERDRUCK, "
        "ZAHLUNGSART, WAEHRUNG_VK, ZAHLUNGSINTERVALL, STATUS, KREDITLIMIT, GESAMTUMSATZ, "
        "GUTHABENKONTO_BETRAG) "
        "VALUES (:NR, :ANREDE, :MC, :FIRMA, :NAME, :STRASSE, :LAND, :PLZ, :ORT, :TEL, :EMAIL, :BEM, :KUNDE, "
        ":LIEF, :RES, :KNR, :LNR, :RNR, :ZRES, :SB, :EK, :EK, 'j', 'n', 'n', :FALSCH, :NAB, 'j', :MA, 'n', "
        "'n', "
        "'n', 'n', 'j', 'n', :ZA, 'EUR', 0, 2, 2500, 0, :GUTHABEN)"));
    // Prepared once and executed with new values per row. The transaction is the caller's, which
    // also commits.
    ins.prepare();
    AddressMaker maker(count);
    auto yn = [](bool b) { return b ? QStringLiteral("j") : QStringLiteral("n"); };
    for (int i = 0; i < count; ++i) {
        const Address a = maker.make(i);
        ins.setInt(QStringLiteral("NR"), a.adressNr);
        ins.setParam(QStringLiteral("ANREDE"), a.anrede);
        ins.setParam(QStringLiteral("MC"), a.matchcode);
        ins.setParam(QStringLiteral("FIRMA"), Text(a.firma));
        ins.setParam(QStringLiteral("NAME"), a.name);
        ins.setParam(QStringLiteral("STRASSE"), a.strasse);
        ins.setParam(QStringLiteral("LAND"), a.land);
        ins.setParam(QStringLiteral("PLZ"), a.plz);
        ins.setParam(QStringLiteral("ORT"), a.ort);
        ins.setParam(QStringLiteral("TEL"), a.telefon.left(20));
        ins.setParam(QStringLiteral("EMAIL"), a.email);
        ins.setParam(QStringLiteral("BEM"), Text(a.bemerkungen));
        ins.setParam(QStringLiteral("KUNDE"), yn(a.kunde));
        ins.setParam(QStringLiteral("LIEF"), yn(a.lieferant));
        ins.setParam(QStringLiteral("RES"), yn(a.reseller));
        // Null for addresses without such a number. A parameter keeps its value until it is set
        // again, so these lines must run for each row, or a number would carry over to the next
        // address.
        ins.setParam(QStringLiteral("KNR"), a.kundenNr);
        ins.setParam(QStringLiteral("LNR"), a.lieferantenNr);
        ins.setParam(QStringLiteral("RNR"), a.resellerNr);
        ins.setParam(QStringLiteral("ZRES"), a.zugeordneterReseller);
        ins.setInt(QStringLiteral("SB"), a.sachbearbeiter);
        ins.setDate(QStringLiteral("EK"), a.erstkontakt);
        ins.setParam(QStringLiteral("FALSCH"), yn(a.anschriftFalsch));
        ins.setParam(QStringLiteral("NAB"), a.nichtAbrechnenBis);
        ins.setParam(QStringLiteral("MA"), mahnart);
        // Every fourth address pays by direct debit if it is a customer; the others get bank
        // transfer.
        ins.setParam(QStringLiteral("ZA"), a.kunde && (i % 4 == 0) ? U("ELV") : U("ÜBW"));
        ins.setParam(QStringLiteral("GUTHABEN"), a.guthaben);
        ins.execute();
    }
    // Hands back how many customer numbers were given out, the range InsertDueItems draws from.
    customers = maker.customers();
}

// Invoices due since two weeks up to a year, none dunned yet, a quarter by direct debit.
void InsertDueItems(db::Database& d, db::Transaction& t, int count, int customers) {
    db::Sql ins(&d, &t);
    ins.setSql(QStringLiteral(
        "INSERT INTO OFFENEPOSTEN (OPNR, OPART, BELEGTYP, BELEGNR, KUNDENNR, BELEGDATUM, FAELLIGAM, "
        "BELEGBETRAG, "
        "BELEGWAEHRUNG, ZAHLUNGSART, TAGENETTO, BISHERBEZAHLT, ABGESCHLOSSEN, LASTSCHRIFT, MAHNSTUFE, "
        "MAHNEN) "
        "VALUES (:NR, 0, 0, :BELEG, :KNR, :DATUM, :FAELLIG, :BETRAG, 'EUR', :ZA, 14, 0, 'n', :LS, 0, 'j')"));
    ins.prepare();
    Rng r;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < count; ++i) {
        // Document dates lie 14 to 363 days back. With 14 days to pay, the due dates run from 349
        // days ago to today, so no item lies in the future.
        const QDate datum = today.addDays(-14 - r.below(350));
        // One draw decides both the payment kind and the debit flag below, so the two cannot
        // contradict each other.
        const bool debit = r.chance(25);
        ins.setInt(QStringLiteral("NR"), i + 1);
        ins.setInt(QStringLiteral("BELEG"), 200001 + i);
        // Needs at least one customer, as below(0) has no result. The numbers follow each other
        // from 10001, so each draw meets an existing customer.
        ins.setInt(QStringLiteral("KNR"), 10001 + r.below(customers));
        ins.setDate(QStringLiteral("DATUM"), datum);
        ins.setDate(QStringLiteral("FAELLIG"), datum.addDays(14));
        // Amounts are drawn in cents and divided, from 5.00 to 2504.99.
        ins.setDouble(QStringLiteral("BETRAG"), double(500 + r.below(250000)) / 100.0);
        ins.setParam(QStringLiteral("ZA"), debit ? U("ELV") : U("ÜBW"));
        ins.setParam(QStringLiteral("LS"), debit ? U("j") : U("n"));
        ins.execute();
    }
}

void BuildDatabase(const QString& path, int addresses, int items) {
    // The old file goes first, so that the schema is built into an empty database.
    QFile::remove(path);
    db::Database d;
    db::Transaction t(&d);
    Attach(d, t, path);
    // Set after the connection data and before BuildSchema starts; asks for writes that do not
    // wait for the disk, which shortens the filling of a file that can be rebuilt.
    d.setParam(QStringLiteral("force_write"), QStringLiteral("0"));
    QElapsedTimer timer;
    timer.start();
    int patches = 0;
    const int failed = bench::BuildSchema(d, &patches);
    t.commit();
    std::printf("schema: template and %d patches in %.1f s (%d refused)\n", patches, Ms(timer) / 1000,
                failed);
    timer.restart();
    int customers = 0;
    // Addresses and open items are written in one transaction each, and each commit counts in the
    // time printed after it.
    t.start();
    InsertAddresses(d, t, addresses, customers);
    t.commit();
    std::printf("%d addresses in %.1f s\n", addresses, Ms(timer) / 1000);
    timer.restart();
    t.start();
    InsertDueItems(d, t, items, customers);
    t.commit();
    std::printf("%d due open items in %.1f s\n", items, Ms(timer) / 1000);
    // Sends the build times out before the long measurements begin, also when the output goes to a
    // file or a pipe.
    std::fflush(stdout);
    d.disconnect();
}

// ---- dataset open against the raw fetch ---------------------------------------------------------

const QString kListSql = QStringLiteral(
    "SELECT ADRESSNR, KUNDENNR, DISPLAYNAME, FIRMA, NAME, STRASSE, LANDESKENNZAHL, PLZ, ORT, TELEFON1, EMAIL "
    "FROM ADRESSEN ORDER BY DISPLAYNAME, ADRESSNR");

// Times the open call alone; the row count is read after the clock. The dataset is still open when
// the memory is put, so its rows are part of "held".
void OpenDataSet(Session& s, db::DataSet& ds, const QString& key) {
    ds.setDatabase(&s.d);
    QElapsedTimer t;
    t.start();
    ds.open();
    Put(key + QStringLiteral(".ms"), Ms(t));
    Put(key + QStringLiteral(".rows"), ds.recordCount());
    s.putMemory(key);
}

// Counterpart of OpenDataSet for the raw fetch. The rows stay in a local until putMemory has run;
// dropping them earlier would make the heap figure meaningless.
void OpenRaw(Session& s, const QString& sql, const QString& key) {
    QElapsedTimer t;
    t.start();
    const std::vector<QVariantList> rows = FetchAll(s, sql);
    Put(key + QStringLiteral(".ms"), Ms(t));
    Put(key + QStringLiteral(".rows"), double(rows.size()));
    s.putMemory(key);
}

void MeasureOpenQuery(Session& s) {
    db::Query q;
    q.setSql(kListSql);
    // The keys of the datasets and of their raw partners differ by ".sql"; PrintTables joins the
    // two by these names.
    OpenDataSet(s, q, QStringLiteral("open.query"));
}
void MeasureOpenQueryRaw(Session& s) {
    OpenRaw(s, kListSql, QStringLiteral("open.query.sql"));
}
void MeasureOpenTable(Session& s) {
    db::Table t;
    t.setTableName(QStringLiteral("ADRESSEN"));
    OpenDataSet(s, t, QStringLiteral("open.table"));
}
void MeasureOpenTableRaw(Session& s) {
    // Reads the same columns as the table component but asks for no order, so the figure is the
    // bare transfer of the rows.
    OpenRaw(s, QStringLiteral("SELECT * FROM ADRESSEN"), QStringLiteral("open.table.sql"));
}

// ---- walking, locating ------------------------------------------------------------------------

enum class Walk { Plain, Grid, GridDisabled };

// Steps through the same list without a grid, with a shown grid, and with a grid whose updates are
// held back, so that the differences are the price of the grid.
void MeasureWalk(Session& s, Walk kind, const QString& key) {
    db::Query q;
    q.setDatabase(&s.d);
    q.setSql(kListSql);
    q.open();
    // Declared after the query, so the grid goes first, then the data source, then the query; each
    // is gone before the object it points to.
    std::unique_ptr<dbctrls::DataSource> src;
    std::unique_ptr<dbctrls::DBGrid> grid;
    if (kind != Walk::Plain) {
        src = std::make_unique<dbctrls::DataSource>(nullptr, &q);
        grid = std::make_unique<dbctrls::DBGrid>();
        grid->setDataSource(src.get());
        grid->setColumns(
            {dbctrls::DBGridColumn(QStringLiteral("KUNDENNR"), QStringLiteral("Kunden-Nr."), 80),
             dbctrls::DBGridColumn(QStringLiteral("DISPLAYNAME"), QStringLiteral("Name / Firma"), 220),
             dbctrls::DBGridColumn(QStringLiteral("ORT"), QStringLiteral("Ort"), 160)});
        grid->resize(800, 600);
        grid->show();
        // Lets the grid do its first layout and painting before the clock starts.
        QApplication::processEvents();
    }
    QElapsedTimer t;
    t.start();
    // Counted in the time, as is enableControls after the loop, because a caller pays for both.
    if (kind == Walk::GridDisabled) q.disableControls();
    int n = 0;
    for (q.first(); !q.eof(); q.next())
        ++n;
    if (kind == Walk::GridDisabled) q.enableControls();
    // Repaints queued during the walk are carried out here, inside the timing; otherwise the
    // grid's cost would be partly left out.
    QApplication::processEvents();
    Put(key + QStringLiteral(".ms"), Ms(t));
    Put(key + QStringLiteral(".rows"), n);
}

// Collects the keys in list order, draws 200 of them with the fixed seed and looks each up, first
// with locate and then in a hash. The list must have at least one row, because the draw needs a
// non-empty range.
void MeasureLocate(Session& s) {
    db::Query q;
    q.setDatabase(&s.d);
    q.setSql(kListSql);
    q.open();
    std::vector<int> keys;
    keys.reserve(size_t(q.recordCount()));
    // The field is looked up by name once and follows the current row, so the loop does not repeat
    // the search for it.
    const db::Field* nr = q.fieldByName(QStringLiteral("ADRESSNR"));
    for (q.first(); !q.eof(); q.next())
        keys.push_back(nr->asInteger());
    Rng r;
    std::vector<int> wanted;
    for (int i = 0; i < 200; ++i)
        wanted.push_back(keys[size_t(r.below(int(keys.size())))]);
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (int k : wanted)
        found += q.locate(QStringLiteral("ADRESSNR"), k) ? 1 : 0;
    // An average per call: 200 lookups in 500 ms are reported as 2.5 ms. The number found should
    // be 200, since the keys come from the same list.
    Put(QStringLiteral("locate.ms"), Ms(t) / double(wanted.size()));
    Put(QStringLiteral("locate.found"), found);
    // The limit: a hash from key to row, built once.
    t.restart();
    QHash<int, int> index;
    index.reserve(int(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i)
        index.insert(keys[i], int(i));
    // Building the index is reported apart from the lookups; PrintTables shows it in the label, so
    // the fast lookup is not read as free.
    Put(QStringLiteral("locate.hash.build"), Ms(t));
    t.restart();
    int hits = 0;
    for (int k : wanted)
        hits += index.contains(k) ? 1 : 0;
    Put(QStringLiteral("locate.hash.ms"), Ms(t) / double(wanted.size()));
    Put(QStringLiteral("locate.hash.found"), hits);
}

// ---- a text blob over the server --------------------------------------------------------------

void MeasureBlobOverServer(int rows) {
    // Needs a server, so it works on a small database of its own and not on the scratch file.
    // Without the settings it puts the key "blob.skipped", which makes PrintTables print one line
    // with the reason in place of the three figures.
    const ServerEnv env;
    if (!env.ok()) {
        PutText(QStringLiteral("blob.skipped"), QStringLiteral("QDR_FB_SERVER/USER/PASSWORD/DBDIR not set"));
        return;
    }
    // The process id in the name keeps runs at the same time from using one file.
    const QString file =
        env.dir + QStringLiteral("/bench_scale_blob_%1.fdb").arg(QCoreApplication::applicationPid());
    // "host:path" makes the client go through the server, which is what is measured; the path
    // alone would be opened locally.
    const QString name = env.host + QLatin1Char(':') + file;
    {
        db::Database d;
        db::Transaction t(&d);
        Attach(d, t, name, env.user, env.password);
        d.createDatabase();
        db::Sql::exec(
            &d, &t,
            QStringLiteral("CREATE TABLE BENCH_NOTIZEN (ID INTEGER NOT NULL PRIMARY KEY, ADRESSNR INTEGER, "
                           "DATUM DATE, BETREFF VARCHAR(60), NOTIZ BLOB SUB_TYPE TEXT)"));
        // The new table has to be committed before the block below can insert into it.
        t.commit();
        // Filled on the server: a few hundred characters of German text per row.
        db::Sql fill(&d, &t);
        // The ":I" in the block are variables of the block itself and not parameters to be bound,
        // so raw is switched on before the text is set.
        fill.setRaw(true);
        fill.setSql(
            QStringLiteral(
                "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                "INSERT INTO BENCH_NOTIZEN VALUES (:I, MOD(:I * 7, 100000) + 1, DATEADD(-MOD(:I, 900) DAY TO "
                "CURRENT_DATE), 'Rückruf wegen Rechnung ' || :I, 'Kunde bittet um Rückruf wegen der Rechnung "
                "Nr. ' || (200000 + :I) || '. Die Lastschrift wurde zurückgegeben, neue Bankverbindung "
                "folgt. "
                "Gesprächsnotiz: Herr Müller meldet sich nächste Woche; bis dahin bitte nicht mahnen. Die "
                "Domain bleibt aktiv, der Server wird zum Monatsende gekündigt.'); I = I + 1; END END")
                .arg(rows));
        fill.execute();
        t.commit();
        d.disconnect();
    }
    // One attachment each; only heap figures are kept here, the four share one process.
    auto attached = [&](const std::function<void(Session&)>& work) {
        // Opens a new attachment per measurement and closes it when the work returns, so none
        // starts with the transaction or the rows of the one before.
        Session s(name, env.user, env.password);
        work(s);
    };
    const QString noBlob = QStringLiteral("SELECT ID, ADRESSNR, DATUM, BETREFF FROM BENCH_NOTIZEN");
    attached([&](Session& s) {
        db::Table t;
        t.setTableName(QStringLiteral("BENCH_NOTIZEN"));
        OpenDataSet(s, t, QStringLiteral("blob.table"));
    });
    attached([&](Session& s) {
        db::Query q;
        q.setSql(noBlob);
        OpenDataSet(s, q, QStringLiteral("blob.query"));
    });
    attached([&](Session& s) {
        OpenRaw(s, QStringLiteral("SELECT * FROM BENCH_NOTIZEN"), QStringLiteral("blob.sql"));
    });
    attached([&](Session& s) { OpenRaw(s, noBlob, QStringLiteral("blob.sql.noblob")); });
    // By now the sessions have closed the database. The directory has to be reachable for this
    // process under the same path as for the server.
    QFile::remove(file);
}

// ---- the address search -------------------------------------------------------------------------

enum class SearchField {
    MatchCode,
    KundenNr,
    Plz,
    Ort,
    Sachbearbeiter,
    // Name, Firma, Telefon and Email must stay together in this order: IndexedSearchSql uses their
    // distance from Name as an index into its column names.
    Name,
    Firma,
    Telefon,
    Email,
    All,
    Lieferanten
};

// One search of the table: its label, the field it is typed into, and the text. The text is empty
// for the two cases that have no input field.
struct SearchCase {
    QString label;
    SearchField field;
    QString typed;
};

// Returns null for "all" and for the suppliers, which are not typed; RunAddressSearch checks for
// that.
QLineEdit* EditOf(TfmAdressen& w, SearchField f) {
    switch (f) {
    case SearchField::MatchCode:
        return w.edSuchMatchcode;
    case SearchField::KundenNr:
        return w.edSuchKundenNr;
    case SearchField::Plz:
        return w.edSuchPLZ;
    case SearchField::Ort:
        return w.edSuchOrt;
    case SearchField::Sachbearbeiter:
        return w.edSuchSachbearbeiter;
    case SearchField::Name:
        return w.edSuchName;
    case SearchField::Firma:
        return w.edSuchFirma;
    case SearchField::Telefon:
        return w.edSuchTelefon;
    case SearchField::Email:
        return w.edSuchEmail;
    case SearchField::All:
    case SearchField::Lieferanten:
        return nullptr;
    }
    return nullptr;
}

// What the clerk types, taken from one address of the generated data.
QList<SearchCase> SearchCases(Session& s, int addresses) {
    db::Sql q(&s.d, &s.t);
    q.setSql(
        QStringLiteral("SELECT MATCHCODE, KUNDENNR, PLZ, ORT, SACHBEARBEITER, NAME, FIRMA, TELEFON1, EMAIL "
                       "FROM ADRESSEN WHERE ADRESSNR >= :NR AND KUNDENNR IS NOT NULL AND FIRMA IS NOT NULL "
                       "ORDER BY ADRESSNR ROWS 1"));
    // Starts a little before the middle of the data, at address 47110 of 100,000, and takes the
    // next one that has a customer number and a firm, so that each typed case gets a text.
    q.setInt(QStringLiteral("NR"), addresses * 4711 / 10000);
    q.execute();
    q.next();
    // The last word of the name and the first word of the firm, as "contains" searches; a name
    // such as "de Vries" is searched as "vries".
    const QString last = q.asString(QStringLiteral("NAME")).section(QLatin1Char(' '), -1);
    const QString firmWord = q.asString(QStringLiteral("FIRMA")).section(QLatin1Char(' '), 0, 0);
    const QString tel = q.asString(QStringLiteral("TELEFON1"));
    // The typed texts are mostly beginnings or parts in lower case, so the searches cannot succeed
    // by exact comparison. The order of the list gives the numbers in the result keys and the rows
    // of the printed table.
    return {
        {QStringLiteral("Matchcode"), SearchField::MatchCode,
         q.asString(QStringLiteral("MATCHCODE")).left(6).toLower()},
        {QStringLiteral("Kunden-Nr."), SearchField::KundenNr, q.asString(QStringLiteral("KUNDENNR")).left(4)},
        {QStringLiteral("PLZ"), SearchField::Plz, q.asString(QStringLiteral("PLZ")).left(3)},
        {QStringLiteral("Ort"), SearchField::Ort, q.asString(QStringLiteral("ORT")).left(6).toLower()},
        {QStringLiteral("Sachbearbeiter"), SearchField::Sachbearbeiter,
         q.asString(QStringLiteral("SACHBEARBEITER"))},
        {QStringLiteral("Name enthält"), SearchField::Name, last.toLower()},
        {QStringLiteral("Firma enthält"), SearchField::Firma, firmWord.toLower()},
        {QStringLiteral("Telefon enthält"), SearchField::Telefon, tel.right(6)},
        {QStringLiteral("E-Mail enthält"), SearchField::Email,
         q.asString(QStringLiteral("EMAIL")).section(QLatin1Char('@'), 1)},
        {QStringLiteral("alle (Strg+Enter)"), SearchField::All, QString()},
        {QStringLiteral("Nur Lieferanten anzeigen"), SearchField::Lieferanten, QString()},
    };
}

// The address search as the clerk runs it: the window's search fields and its search step (the
// condition and the list come from its data module TdmAdressen), the address count included.
double RunAddressSearch(TfmAdressen& w, const SearchCase& c, QString& sql, QMap<QString, QVariant>& params) {
    // Empties the search fields first, because a text left from the previous case would narrow
    // this one.
    for (QLineEdit* e : w.findChildren<QLineEdit*>())
        if (e->objectName().startsWith(QLatin1String("edSuch"))) e->clear();
    if (QLineEdit* e = EditOf(w, c.field)) e->setText(c.typed);
    QElapsedTimer t;
    t.start();
    // For the suppliers the checkbox itself is the search, so the clock covers setChecked. For the
    // others the box is cleared before the clock restarts, and whatever that sets off is not
    // counted.
    if (c.field == SearchField::Lieferanten) {
        w.acNurLieferanten->setChecked(true);
    } else {
        w.acNurLieferanten->setChecked(false);
        t.restart();
        w.SearchTimerTimer();
    }
    const double ms = Ms(t);
    // Hands back the list's own statement and its values, so that MeasureSearches can run exactly
    // the same query without the window.
    sql = w.ibqryIndey->sql();
    params.clear();
    for (const db::Param& p : w.ibqryIndey->params())
        params.insert(p.name(), p.value());
    return ms;
}

// The index list's statement in the form the indexes serve: the sort names the column's own
// collation, so it sorts exactly as "order by Displayname" but on the rows found, instead of
// walking the name index over the whole table.
QString AddressListSql(const QString& condition) {
    QStringList lines{
        QStringLiteral("select DISPLAYNAME, ADRESSNR from ADRESSEN order by Displayname collate DE_DE")};
    // The condition goes in as a WHERE clause; for the search over everything it is empty.
    SetWhereClause(lines, condition);
    return lines.join(QLatin1Char('\n'));
}

QString ResellerLookupSql() {
    // The same naming of the collation as in AddressListSql, so that the rows are picked by
    // RESELLER and sorted afterwards.
    return QStringLiteral("SELECT * FROM ADRESSEN WHERE RESELLER = 'j' ORDER BY DISPLAYNAME COLLATE DE_DE");
}

// The list's statement in the forms the indexes serve: numbers as ranges, and the sort on the
// rows found.
QString IndexedSearchSql(const SearchCase& c, QMap<QString, QVariant>& params) {
    // The helpers below add their values to this map, so those of the previous statement have to
    // go first or they would be passed to a query that does not know them.
    params.clear();
    QString condition;
    switch (c.field) {
    case SearchField::MatchCode:
        condition = TextPrefixCondition(QStringLiteral("MATCHCODE"), c.typed, false, params);
        break;
    case SearchField::Plz:
        condition = TextPrefixCondition(QStringLiteral("PLZ"), c.typed, false, params);
        break;
    case SearchField::Ort:
        condition = TextPrefixCondition(QStringLiteral("ORT"), c.typed, false, params);
        break;
    case SearchField::KundenNr:
        // Typed digits are meant as the beginning of a number. The helper forms a condition on the
        // numeric column, so the number is not turned into text for each row.
        condition = NumericPrefixCondition(QStringLiteral("KUNDENNR"), c.typed, params);
        break;
    case SearchField::Sachbearbeiter:
        condition = NumericPrefixCondition(QStringLiteral("SACHBEARBEITER"), c.typed, params);
        break;
    case SearchField::Name:
    case SearchField::Firma:
    case SearchField::Telefon:
    case SearchField::Email: {
        static const char* columns[] = {"NAME", "FIRMA", "TELEFON1", "EMAIL"};
        // Telefon is two places after Name in the enum, so it picks columns[2], "TELEFON1".
        const char* column = columns[int(c.field) - int(SearchField::Name)];
        // A search inside a text finds no start in an index and reads the rows one by one; what
        // this form can save is the work for the order.
        condition = QStringLiteral("(UPPER(%1) CONTAINING %2)")
                        .arg(QLatin1String(column), AddSearchParam(params, UpperCaseForSearch(c.typed)));
        break;
    }
    case SearchField::All:
        break;
    case SearchField::Lieferanten:
        condition = QStringLiteral("LIEFERANT = 'j'");
        break;
    }
    return AddressListSql(condition);
}

double SqlMs(Session& s, const QString& sql, const QMap<QString, QVariant>& params, int& rows) {
    QElapsedTimer t;
    t.start();
    // The fetched rows are released at the end of this statement, so the time includes fetching,
    // storing and freeing them.
    rows = int(FetchAll(s, sql, params).size());
    return Ms(t);
}

// The names must exist in the patched schema; ALTER INDEX on an unknown one fails and ends the
// measurement.
const QStringList kNewIndexes = {QStringLiteral("IDX_ADRESSEN_MATCHCODE"),
                                 QStringLiteral("IDX_ADRESSEN_MATCHCODE_UP"),
                                 QStringLiteral("IDX_ADRESSEN_PLZ"),
                                 QStringLiteral("IDX_ADRESSEN_PLZ_UP"),
                                 QStringLiteral("IDX_ADRESSEN_ORT"),
                                 QStringLiteral("IDX_ADRESSEN_ORT_UP"),
                                 QStringLiteral("IDX_ADRESSEN_SACHBEARBEITER"),
                                 QStringLiteral("IDX_ADRESSEN_RESELLER"),
                                 QStringLiteral("IDX_ADRESSEN_LIEFERANT")};

// Switches the indexes in a connection of its own, committing after each because Firebird carries
// the change out at the commit. Switching back on builds the index anew from the rows. Other
// connections should be closed, as they could hold the table.
void SetNewIndexesActive(const QString& path, bool active) {
    db::Database d;
    db::Transaction t(&d);
    Attach(d, t, path);
    d.connect();
    for (const QString& index : kNewIndexes) {
        db::Sql::exec(&d, &t,
                      QStringLiteral("ALTER INDEX %1 %2")
                          .arg(index, active ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE")));
        t.commit();
    }
    d.disconnect();
}

// prefix "search" with the indexes of the address search, "search.before" without them.
void MeasureSearches(const QString& path, const QString& prefix, int addresses) {
    // One function for both runs: the name of the measurement decides whether the indexes are off
    // and is also the start of its keys.
    const bool before = prefix.endsWith(QLatin1String("before"));
    if (before) SetNewIndexesActive(path, false);
    {
        // The inner block closes the window and the session before the indexes are switched on
        // again below.
        Session s(path);
        // The window gets a throwaway key made for this run: a random number in digits, filled
        // with "x" to 32 bytes and set before the window is created.
        SetSecretKey(QByteArray::number(QRandomGenerator::global()->generate64()).leftJustified(32, 'x'));
        const QList<SearchCase> cases = SearchCases(s, addresses);
        std::unique_ptr<TfmAdressen> w(TQuandrelForm::CreateOnDatabase<TfmAdressen>(nullptr, &s.d, false));
        // The first search opens the window's data (its lookups with the resellers) as well.
        QString sql;
        QMap<QString, QVariant> params;
        // Run on its own, so that the one-time opening of the lookups is not charged to the first
        // case, which the loop then measures again.
        Put(prefix + QStringLiteral(".first"), RunAddressSearch(*w, cases.first(), sql, params));
        for (int i = 0; i < cases.size(); ++i) {
            const SearchCase& c = cases[i];
            const QString key = prefix + QStringLiteral(".%1").arg(i);
            PutText(key + QStringLiteral(".label"), c.label);
            // A dash stands for "nothing typed", so the table has no empty cell there.
            PutText(key + QStringLiteral(".typed"), c.typed.isEmpty() ? QStringLiteral("–") : c.typed);
            Put(key + QStringLiteral(".window"), RunAddressSearch(*w, c, sql, params));
            Put(key + QStringLiteral(".rows"), w->ibqryIndey->recordCount());
            int rows = 0;
            // The same statement and values as in the window just now; the gap between the two
            // times is what the window adds with its count, its dataset and the address shown.
            Put(key + QStringLiteral(".sql"), SqlMs(s, sql, params, rows));
            if (!before) {
                // SqlMs takes the map by reference, so it sees the values IndexedSearchSql has put
                // in while the arguments were evaluated. Without the new indexes this form has
                // nothing to show and is left out.
                Put(key + QStringLiteral(".indexed"), SqlMs(s, IndexedSearchSql(c, params), params, rows));
                Put(key + QStringLiteral(".indexedrows"), rows);
            }
        }
        QElapsedTimer t;
        t.start();
        // The mean of five runs of the count that RunAddressSearch includes in each window time.
        for (int i = 0; i < 5; ++i)
            db::Sql::scalar(&s.d, &s.t, QStringLiteral("Select Count(AdressNr) from Adressen"));
        Put(prefix + QStringLiteral(".count"), Ms(t) / 5);

        // The reseller lookup of the window: ADRESSEN filtered "Reseller='j'" in name order.
        db::Table resellers;
        resellers.setDatabase(&s.d);
        resellers.setTableName(QStringLiteral("ADRESSEN"));
        resellers.setIndexFieldNames(QStringLiteral("DISPLAYNAME"));
        resellers.setFilter(QStringLiteral("Reseller='j'"));
        t.restart();
        resellers.open();
        Put(prefix + QStringLiteral(".reseller"), Ms(t));
        Put(prefix + QStringLiteral(".reseller.rows"), resellers.recordCount());
        int rows = 0;
        // The statement the filtered table amounts to, fetched plainly as its raw limit.
        Put(prefix + QStringLiteral(".reseller.sql"),
            SqlMs(s, QStringLiteral("SELECT * FROM ADRESSEN WHERE Reseller='j' ORDER BY DISPLAYNAME"), {},
                  rows));
        if (!before)
            Put(prefix + QStringLiteral(".reseller.indexed"), SqlMs(s, ResellerLookupSql(), {}, rows));
    }
    if (before) SetNewIndexesActive(path, true);
}

// ---- the address list as PDF ---------------------------------------------------------------------

QString ReportFolder() {
    // Looks in the current directory first and then two levels above the program, as in a build
    // folder inside the source tree. An empty result means neither has the template, and the
    // caller reports that.
    for (const QString& dir :
         {QDir::currentPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/../..")})
        if (QFileInfo::exists(dir + QStringLiteral("/reports/adressen.frf")))
            return dir + QStringLiteral("/reports");
    return {};
}

void MeasurePdfReport(Session& s, const QString& dir) {
    const QString folder = ReportFolder();
    if (folder.isEmpty())
        throw report::ReportError(
            QStringLiteral("reports/adressen.frf nicht gefunden (im Quellordner starten)"));
    // Declared before the report that refers to it, so it is destroyed after it.
    db::Table settings;
    settings.setDatabase(&s.d);
    settings.setTableName(QStringLiteral("DEFAULTSETTINGS"));
    settings.open();
    report::Report r;
    r.setDatabase(&s.d, &s.t);
    r.addDataSet(&settings, QStringLiteral("IBDefaultSettingsTable"));
    r.loadFromFile(folder + QStringLiteral("/adressen.frf"));
    QElapsedTimer t;
    t.start();
    const report::PreparedReport& pages = r.prepare();
    Put(QStringLiteral("pdf.report.prepare"), Ms(t));
    const QString file = dir + QStringLiteral("/bench_scale_report.pdf");
    pages.exportPdf(file);
    // The clock was not restarted after prepare, so this is the time for the whole PDF, and the
    // prepare figure is a part of it.
    Put(QStringLiteral("pdf.report.ms"), Ms(t));
    Put(QStringLiteral("pdf.report.pages"), double(pages.pages.size()));
    // Taken while the prepared pages still exist, because holding them is what sets the engine's
    // memory apart from direct drawing.
    s.putMemory(QStringLiteral("pdf.report"));
    QFile::remove(file);
}

// The same lines drawn straight onto a QPdfWriter while the rows are fetched.
void MeasurePdfRaw(Session& s, const QString& dir) {
    const QString file = dir + QStringLiteral("/bench_scale_raw.pdf");
    QElapsedTimer t;
    t.start();
    const int dpi = 300;
    // Dots per millimetre, about 11.81 at 300 dpi; the lambda rect turns millimetres into dots and
    // adds the left margin.
    const double dpm = dpi / 25.4;
    QPdfWriter w(file);
    w.setResolution(dpi);
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setPageSize(QPageSize(QSizeF(297, 210), QPageSize::Millimeter));
    QPainter p(&w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double left = 15, top = 12;
    auto rect = [&](double x, double y, double wd, double h) {
        return QRectF((left + x) * dpm, y * dpm, wd * dpm, h * dpm);
    };
    auto font = [&](double size, bool bold) {
        QFont f(QStringLiteral("Lato"));
        // Point sizes are resolved with the painter's own resolution. The factor corrects for a
        // device that reports another value than 300 and is 1 when both agree.
        f.setPointSizeF(size * dpi / p.device()->logicalDpiY());
        f.setBold(bold);
        f.setStyleStrategy(QFont::PreferNoShaping); // as the report engine sets it
        return f;
    };
    const QFont normal = font(8.5, false), heading = font(8.5, true), title = font(14, true),
                small = font(7, false);
    const QStringList headings = {
        QStringLiteral("Nr."),     QStringLiteral("Kd.-Nr."), QStringLiteral("Name / Firma"), U("Straße"),
        QStringLiteral("PLZ Ort"), QStringLiteral("Telefon"), QStringLiteral("E-Mail")};
    const double xs[] = {1, 17, 36, 94, 138, 182, 210}, ws[] = {14, 16, 56, 42, 42, 26, 60};
    const int perPage = 31;
    // Starts as if a page were full, so the first row opens page 1 with its title and heads by the
    // same path as later pages.
    int page = 0, onPage = perPage;
    db::Sql q(&s.d, &s.t);
    q.setSql(kListSql);
    // The rows are fetched one by one while drawing and not collected, so memory stays low and the
    // time covers both.
    q.execute();
    auto footer = [&] {
        // The total is not known while rows still arrive, so the footer has just the page number.
        const double y = 210 - 10 - 7;
        p.setPen(QPen(QColor(0x88, 0x88, 0x88), 0.2 * dpm));
        p.drawLine(rect(0, y, 270, 0).topLeft(), rect(270, y, 0, 0).topLeft());
        p.setFont(small);
        p.drawText(rect(0, y + 1.5, 150, 4), Qt::AlignLeft | Qt::TextSingleLine, QStringLiteral("Adressen"));
        p.drawText(rect(150, y + 1.5, 120, 4), Qt::AlignRight | Qt::TextSingleLine,
                   QStringLiteral("Seite %1").arg(page));
    };
    while (q.next()) {
        if (onPage == perPage) {
            // The finished page gets its footer before the next is begun, since the painter cannot
            // return to it.
            if (page > 0) {
                footer();
                w.newPage();
            }
            ++page;
            onPage = 0;
            p.setFont(title);
            p.setPen(QColor(0x1f, 0x3a, 0x5f));
            p.drawText(rect(0, top, 150, 7), Qt::AlignLeft | Qt::TextSingleLine, QStringLiteral("Adressen"));
            p.fillRect(rect(0, top + 16, 270, 6), QColor(0xe8, 0xec, 0xf2));
            p.setFont(heading);
            p.setPen(Qt::black);
            for (int i = 0; i < 7; ++i)
                p.drawText(rect(xs[i], top + 17, ws[i], 4.5), Qt::AlignLeft | Qt::TextSingleLine,
                           headings[i]);
        }
        // The first row starts at 35 mm; the last one, number 30 counted from 0, runs from 185 to
        // 190 mm and ends above the footer at 193. A larger perPage has to be checked against
        // this.
        const double y = top + 23 + onPage * 5.0;
        const QStringList texts = {q.asString(QStringLiteral("ADRESSNR")),
                                   q.asString(QStringLiteral("KUNDENNR")),
                                   q.asString(QStringLiteral("DISPLAYNAME")),
                                   q.asString(QStringLiteral("STRASSE")),
                                   q.asString(QStringLiteral("PLZ")) + QLatin1Char(' ') +
                                       q.asString(QStringLiteral("ORT")),
                                   q.asString(QStringLiteral("TELEFON1")),
                                   q.asString(QStringLiteral("EMAIL"))};
        p.setFont(normal);
        p.setPen(Qt::black);
        for (int i = 0; i < 7; ++i)
            p.drawText(rect(xs[i], y + 0.3, ws[i], 4.5),
                       (i < 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine, texts[i]);
        p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 0.1 * dpm));
        p.drawLine(rect(0, y + 5, 0, 0).topLeft(), rect(270, y + 5, 0, 0).topLeft());
        ++onPage;
    }
    // The loop draws a footer when a following page begins, so the last page gets its own here.
    footer();
    // Ends the painting and completes the PDF before the time is taken.
    p.end();
    Put(QStringLiteral("pdf.raw.ms"), Ms(t));
    Put(QStringLiteral("pdf.raw.pages"), page);
    s.putMemory(QStringLiteral("pdf.raw"));
    QFile::remove(file);
}

// ---- the overview at login --------------------------------------------------------------------

void MeasureOverview(Session& s) {
    QElapsedTimer t;
    // Starts before the overview is built, so the figure covers its construction and the opening
    // of the first tab.
    t.start();
    TcxOverwiew ov(nullptr, &s.d, &s.t);
    ov.TabChanged(TcxOverwiew::tabUeberfaellig);
    Put(QStringLiteral("overview.login"), Ms(t));
    Put(QStringLiteral("overview.rows"), ov.query(0)->recordCount());
    int rows = 0;
    // Runs the tab's own statement through plain SQL. It comes second, so the pages it needs may
    // already be in the cache.
    Put(QStringLiteral("overview.sql"), SqlMs(s, ov.query(0)->sql(), {}, rows));
    double tabs = 0, raw = 0;
    // Tab 0 was measured above. For the others the times are added up, once through the overview
    // and once through plain SQL, and reported as two sums.
    for (int tab = 1; tab < TcxOverwiew::TabCount; ++tab) {
        if (tab == TcxOverwiew::tabAuslaufend || tab == TcxOverwiew::tabGuthaben) continue; // they ask first
        t.restart();
        ov.TabChanged(tab);
        tabs += Ms(t);
        raw += SqlMs(s, ov.query(tab)->sql(), {}, rows);
    }
    Put(QStringLiteral("overview.others"), tabs);
    Put(QStringLiteral("overview.others.sql"), raw);
}

// ---- the parent ---------------------------------------------------------------------------------

struct Options {
    // Settings for both roles of the program. An empty only makes it the parent; a child gets only
    // and db, and the directory and the address count as far as its measurement uses them.
    QString dir = QDir::tempPath();
    QString db;
    QString only;
    int addresses = 100000, items = 50000;
    bool keep = false, reuse = false;
};

int RunOne(const Options& o) {
    // Maps a measurement's name to its function. The names are those in kMeasurements, and a new
    // one has to be added in both places. Most run in a session opened here. The blob test has its
    // own database, and the searches must switch indexes while no session is open.
    const QString& n = o.only;
    auto session = [&](const std::function<void(Session&)>& f) {
        Session s(o.db);
        f(s);
    };
    if (n == QLatin1String("open.query"))
        session(MeasureOpenQuery);
    else if (n == QLatin1String("open.query.sql"))
        session(MeasureOpenQueryRaw);
    else if (n == QLatin1String("open.table"))
        session(MeasureOpenTable);
    else if (n == QLatin1String("open.table.sql"))
        session(MeasureOpenTableRaw);
    else if (n == QLatin1String("walk.plain"))
        session([](Session& s) { MeasureWalk(s, Walk::Plain, QStringLiteral("walk.plain")); });
    else if (n == QLatin1String("walk.grid"))
        session([](Session& s) { MeasureWalk(s, Walk::Grid, QStringLiteral("walk.grid")); });
    else if (n == QLatin1String("walk.disabled"))
        session([](Session& s) { MeasureWalk(s, Walk::GridDisabled, QStringLiteral("walk.disabled")); });
    else if (n == QLatin1String("locate"))
        session(MeasureLocate);
    else if (n == QLatin1String("blob"))
        MeasureBlobOverServer(o.addresses);
    else if (n == QLatin1String("search") || n == QLatin1String("search.before"))
        MeasureSearches(o.db, n, o.addresses);
    else if (n == QLatin1String("pdf.report"))
        session([&](Session& s) { MeasurePdfReport(s, o.dir); });
    else if (n == QLatin1String("pdf.raw"))
        session([&](Session& s) { MeasurePdfRaw(s, o.dir); });
    else if (n == QLatin1String("overview"))
        session(MeasureOverview);
    else {
        std::fprintf(stderr, "bench_scale: unknown measurement %s\n", n.toUtf8().constData());
        // Shows in the parent as a failed measurement, while the others go on.
        return 2;
    }
    return 0;
}

// The order of the runs. "search.before" stands last because it takes the indexes out and builds
// them again; in this place that touches none of the other figures.
const QStringList kMeasurements = {
    QStringLiteral("open.query"),     QStringLiteral("open.query.sql"), QStringLiteral("open.table"),
    QStringLiteral("open.table.sql"), QStringLiteral("walk.plain"),     QStringLiteral("walk.grid"),
    QStringLiteral("walk.disabled"),  QStringLiteral("locate"),         QStringLiteral("blob"),
    QStringLiteral("search"),         QStringLiteral("pdf.report"),     QStringLiteral("pdf.raw"),
    QStringLiteral("overview"),       QStringLiteral("search.before")};

class Results {
public:
    // Takes lines starting with "@" as results and prints the others through. "@open.query.ms
    // 812.5" is cut at its first blank into the key "open.query.ms" and the value "812.5"; a key
    // seen again replaces the earlier value.
    void read(const QByteArray& output) {
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith('@')) {
                if (!line.isEmpty()) std::printf("%s\n", line.constData());
                continue;
            }
            const int space = int(line.indexOf(' '));
            m_values.insert(QString::fromUtf8(line.mid(1, space - 1)),
                            QString::fromUtf8(line.mid(space + 1)));
        }
    }
    // num gives 0 and text gives an empty string for an unknown key, so has is needed to tell a
    // missing result from a true zero.
    bool has(const QString& k) const { return m_values.contains(k); }
    double num(const QString& k) const { return m_values.value(k).toDouble(); }
    QString text(const QString& k) const { return m_values.value(k); }

private:
    QHash<QString, QString> m_values;
};

QString Time(double ms) {
    // The unit follows the size, so that columns stay readable: 0.05 gives "50.00 µs", 0.5 gives
    // "0.50 ms", 12.6 gives "13 ms" and 12345 gives "12.3 s".
    if (ms < 0.1) return QStringLiteral("%1 µs").arg(ms * 1000, 0, 'f', 2);
    if (ms < 1) return QStringLiteral("%1 ms").arg(ms, 0, 'f', 2);
    if (ms < 10) return QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
    if (ms < 10000) return QStringLiteral("%1 ms").arg(qRound(ms));
    return QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', 1);
}
QString Mb(double bytes) {
    return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 0);
}
QString Ratio(double now, double raw) {
    // A raw value of 0, also from a missing result, gives a dash and no division.
    return raw > 0 ? QStringLiteral("%1 ×").arg(now / raw, 0, 'f', 2) : QStringLiteral("–");
}

void Row(const QString& what, const QString& now, const QString& raw, const QString& ratio) {
    // The temporary byte arrays live until printf has returned, so their pointers may be passed on
    // directly.
    std::printf("| %s | %s | %s | %s |\n", what.toUtf8().constData(), now.toUtf8().constData(),
                raw.toUtf8().constData(), ratio.toUtf8().constData());
}

void PrintTables(const Results& r, const Options& o) {
    auto timeRow = [&](const QString& what, const QString& now, const QString& raw) {
        // If one of the two measurements failed, the row stays in the table and says so; a time of
        // 0 would look like a result.
        if (!r.has(now) || !r.has(raw)) return Row(what, QStringLiteral("(fehlt)"), QString(), QString());
        Row(what, Time(r.num(now)), Time(r.num(raw)), Ratio(r.num(now), r.num(raw)));
    };
    auto memoryRow = [&](const QString& what, const QString& now, const QString& raw,
                         const QString& rowsKey) {
        if (!r.has(now) || !r.has(raw)) return;
        // At least 1, so that a missing or empty count does not divide by zero. 50 MB for 100,000
        // rows read as "50 MB (524 B/row)".
        const double rows = qMax(1.0, r.num(rowsKey));
        Row(what, QStringLiteral("%1 (%2 B/row)").arg(Mb(r.num(now))).arg(qRound(r.num(now) / rows)),
            QStringLiteral("%1 (%2 B/row)").arg(Mb(r.num(raw))).arg(qRound(r.num(raw) / rows)),
            Ratio(r.num(now), r.num(raw)));
    };
    std::printf("\n%d addresses, %d due open items.\n\n", o.addresses, o.items);
    std::printf("| path | now | raw limit | now / raw |\n|---|---|---|---|\n");
    // Written without an exponent; the default format would turn a million rows into "1e+06".
    const QString rows = QString::number(r.num(QStringLiteral("open.query.rows")), 'f', 0);
    timeRow(
        QStringLiteral("Query open, 11 list columns, %1 rows (raw: Sql fetch into QVariant rows)").arg(rows),
        QStringLiteral("open.query.ms"), QStringLiteral("open.query.sql.ms"));
    memoryRow(QStringLiteral("… peak RSS above start"), QStringLiteral("open.query.peak"),
              QStringLiteral("open.query.sql.peak"), QStringLiteral("open.query.rows"));
    memoryRow(QStringLiteral("… heap held by the rows"), QStringLiteral("open.query.held"),
              QStringLiteral("open.query.sql.held"), QStringLiteral("open.query.rows"));
    timeRow(QStringLiteral("Table ADRESSEN open, all columns"), QStringLiteral("open.table.ms"),
            QStringLiteral("open.table.sql.ms"));
    memoryRow(QStringLiteral("… peak RSS above start"), QStringLiteral("open.table.peak"),
              QStringLiteral("open.table.sql.peak"), QStringLiteral("open.table.rows"));
    memoryRow(QStringLiteral("… heap held by the rows"), QStringLiteral("open.table.held"),
              QStringLiteral("open.table.sql.held"), QStringLiteral("open.table.rows"));
    timeRow(QStringLiteral("walk first..eof with a DBGrid attached (raw: no grid)"),
            QStringLiteral("walk.grid.ms"), QStringLiteral("walk.plain.ms"));
    timeRow(QStringLiteral("… grid attached, controls disabled"), QStringLiteral("walk.disabled.ms"),
            QStringLiteral("walk.plain.ms"));
    timeRow(QStringLiteral("locate ADRESSNR, per call (raw: hash lookup; building it %1)")
                .arg(Time(r.num(QStringLiteral("locate.hash.build")))),
            QStringLiteral("locate.ms"), QStringLiteral("locate.hash.ms"));
    // The child puts this key when the server settings are absent; the reason takes the place of
    // the three rows.
    if (r.has(QStringLiteral("blob.skipped"))) {
        Row(QStringLiteral("blob table over the server"),
            QStringLiteral("skipped: ") + r.text(QStringLiteral("blob.skipped")), QString(), QString());
    } else {
        timeRow(QStringLiteral("Table with text blob over the server, %1 rows (raw: Query without the blob)")
                    .arg(r.num(QStringLiteral("blob.table.rows"))),
                QStringLiteral("blob.table.ms"), QStringLiteral("blob.query.ms"));
        timeRow(QStringLiteral("… Sql fetch with the blob (raw: Sql without it)"),
                QStringLiteral("blob.sql.ms"), QStringLiteral("blob.sql.noblob.ms"));
        memoryRow(QStringLiteral("… heap held, Table with blob (raw: Sql with blob)"),
                  QStringLiteral("blob.table.held"), QStringLiteral("blob.sql.held"),
                  QStringLiteral("blob.table.rows"));
    }
    // Pages per second from a measurement's ".pages" and ".ms". A ratio of two such rates reads
    // the other way round from the time rows: above 1 means the engine is faster than the raw
    // drawing.
    auto pages = [&](const char* key) {
        const double ms = r.num(QLatin1String(key) + QStringLiteral(".ms"));
        return ms > 0 ? r.num(QLatin1String(key) + QStringLiteral(".pages")) * 1000 / ms : 0.0;
    };
    Row(QStringLiteral("PDF of the address list (%1 pages; report prepare %2), pages/s")
            .arg(r.num(QStringLiteral("pdf.report.pages")))
            .arg(Time(r.num(QStringLiteral("pdf.report.prepare")))),
        QString::number(qRound(pages("pdf.report"))), QString::number(qRound(pages("pdf.raw"))),
        Ratio(pages("pdf.report"), pages("pdf.raw")));
    Row(QStringLiteral("… peak RSS above start"), Mb(r.num(QStringLiteral("pdf.report.peak"))),
        Mb(r.num(QStringLiteral("pdf.raw.peak"))),
        Ratio(r.num(QStringLiteral("pdf.report.peak")), r.num(QStringLiteral("pdf.raw.peak"))));
    timeRow(QStringLiteral("login: overview created, due-items tab open (%1 rows; raw: its SQL through Sql)")
                .arg(r.num(QStringLiteral("overview.rows"))),
            QStringLiteral("overview.login"), QStringLiteral("overview.sql"));
    timeRow(QStringLiteral("… the other tabs without a question, together"),
            QStringLiteral("overview.others"), QStringLiteral("overview.others.sql"));

    std::printf(
        "\nAddress search (case-insensitive). Window: the search step with the index list, the count and the "
        "address; Sql: the same statement; index forms: numbers as ranges, sorted after the search; before: "
        "the window without the new indexes.\n\n");
    std::printf("| search | typed | rows | window | Sql, same SQL | Sql, index forms | window before "
                "|\n|---|---|---|---|---|---|---|\n");
    // Goes on until a label is missing, so the number of searches is not repeated here and a new
    // case in SearchCases appears by itself.
    for (int i = 0; r.has(QStringLiteral("search.%1.label").arg(i)); ++i) {
        // Builds a key of the searches, such as "search.3.window", in the form MeasureSearches
        // uses.
        auto k = [&](const char* p, const char* f) {
            return QStringLiteral("%1.%2.%3").arg(QLatin1String(p)).arg(i).arg(QLatin1String(f));
        };
        // The last column comes from a separate child and shows a dash if that one failed. Case
        // numbers mean the same in both, because both take their cases from the same address.
        std::printf("| %s | %s | %.0f | %s | %s | %s | %s |\n",
                    r.text(k("search", "label")).toUtf8().constData(),
                    r.text(k("search", "typed")).toUtf8().constData(), r.num(k("search", "rows")),
                    Time(r.num(k("search", "window"))).toUtf8().constData(),
                    Time(r.num(k("search", "sql"))).toUtf8().constData(),
                    Time(r.num(k("search", "indexed"))).toUtf8().constData(),
                    r.has(k("search.before", "window"))
                        ? Time(r.num(k("search.before", "window"))).toUtf8().constData()
                        : "–");
    }
    std::printf("| first search (opens the window's lookups) | | | %s | | | %s |\n",
                Time(r.num(QStringLiteral("search.first"))).toUtf8().constData(),
                Time(r.num(QStringLiteral("search.before.first"))).toUtf8().constData());
    std::printf("| reseller lookup (%.0f rows) | | | %s | %s | %s | %s |\n",
                r.num(QStringLiteral("search.reseller.rows")),
                Time(r.num(QStringLiteral("search.reseller"))).toUtf8().constData(),
                Time(r.num(QStringLiteral("search.reseller.sql"))).toUtf8().constData(),
                Time(r.num(QStringLiteral("search.reseller.indexed"))).toUtf8().constData(),
                Time(r.num(QStringLiteral("search.before.reseller"))).toUtf8().constData());
    std::printf("\n\"Select Count(AdressNr) from Adressen\" (CountAddresses, after every search): %s\n",
                Time(r.num(QStringLiteral("search.count"))).toUtf8().constData());
}

// Builds or reuses the database, runs the measurements one after another in child processes,
// gathers their lines and prints the tables at the end.
int RunAll(const Options& o) {
    QDir().mkpath(o.dir);
    // Made absolute because the path is handed to the children as an argument.
    const QString path = QDir(o.dir).absoluteFilePath(QStringLiteral("bench_scale.fdb"));
    // Reuse needs an existing file; without one the database is built as usual.
    if (!(o.reuse && QFile::exists(path))) BuildDatabase(path, o.addresses, o.items);
    Results results;
    for (const QString& m : kMeasurements) {
        QProcess child;
        // Error output goes straight to the terminal, while standard output is kept for Results.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The address count is passed because the blob table takes its size from it and
        // SearchCases its sample address. The number of open items is used by the parent alone.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--only"), m, QStringLiteral("--db"), path, QStringLiteral("--dir"),
                     o.dir, QStringLiteral("--addresses"), QString::number(o.addresses)});
        child.waitForFinished(-1);
        // Read before the exit code is looked at, so the figures a child put before it failed are
        // still used.
        results.read(child.readAllStandardOutput());
        // A failure is named but does not stop the run or change the exit code; the tables mark or
        // leave out what is missing.
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            std::fprintf(stderr, "bench_scale: %s failed\n", m.toUtf8().constData());
    }
    PrintTables(results, o);
    if (!o.keep) QFile::remove(path);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // The options are read from argv before there is a QApplication, because the environment below
    // must be prepared first.
    const QStringList args = [&] {
        QStringList l;
        for (int i = 1; i < argc; ++i)
            l << QString::fromLocal8Bit(argv[i]);
        return l;
    }();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Empty when the option is the last word, which keeps the access within the list.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        // The comma makes assignment and step one statement under the if; ++i passes over the
        // value, so it is not taken for an option in the next round.
        if (a == QLatin1String("--dir"))
            o.dir = next, ++i;
        else if (a == QLatin1String("--db"))
            o.db = next, ++i;
        else if (a == QLatin1String("--only"))
            o.only = next, ++i;
        else if (a == QLatin1String("--addresses"))
            o.addresses = next.toInt(), ++i;
        else if (a == QLatin1String("--items"))
            o.items = next.toInt(), ++i;
        else if (a == QLatin1String("--keep"))
            o.keep = true;
        else if (a == QLatin1String("--reuse"))
            o.reuse = o.keep = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_scale [--dir DIR] [--addresses N] [--items N] [--keep] [--reuse]\n");
            return 2;
        }
    }
    // Has to precede QApplication, which chooses its platform when constructed. The offscreen
    // platform lets windows and grids work without a display, and the children inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt wants one (owner only); a scratch one keeps its warning out of the table.
        const QString runtime = QDir::tempPath() + QStringLiteral("/bench_scale-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    QApplication app(argc, argv);
    try {
        // The same program in its two roles: without --only it is the parent, with it one
        // measurement.
        return o.only.isEmpty() ? RunAll(o) : RunOne(o);
    } catch (const db::Error& e) {
        // The name of the measurement stands in front of the message, since the errors of the
        // children run together in one output; for the parent it is empty.
        std::fprintf(stderr, "bench_scale %s: %s\n", o.only.toUtf8().constData(),
                     e.message().toUtf8().constData());
    } catch (const report::ReportError& e) {
        std::fprintf(stderr, "bench_scale %s: %s\n", o.only.toUtf8().constData(),
                     e.message().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale %s: %s\n", o.only.toUtf8().constData(), e.what());
    }
    // Reached after any of the caught exceptions; this is the exit code by which the parent sees
    // that a child failed.
    return 1;
}
