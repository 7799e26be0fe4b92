/*
 * Lays out a report template over datasets and gives the pages out as PDF, HTML, print or image.
 * Template::parse reads the text into bands and objects; Report holds that template, the dataset
 * sources and the variables. For each run it makes an Engine, which opens the template's own
 * queries, groups the bands into sections, walks the records and places bands down the page.
 * Engine::run keeps the pages in a PreparedReport, while Engine::stream passes each finished page
 * to a PageSink. Positions are millimetres from the sheet's corner, font sizes points.
 */
#include "platform/report/Report.h"

#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/vcl/SysUtils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <optional>

namespace report {

namespace {

// Stands in the text where the page total goes, as that number is known once the last page is laid
// out; finishPage or Engine::run puts it in. The control characters at both ends let a quick
// search for \x01 pass over ordinary text.
const QString kTotalPagesMark = QStringLiteral("\x01TOTALPAGES\x01");

[[noreturn]] void fail(const QString& message) {
    throw ReportError(message);
}

// The first name of the statement that is one of names (identifiers, quoted or not, wherever
// they stand: in expressions, conditions, joins); strings and comments are skipped.
QString firstNamedOf(const QString& sql, const QStringList& names) {
    auto denied = [&names](const QString& word) {
        for (const QString& n : names)
            if (word.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    const qsizetype n = sql.size();
    auto isStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isPart = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        // Single and double quotes are read alike, with a doubled quote as one character, but just
        // a double-quoted word is an identifier and gets compared. With EK among the names, 'EK'
        // passes as a string and "EK" does not.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            QString word;
            for (; j < n; ++j) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) { // doubled quote
                        word += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                word += sql.at(j);
            }
            if (c == QLatin1Char('"') && denied(word)) return word;
            i = j + 1;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype e = sql.indexOf(QLatin1Char('\n'), i);
            i = e < 0 ? n : e + 1;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else if (isStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isPart(sql.at(j)))
                ++j;
            // Whole words are compared, so a name PREIS does not stop a column PREISGRUPPE.
            const QString word = sql.mid(i, j - i);
            if (denied(word)) return word;
            i = j;
        } else if (c.isDigit()) { // a number such as 1E5 is no name
            while (i < n && isPart(sql.at(i)))
                ++i;
        } else {
            ++i;
        }
    }
    return {};
}

// Takes a comma or a point as the decimal sign: "12,5" gives 12.5. Thousands marks do not work, as
// "1.234,5" turns into "1.234.5" and is refused, and so is an empty text.
double toNumber(const QString& text, int line) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) fail(QStringLiteral("Zeile %1: \"%2\" ist keine Zahl").arg(line).arg(text));
    return v;
}

struct Line {
    QString keyword;
    QMap<QString, QString> attrs; // keys upper-case
    QString text;
    bool hasText = false;
};

// Cuts one template line into keyword, attributes and free text. 'band type=PageHeader height=12
// repeat' gives the keyword band and TYPE=PageHeader, HEIGHT=12, REPEAT=1. Keys are folded to
// upper case and values kept as written; a key given twice keeps its last value.
Line tokenize(const QString& raw, int lineNo) {
    Line l;
    int i = 0;
    const int n = int(raw.size());
    auto skipBlanks = [&] {
        while (i < n && raw[i].isSpace())
            ++i;
    };
    skipBlanks();
    const int kwStart = i;
    while (i < n && !raw[i].isSpace())
        ++i;
    l.keyword = raw.mid(kwStart, i - kwStart).toLower();
    while (true) {
        skipBlanks();
        if (i >= n) break;
        if (raw[i] == QLatin1Char('|')) {
            ++i;
            if (i < n && raw[i] == QLatin1Char(' ')) ++i;
            l.text = raw.mid(i);
            l.hasText = true;
            break;
        }
        const int keyStart = i;
        while (i < n && !raw[i].isSpace() && raw[i] != QLatin1Char('='))
            ++i;
        const QString key = raw.mid(keyStart, i - keyStart).toUpper();
        // A key without "=" counts as switched on, which is what flag() in Template::parse reads.
        QString value = QStringLiteral("1");
        if (i < n && raw[i] == QLatin1Char('=')) {
            ++i;
            value.clear();
            // A quoted value may hold blanks, and a doubled quote stands for one: "a ""b"" c"
            // reads as a "b" c. It has to close on the same line.
            if (i < n && raw[i] == QLatin1Char('"')) {
                ++i;
                bool closed = false;
                while (i < n) {
                    if (raw[i] == QLatin1Char('"')) {
                        if (i + 1 < n && raw[i + 1] == QLatin1Char('"')) {
                            value += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    value += raw[i++];
                }
                if (!closed)
                    fail(QStringLiteral("Zeile %1: Anführungszeichen nicht geschlossen").arg(lineNo));
            } else {
                const int vStart = i;
                while (i < n && !raw[i].isSpace())
                    ++i;
                value = raw.mid(vStart, i - vStart);
            }
        }
        l.attrs.insert(key, value);
    }
    return l;
}

BandType bandType(const QString& name, int line) {
    static const QMap<QString, BandType> types{
        {QStringLiteral("REPORTTITLE"), BandType::ReportTitle},
        {QStringLiteral("PAGEHEADER"), BandType::PageHeader},
        {QStringLiteral("MASTERHEADER"), BandType::MasterHeader},
        {QStringLiteral("MASTERDATA"), BandType::MasterData},
        {QStringLiteral("DETAILHEADER"), BandType::DetailHeader},
        {QStringLiteral("DETAILDATA"), BandType::DetailData},
        {QStringLiteral("DETAILFOOTER"), BandType::DetailFooter},
        {QStringLiteral("GROUPHEADER"), BandType::GroupHeader},
        {QStringLiteral("GROUPFOOTER"), BandType::GroupFooter},
        {QStringLiteral("MASTERFOOTER"), BandType::MasterFooter},
        {QStringLiteral("NODATA"), BandType::NoData},
        {QStringLiteral("SUMMARY"), BandType::Summary},
        {QStringLiteral("PAGEFOOTER"), BandType::PageFooter},
    };
    const auto it = types.find(name.toUpper());
    if (it == types.end()) fail(QStringLiteral("Zeile %1: unbekannter Bandtyp \"%2\"").arg(line).arg(name));
    return *it;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Template text

Template Template::parse(const QString& text, const QString& name) {
    // Reads the lines in order, and the order matters: an object joins the band last opened and
    // takes its default font from the last font line before it. The first faulty line ends the
    // parse.
    Template t;
    t.name = name;
    const QStringList lines = text.split(QLatin1Char('\n'));
    Band* band = nullptr;
    QString fontName = QStringLiteral("DejaVu Sans");
    double fontSize = 9;
    for (int li = 0; li < lines.size(); ++li) {
        const int lineNo = li + 1;
        QString raw = lines[li];
        if (raw.endsWith(QLatin1Char('\r'))) raw.chop(1);
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        const Line l = tokenize(raw, lineNo);
        auto num = [&](const char* key, double def) {
            const QString k = QLatin1String(key);
            return l.attrs.contains(k) ? toNumber(l.attrs.value(k), lineNo) : def;
        };
        // Off when missing, empty, "0" or "false" in either case of letters; other values switch
        // it on.
        auto flag = [&](const char* key) {
            const QString v = l.attrs.value(QLatin1String(key));
            return !v.isEmpty() && v != QLatin1String("0") &&
                   v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
        };
        if (l.keyword == QLatin1String("report")) {
            if (l.attrs.contains(QStringLiteral("NAME"))) t.name = l.attrs.value(QStringLiteral("NAME"));
        } else if (l.keyword == QLatin1String("page")) {
            const QString size = l.attrs.value(QStringLiteral("SIZE"), QStringLiteral("A4")).toUpper();
            if (size == QLatin1String("A4"))
                t.pageSize = {210, 297};
            else if (size == QLatin1String("A5"))
                t.pageSize = {148, 210};
            else if (size == QLatin1String("A3"))
                t.pageSize = {297, 420};
            else if (size == QLatin1String("LETTER"))
                t.pageSize = {215.9, 279.4};
            else if (size != QLatin1String("CUSTOM"))
                fail(QStringLiteral("Zeile %1: unbekanntes Papierformat \"%2\"").arg(lineNo).arg(size));
            // Order counts: the named size first, then WIDTH and HEIGHT over it, then the turn. A4
            // with landscape becomes 297 by 210, and own measures are therefore given as for
            // portrait. CUSTOM without measures keeps the size set before.
            t.pageSize = {num("WIDTH", t.pageSize.width()), num("HEIGHT", t.pageSize.height())};
            t.landscape = l.attrs.value(QStringLiteral("ORIENTATION"))
                              .compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0;
            if (t.landscape) t.pageSize.transpose();
            t.marginLeft = num("LEFT", t.marginLeft);
            t.marginTop = num("TOP", t.marginTop);
            t.marginRight = num("RIGHT", t.marginRight);
            t.marginBottom = num("BOTTOM", t.marginBottom);
        } else if (l.keyword == QLatin1String("font")) {
            fontName = l.attrs.value(QStringLiteral("NAME"), fontName);
            fontSize = num("SIZE", fontSize);
        } else if (l.keyword == QLatin1String("copies")) {
            t.copies = std::max(1, int(num("N", 1)));
        } else if (l.keyword == QLatin1String("dataset")) {
            OwnDataSet d;
            d.name = l.attrs.value(QStringLiteral("NAME"));
            d.sql = l.attrs.value(QStringLiteral("SQL"));
            if (l.hasText) d.sql = l.text;
            if (d.name.isEmpty() || d.sql.isEmpty())
                fail(QStringLiteral("Zeile %1: ein Datenset braucht name und sql").arg(lineNo));
            // PARAM.VON=... becomes a parameter named VON: the six characters of the prefix are
            // cut, and the key is upper-case already. The value stays an expression until
            // Engine::setUp evaluates it.
            for (auto it = l.attrs.begin(); it != l.attrs.end(); ++it)
                if (it.key().startsWith(QLatin1String("PARAM.")))
                    d.params.append({it.key().mid(6), it.value()});
            t.dataSets.append(d);
        } else if (l.keyword == QLatin1String("variable")) {
            const QString vname = l.attrs.value(QStringLiteral("NAME"));
            if (vname.isEmpty()) fail(QStringLiteral("Zeile %1: Variable ohne Namen").arg(lineNo));
            // Kept as an expression and evaluated at each use, so a variable may depend on the
            // current record.
            t.variables.append({vname.toUpper(), l.text});
        } else if (l.keyword == QLatin1String("band")) {
            Band b;
            b.type = bandType(l.attrs.value(QStringLiteral("TYPE")), lineNo);
            b.height = num("HEIGHT", 5);
            b.dataSet = l.attrs.value(QStringLiteral("DATASET"));
            b.condition = l.attrs.value(QStringLiteral("CONDITION"));
            b.repeat = flag("REPEAT");
            b.skipFirst = flag("SKIPFIRST");
            b.newPage = flag("NEWPAGE");
            if ((b.type == BandType::MasterData || b.type == BandType::DetailData) && b.dataSet.isEmpty())
                fail(QStringLiteral("Zeile %1: Datenband ohne dataset").arg(lineNo));
            if (b.type == BandType::GroupHeader && b.condition.isEmpty())
                fail(QStringLiteral("Zeile %1: Gruppenkopf ohne condition").arg(lineNo));
            t.bands.append(b);
            // Taken anew after each append, since growing the list can move its bands and leave an
            // older pointer dangling.
            band = &t.bands.last();
        } else if (l.keyword == QLatin1String("text") || l.keyword == QLatin1String("line") ||
                   l.keyword == QLatin1String("frame") || l.keyword == QLatin1String("picture")) {
            if (!band) fail(QStringLiteral("Zeile %1: Objekt außerhalb eines Bandes").arg(lineNo));
            ReportObject o;
            if (l.keyword == QLatin1String("line")) {
                o.kind = ObjectKind::Line;
                // A line's rectangle runs from its first to its second point and is not
                // normalised, so width or height may be zero or negative. Code that needs the
                // upper edge has to take the smaller of top and bottom.
                o.rect = QRectF(QPointF(num("X1", 0), num("Y1", 0)), QPointF(num("X2", 0), num("Y2", 0)));
            } else {
                o.kind = l.keyword == QLatin1String("text")    ? ObjectKind::Text
                         : l.keyword == QLatin1String("frame") ? ObjectKind::Frame
                                                               : ObjectKind::Picture;
                o.rect = QRectF(num("X", 0), num("Y", 0), num("W", 10), num("H", 5));
            }
            o.text = l.text;
            o.font = l.attrs.value(QStringLiteral("FONT"), fontName);
            o.size = num("SIZE", fontSize);
            o.bold = flag("BOLD");
            o.italic = flag("ITALIC");
            o.wrap = flag("WRAP");
            o.frame = flag("FRAME");
            o.hideZero = flag("HIDEZERO");
            o.lineWidth = num("WIDTH", num("LINEWIDTH", o.lineWidth));
            o.format = l.attrs.value(QStringLiteral("FORMAT"));
            if (l.attrs.contains(QStringLiteral("COLOR")))
                o.color = QColor(l.attrs.value(QStringLiteral("COLOR")));
            if (l.attrs.contains(QStringLiteral("FILL")))
                o.fill = QColor(l.attrs.value(QStringLiteral("FILL")));
            const QString a = l.attrs.value(QStringLiteral("ALIGN")).toLower();
            const QString va = l.attrs.value(QStringLiteral("VALIGN")).toLower();
            Qt::Alignment h = a == QLatin1String("right")    ? Qt::AlignRight
                              : a == QLatin1String("center") ? Qt::AlignHCenter
                                                             : Qt::AlignLeft;
            Qt::Alignment v = va == QLatin1String("middle")   ? Qt::AlignVCenter
                              : va == QLatin1String("bottom") ? Qt::AlignBottom
                                                              : Qt::AlignTop;
            o.align = h | v;
            band->objects.append(o);
        } else {
            fail(QStringLiteral("Zeile %1: unbekanntes Schlüsselwort \"%2\"").arg(lineNo).arg(l.keyword));
        }
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Expressions

namespace {

// One node of a parsed expression, with operands and arguments in kids. Aggregates are identified
// by a node's address, so a tree must not be copied or moved once the engine has registered it.
struct Node {
    enum Kind { Num, Str, FieldRef, Ident, Call, Binary, Neg } kind = Num;
    QVariant value;
    QString name; // identifier, function, operator, field
    QString dataSet;
    std::vector<Node> kids;
};

// A recursive-descent parser, one method per level of precedence: comparison calls additive, then
// term, unary and primary. "1+2*3=7" thus becomes "=" over 1+(2*3) and 7. They share the position
// m_i, which moves forward as text is used up.
class Parser {
public:
    explicit Parser(const QString& s) : m_s(s) {}
    Node parse() {
        Node n = comparison();
        blanks();
        // Text left over is a fault. This also refuses "a=b=c", as comparison takes one operator.
        if (m_i < m_s.size()) error();
        return n;
    }

private:
    [[noreturn]] void error() const {
        fail(QStringLiteral("Ausdruck \"%1\" ist fehlerhaft (Position %2)").arg(m_s).arg(m_i + 1));
    }
    void blanks() {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
    }
    bool eat(const QString& tok) {
        blanks();
        if (m_s.mid(m_i, tok.size()).compare(tok, Qt::CaseInsensitive) == 0) {
            m_i += int(tok.size());
            return true;
        }
        return false;
    }
    static Node bin(const QString& op, Node a, Node b) {
        Node n;
        n.kind = Node::Binary;
        n.name = op;
        n.kids.push_back(std::move(a));
        n.kids.push_back(std::move(b));
        return n;
    }
    Node comparison() {
        Node a = additive();
        // The two-character operators come first: with "<" ahead of them, "<=" would be read as
        // "<" and the "=" left behind would fail.
        for (const char* op : {"<>", "<=", ">=", "=", "<", ">"}) {
            if (eat(QLatin1String(op))) return bin(QLatin1String(op), std::move(a), additive());
        }
        return a;
    }
    // The loop hangs what it has so far on the left, so 10-3-2 is (10-3)-2 = 5. term does the
    // same, and 100/10/5 is 2.
    Node additive() {
        Node a = term();
        while (true) {
            if (eat(QStringLiteral("+")))
                a = bin(QStringLiteral("+"), std::move(a), term());
            else if (eat(QStringLiteral("-")))
                a = bin(QStringLiteral("-"), std::move(a), term());
            else
                return a;
        }
    }
    Node term() {
        Node a = unary();
        while (true) {
            if (eat(QStringLiteral("*")))
                a = bin(QStringLiteral("*"), std::move(a), unary());
            else if (eat(QStringLiteral("/")))
                a = bin(QStringLiteral("/"), std::move(a), unary());
            else
                return a;
        }
    }
    Node unary() {
        if (eat(QStringLiteral("-"))) {
            Node n;
            n.kind = Node::Neg;
            n.kids.push_back(unary());
            return n;
        }
        return primary();
    }
    // The hash sign belongs to names, or PAGE# and LINE# would end before it.
    static bool identChar(QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#');
    }
    // Expects m_i on the opening quote and leaves it behind the closing one. 'it''s' gives it's; a
    // text without a closing quote is an error.
    QString quoted(QChar q) {
        ++m_i;
        QString out;
        while (m_i < m_s.size()) {
            if (m_s[m_i] == q) {
                if (m_i + 1 < m_s.size() && m_s[m_i + 1] == q) {
                    out += q;
                    m_i += 2;
                    continue;
                }
                ++m_i;
                return out;
            }
            out += m_s[m_i++];
        }
        error();
    }
    Node primary() {
        blanks();
        if (m_i >= m_s.size()) error();
        const QChar c = m_s[m_i];
        Node n;
        if (c == QLatin1Char('(')) {
            ++m_i;
            n = comparison();
            if (!eat(QStringLiteral(")"))) error();
            return n;
        }
        if (c == QLatin1Char('\'')) {
            n.kind = Node::Str;
            n.value = quoted(c);
            return n;
        }
        if (c.isDigit()) {
            const int start = m_i;
            // A point alone marks decimals here, unlike in the template's attributes, because a
            // comma separates arguments.
            while (m_i < m_s.size() && (m_s[m_i].isDigit() || m_s[m_i] == QLatin1Char('.')))
                ++m_i;
            n.kind = Node::Num;
            n.value = m_s.mid(start, m_i - start).toDouble();
            return n;
        }
        if (c == QLatin1Char('"')) { // a field of the data band's dataset would need context: refuse
            error();
        }
        if (!identChar(c)) error();
        // Collects a dotted name: the last part is the field and the rest the dataset, so
        // Stamm.Kunden."ORT" is the field ORT of Stamm.Kunden. Quotes allow characters that a bare
        // name cannot hold.
        QStringList parts;
        bool lastQuoted = false;
        while (true) {
            blanks();
            if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('"')) {
                parts << quoted(QLatin1Char('"'));
                lastQuoted = true;
            } else {
                const int start = m_i;
                while (m_i < m_s.size() && identChar(m_s[m_i]))
                    ++m_i;
                if (start == m_i) error();
                parts << m_s.mid(start, m_i - start);
                lastQuoted = false;
            }
            if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('.')) {
                ++m_i;
                continue;
            }
            break;
        }
        if (parts.size() == 1 && !lastQuoted) {
            if (eat(QStringLiteral("("))) {
                n.kind = Node::Call;
                n.name = parts[0].toUpper();
                if (!eat(QStringLiteral(")"))) {
                    do {
                        n.kids.push_back(comparison());
                    } while (eat(QStringLiteral(",")));
                    if (!eat(QStringLiteral(")"))) error();
                }
                return n;
            }
            n.kind = Node::Ident;
            n.name = parts[0];
            return n;
        }
        n.kind = Node::FieldRef;
        n.name = parts.takeLast();
        n.dataSet = parts.join(QLatin1Char('.'));
        return n;
    }
    QString m_s;
    int m_i = 0;
};

// Goes depth first from the left, so SUM(Pos."MENGE" * Artikel."PREIS") belongs to Pos and is
// added up when a record of Pos is printed.
QString firstDataSet(const Node& n) {
    if (n.kind == Node::FieldRef) return n.dataSet;
    for (const Node& k : n.kids) {
        const QString d = firstDataSet(k);
        if (!d.isEmpty()) return d;
    }
    return {};
}

bool isAggregate(const QString& fn) {
    return fn == QLatin1String("SUM") || fn == QLatin1String("COUNT") || fn == QLatin1String("AVG") ||
           fn == QLatin1String("MIN") || fn == QLatin1String("MAX");
}

// Bool and text do not count as numbers, even a text of digits; eval uses this to choose between
// adding and joining, and between comparing by number and by text.
bool numeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::Long:
        return true;
    default:
        return false;
    }
}

double asDouble(const QVariant& v) {
    if (v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString) {
        double d = 0;
        if (vcl::TryStrToFloat(v.toString(), d)) return d;
        return 0;
    }
    return v.toDouble();
}

// Text is true unless empty or "n", which matches the "j" and "n" that valueText prints for a
// Bool. The text "0" is therefore true, while the number 0 is false.
bool truthy(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (numeric(v)) return v.toDouble() != 0;
    const QString s = v.toString();
    return !s.isEmpty() && s != QLatin1String("n") && s != QLatin1String("N");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout

class Engine {
public:
    // Good for one run: setUp appends to the sections and aggregates and does not clear them, so
    // Report makes a new engine each time.
    explicit Engine(Report& r);
    ~Engine();

    // The pages kept, as the preview shows them.
    PreparedReport run();
    // The pages handed to the sink one by one; a counting pass first when the template names
    // TOTALPAGES or when asked to (nothing leaves before every page was laid out once).
    int stream(PageSink& sink, bool countFirst);

private:
    // The running figures of one SUM, COUNT, AVG, MIN or MAX as written in one band. min and max
    // mean something once count is above 0.
    struct Aggregate {
        const Node* node;
        QString dataSet;
        const Band* scope; // the band printing it: its sums restart after it printed
        double sum = 0, min = 0, max = 0;
        int count = 0;
        void reset() {
            sum = min = max = 0;
            count = 0;
        }
    };
    // One master list with the bands around it. Headers stand outermost group first, footers
    // innermost first, as the template lists them. The pointers lead into the template's bands,
    // which must not change during a run.
    struct Section {
        QList<const Band*> groupHeaders, groupFooters;
        const Band* header = nullptr;
        const Band* data = nullptr;
        const Band* detailHeader = nullptr;
        const Band* detail = nullptr;
        const Band* detailFooter = nullptr;
        const Band* footer = nullptr;
        const Band* noData = nullptr;
    };
    // A dataset the report walks: where it stood, restored with its controls afterwards.
    struct Walked {
        QPointer<db::DataSet> dataSet;
        db::Bookmark position;
    };

    const Node& parsed(const QString& expr);
    QVariant eval(const Node& n);
    QVariant fieldValue(const QString& dataSet, const QString& field);
    QVariant identValue(const QString& name);
    QString valueText(const QVariant& v, const QString& mask) const;
    QString expand(const QString& text, const ReportObject& o);
    db::DataSet* dataSet(const QString& name);
    db::DataSet* walk(const QString& name);
    void restoreWalked();

    void collectAggregates();
    void accumulate(const QString& dataSet);
    void resetAggregates(const Band* scope);

    void setUp();
    bool usesTotalPages() const;
    void layout();
    double contentBottom() const;
    void newPage();
    void finishPage();
    quint16 fontOf(const ReportObject& o);
    QString textOf(const ReportObject& o);
    QByteArray pictureOf(const ReportObject& o);
    double measure(const Band& b, std::vector<QString>& texts);
    void place(const Band& b, double top, double height, const std::vector<QString>& texts);
    void emitBand(const Band& b, bool allowBreak = true);
    void runSection(const Section& s);

    Report& m_r;
    const Template& m_t;
    PreparedReport m_out;
    // A std::map because its entries stay where they are when others are added; m_aggs and
    // m_aggByNode hold addresses of nodes in here.
    std::map<QString, Node> m_cache;
    std::vector<Aggregate> m_aggs;
    QHash<const Node*, Aggregate*> m_aggByNode;
    const Band* m_title = nullptr;
    const Band* m_summary = nullptr;
    QList<Section> m_sections;
    int m_page = 0;
    double m_y = 0;
    QList<const Band*> m_repeatHeaders;
    const Band* m_pageFooter = nullptr;
    const Band* m_pageHeader = nullptr;
    // The band being evaluated. It is part of the key in parsed, so it has to be set before a
    // band's texts are evaluated, or their aggregates are not found.
    const Band* m_curBand = nullptr;
    int m_line = 0;
    // One date and time for the whole run, so both passes lay out the same pages.
    const QDate m_today = QDate::currentDate();
    const QString m_now = QTime::currentTime().toString(QStringLiteral("hh:mm"));

    // Streaming: the sink gets each page when finished; a counting pass keeps no items.
    PageSink* m_sink = nullptr;
    bool m_counting = false;
    bool m_checkAll = false; // the counting pass evaluates every text, so no field fails later
    QString m_total;         // known in the streamed pass after counting

    std::vector<Walked> m_walked;
    QHash<QString, quint16> m_fontIndex;
    QHash<const ReportObject*, quint16> m_fontOf;
    std::vector<std::unique_ptr<QFontMetricsF>> m_metrics;
    QImage m_ref; // measures at 600 dpi
    QHash<const ReportObject*, QString> m_lastText;
    QHash<QString, QByteArray> m_pictureFiles;
};

Engine::Engine(Report& r) : m_r(r), m_t(r.m_templ), m_ref(1, 1, QImage::Format_RGB32) {
    // Measured finely: at 72 dpi the rounded glyph widths make a text that just fits wrap here
    // but not on paper, and the band gets an empty line.
    m_ref.setDotsPerMeterX(int(600 / 0.0254));
    m_ref.setDotsPerMeterY(int(600 / 0.0254));
}

// Also reached when a run throws, so that datasets come back to their place and bound controls
// wake up again. After a normal run the list is empty and this does nothing.
Engine::~Engine() {
    restoreWalked();
}

const Node& Engine::parsed(const QString& expr) {
    // Per band: the same aggregate text in a group footer and in the summary counts apart.
    const QString key = QString::number(quintptr(m_curBand)) + QLatin1Char('\x02') + expr;
    auto it = m_cache.find(key);
    if (it == m_cache.end()) it = m_cache.emplace(key, Parser(expr).parse()).first;
    return it->second;
}

db::DataSet* Engine::dataSet(const QString& name) {
    db::DataSet* d = m_r.resolveDataSet(name);
    if (!d) fail(QStringLiteral("Datenset \"%1\" nicht gefunden").arg(name));
    if (!d->active()) d->open();
    return d;
}

// Grids bound to a dataset the report walks stay still meanwhile and show the record they
// showed before when it is done.
db::DataSet* Engine::walk(const QString& name) {
    db::DataSet* d = dataSet(name);
    // Asked again for each master record with a detail. A second entry would store a position the
    // report itself had reached. Pointers are compared, so two names for one dataset make one
    // entry.
    for (const Walked& w : m_walked)
        if (w.dataSet == d) return d;
    m_walked.push_back({d, d->getBookmark()});
    d->disableControls();
    return d;
}

void Engine::restoreWalked() {
    for (const Walked& w : m_walked)
        if (w.dataSet && !w.position.isNull() && w.dataSet->bookmarkValid(w.position)) {
            try {
                w.dataSet->gotoBookmark(w.position);
            } catch (const std::exception&) {
                // a record gone meanwhile: the dataset stays where the report left it
            }
        }
    // Controls come back after the positions are set, so that bound grids do not follow the moves
    // in between; in reverse order of switching off.
    for (auto it = m_walked.rbegin(); it != m_walked.rend(); ++it)
        if (it->dataSet) it->dataSet->enableControls();
    m_walked.clear();
}

QVariant Engine::fieldValue(const QString& dsName, const QString& fieldName) {
    db::DataSet* d = dataSet(dsName);
    db::Field* f = d->findField(fieldName);
    if (!f) fail(QStringLiteral("Feld \"%1\" in Datenset \"%2\" nicht gefunden").arg(fieldName, dsName));
    // The field's own name and its originColumn are both compared, in either case of letters. A
    // match on one of them ends the report with a message instead of printing an empty value.
    for (const QString& denied : m_r.m_denied)
        if (f->fieldName().compare(denied, Qt::CaseInsensitive) == 0 ||
            f->originColumn().compare(denied, Qt::CaseInsensitive) == 0)
            fail(QStringLiteral("Feld \"%1\" steht Reports nicht zur Verfügung").arg(fieldName));
    if (d->isEmpty()) return {};
    QVariant v = f->value();
    if (v.typeId() == QMetaType::QString && (f->dataType() == db::FieldType::String))
        v = v.toString().trimmed() == v.toString() ? v : QVariant(v.toString().trimmed());
    return v;
}

QVariant Engine::identValue(const QString& name) {
    // Names are looked up in upper case and in a fixed order: built-in names, the report's own
    // values, the global ones, then the template's variables. The first hit wins, so a value set
    // by the program overrides a template variable of that name.
    const QString up = name.toUpper();
    if (up == QLatin1String("PAGE#")) return m_page;
    if (up == QLatin1String("TOTALPAGES")) return kTotalPagesMark;
    if (up == QLatin1String("LINE#")) return m_line;
    if (up == QLatin1String("DATE")) return m_today;
    if (up == QLatin1String("TIME")) return m_now;
    if (m_r.m_vars.contains(up)) return m_r.m_vars.value(up);
    if (Report::globalVariables().contains(up)) return Report::globalVariables().value(up);
    // Evaluated on the spot for the current record. An aggregate in the expression is not
    // registered by collectAggregates, which reads the texts of bands and does not follow
    // variables.
    for (const auto& [vn, expr] : m_t.variables)
        if (vn == up) return eval(parsed(expr));
    fail(QStringLiteral("Unbekannte Variable \"%1\"").arg(name));
}

QVariant Engine::eval(const Node& n) {
    switch (n.kind) {
    case Node::Num:
    case Node::Str:
        return n.value;
    case Node::FieldRef:
        return fieldValue(n.dataSet, n.name);
    case Node::Ident:
        return identValue(n.name);
    case Node::Neg:
        return -asDouble(eval(n.kids[0]));
    case Node::Binary: {
        const QVariant a = eval(n.kids[0]), b = eval(n.kids[1]);
        const QString& op = n.name;
        // "+" has three meanings. A date on the left and a number add days; numbers add up, with
        // null as 0; the rest is joined as text. So DATE+14 is two weeks on, 2+3 is 5, and 'Nr.
        // '+5 is "Nr. 5".
        if (op == QLatin1String("+")) {
            if (a.typeId() == QMetaType::QDate && numeric(b)) return a.toDate().addDays(qint64(asDouble(b)));
            if ((numeric(a) || a.isNull()) && (numeric(b) || b.isNull())) return asDouble(a) + asDouble(b);
            return valueText(a, {}) + valueText(b, {});
        }
        if (op == QLatin1String("-")) return asDouble(a) - asDouble(b);
        if (op == QLatin1String("*")) return asDouble(a) * asDouble(b);
        // Dividing by zero gives 0, so a quotient over an empty total prints as zero and does not
        // stop the report.
        if (op == QLatin1String("/")) return asDouble(b) == 0 ? 0.0 : asDouble(a) / asDouble(b);
        int cmp;
        // One number is enough to compare by value: '10' = 10 holds. Two texts are compared
        // character by character, so '10' < '9' is true.
        if (numeric(a) || numeric(b)) {
            const double x = asDouble(a), y = asDouble(b);
            cmp = x < y ? -1 : x > y ? 1 : 0;
        } else {
            cmp = QString::compare(valueText(a, {}), valueText(b, {}));
        }
        if (op == QLatin1String("=")) return cmp == 0;
        if (op == QLatin1String("<>")) return cmp != 0;
        if (op == QLatin1String("<")) return cmp < 0;
        if (op == QLatin1String(">")) return cmp > 0;
        if (op == QLatin1String("<=")) return cmp <= 0;
        return cmp >= 0;
    }
    case Node::Call: {
        if (isAggregate(n.name)) {
            // The argument is not evaluated here: accumulate has added it up record by record, and
            // this reads the result by the node's address. A node that was not registered has no
            // figures, hence the message.
            Aggregate* a = m_aggByNode.value(&n);
            if (!a) fail(QStringLiteral("%1() nur in Fuß- und Summenbändern").arg(n.name));
            if (n.name == QLatin1String("SUM")) return a->sum;
            if (n.name == QLatin1String("COUNT")) return a->count;
            if (n.name == QLatin1String("AVG")) return a->count ? a->sum / a->count : 0.0;
            if (n.name == QLatin1String("MIN")) return a->min;
            return a->max;
        }
        // An argument is evaluated when asked for, and a missing one is null. IIF therefore works
        // out just the branch it takes, and a fault in the other one does not show.
        auto arg = [&](size_t i) { return i < n.kids.size() ? eval(n.kids[i]) : QVariant(); };
        if (n.name == QLatin1String("IIF")) {
            if (n.kids.size() != 3) fail(QStringLiteral("IIF braucht drei Argumente"));
            return truthy(arg(0)) ? arg(1) : arg(2);
        }
        if (n.name == QLatin1String("FORMATFLOAT"))
            return vcl::FormatFloat(arg(0).toString(), asDouble(arg(1)));
        if (n.name == QLatin1String("FORMATDATETIME")) {
            const QVariant v = arg(1);
            return vcl::FormatDateTime(arg(0).toString(), v.typeId() == QMetaType::QDate
                                                              ? QDateTime(v.toDate(), QTime(0, 0))
                                                              : v.toDateTime());
        }
        if (n.name == QLatin1String("JOIN") || n.name == QLatin1String("LINES")) {
            // The non-empty values, joined by the separator (JOIN) or one per line (LINES).
            const bool lines = n.name == QLatin1String("LINES");
            const QString sep = lines ? QStringLiteral("\n") : valueText(arg(0), {});
            QStringList parts;
            // JOIN's first argument is the separator, so its values start at 1; LINES has none and
            // starts at 0. JOIN(', ', 'A', '', 'B') gives "A, B".
            for (size_t i = lines ? 0 : 1; i < n.kids.size(); ++i) {
                const QString t = valueText(arg(i), {}).trimmed();
                if (!t.isEmpty()) parts << t;
            }
            return parts.join(sep);
        }
        if (n.name == QLatin1String("TRIM")) return valueText(arg(0), {}).trimmed();
        if (n.name == QLatin1String("UPPERCASE")) return valueText(arg(0), {}).toUpper();
        // RoundTo2: to the nearest cent, ties to even, as the system rounds amounts.
        if (n.name == QLatin1String("ROUND")) return std::nearbyint(asDouble(arg(0)) * 100) / 100;
        fail(QStringLiteral("Unbekannte Funktion \"%1\"").arg(n.name));
    }
    }
    return {};
}

QString Engine::valueText(const QVariant& v, const QString& mask) const {
    if (v.isNull() || !v.isValid()) return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return vcl::FormatDateTime(mask.isEmpty() ? QStringLiteral("dd.mm.yyyy") : mask, v.toDate());
    case QMetaType::QDateTime:
        return vcl::FormatDateTime(mask.isEmpty() ? QStringLiteral("c") : mask, v.toDateTime());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("j") : QStringLiteral("n");
    default:
        break;
    }
    if (numeric(v))
        return mask.isEmpty() ? vcl::FloatToStr(v.toDouble()) : vcl::FormatFloat(mask, v.toDouble());
    return v.toString();
}

// Copies text as it stands and replaces each [expression] by its value. In 'Summe: [2*3 #N0.00]
// EUR' it splits off the mask 0.00, evaluates 2*3 and puts the formatted 6 between the two words.
QString Engine::expand(const QString& text, const ReportObject& o) {
    QString out;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text[i];
        if (c != QLatin1Char('[')) {
            out += c;
            ++i;
            continue;
        }
        // Find the closing bracket outside quotes.
        int j = i + 1;
        // Inside quotes a bracket is text, so ['a]b'] ends at the second one.
        QChar quote;
        while (j < n) {
            const QChar d = text[j];
            if (!quote.isNull()) {
                if (d == quote) quote = QChar();
            } else if (d == QLatin1Char('\'') || d == QLatin1Char('"')) {
                quote = d;
            } else if (d == QLatin1Char(']')) {
                break;
            }
            ++j;
        }
        if (j >= n) fail(QStringLiteral("Ausdruck \"%1\" ohne schließende Klammer").arg(text.mid(i)));
        QString expr = text.mid(i + 1, j - i - 1);
        QString mask = o.format;
        // "[expr #N#,##0.00]" or "[expr #Ddd.mm.yyyy]": a mask for this value.
        static const QRegularExpression maskRe(QStringLiteral("\\s#[NDnd](.*)$"));
        const auto m = maskRe.match(expr);
        // An even number of quotes before the marker means it stands outside a string. In ['Nr.
        // #N' + X] the count is odd, and the whole text stays the expression.
        if (m.hasMatch() && expr.left(m.capturedStart()).count(QLatin1Char('\'')) % 2 == 0 &&
            expr.left(m.capturedStart()).count(QLatin1Char('"')) % 2 == 0) {
            mask = m.captured(1);
            expr = expr.left(m.capturedStart());
        }
        const QVariant v = eval(parsed(expr));
        if (!(o.hideZero && numeric(v) && v.toDouble() == 0)) {
            // A mask meant for numbers is not applied to dates and back.
            QString useMask = mask;
            // The object's FORMAT applies to each bracket in its text, so with FORMAT=0.00 a date
            // in the same text would get a number mask. It falls back to the default form instead.
            const bool isDate = v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
            if (isDate && mask.contains(QLatin1Char('0'))) useMask.clear();
            if (!isDate && numeric(v) && !mask.isEmpty() && !mask.contains(QLatin1Char('0')) &&
                !mask.contains(QLatin1Char('#')))
                useMask.clear();
            out += valueText(v, useMask);
        }
        i = j + 1;
    }
    return out;
}

// Registers the aggregates written in the bands' texts before the lists are walked: accumulate
// adds to those registered here and to no others. The walk stops at an aggregate, so one inside
// another is not registered.
void Engine::collectAggregates() {
    std::function<void(const Node&, const Band*)> walk = [&](const Node& n, const Band* scope) {
        if (n.kind == Node::Call && isAggregate(n.name)) {
            Aggregate a;
            a.node = &n;
            a.scope = scope;
            if (n.name == QLatin1String("COUNT")) {
                if (n.kids.size() != 1 || (n.kids[0].kind != Node::Ident && n.kids[0].kind != Node::FieldRef))
                    fail(QStringLiteral("COUNT braucht ein Datenset"));
                a.dataSet = n.kids[0].kind == Node::Ident ? n.kids[0].name : n.kids[0].dataSet;
            } else {
                if (n.kids.size() != 1) fail(QStringLiteral("%1 braucht ein Argument").arg(n.name));
                a.dataSet = firstDataSet(n.kids[0]);
                if (a.dataSet.isEmpty()) fail(QStringLiteral("%1 braucht ein Datenfeld").arg(n.name));
            }
            m_aggs.push_back(a);
            return;
        }
        for (const Node& k : n.kids)
            walk(k, scope);
    };
    for (const Band& b : m_t.bands)
        for (const ReportObject& o : b.objects) {
            // Needed for parsed: the key holds the band, so printing finds the very node
            // registered here.
            m_curBand = &b;
            if (o.kind != ObjectKind::Text) continue;
            static const QRegularExpression exprRe(QStringLiteral("\\[([^\\]]*)\\]"));
            auto it = exprRe.globalMatch(o.text);
            while (it.hasNext()) {
                QString e = it.next().captured(1);
                static const QRegularExpression maskRe(QStringLiteral("\\s#[NDnd].*$"));
                // Has to leave the same text as expand does when it cuts the mask off, because
                // that text is in the key as well.
                e.remove(maskRe);
                walk(parsed(e), &b);
            }
        }
    m_curBand = nullptr;
    // Addresses are taken after the last push_back, since a growing vector moves its entries.
    for (Aggregate& a : m_aggs)
        m_aggByNode.insert(a.node, &a);
}

// Adds the current record of one dataset to the aggregates over it, once runSection has printed
// the record's band and before the cursor moves on. The dataset must be named in the aggregate
// just as in the data band.
void Engine::accumulate(const QString& dsName) {
    for (Aggregate& a : m_aggs) {
        if (a.dataSet.compare(dsName, Qt::CaseInsensitive) != 0) continue;
        double v = 1;
        // A null adds 0 and still counts, so AVG over 4 and null is 2; COUNT adds 1 per record.
        if (a.node->name != QLatin1String("COUNT")) v = asDouble(eval(a.node->kids[0]));
        // The first value sets both ends. Starting from 0 would give MAX 0 for -5 and -3, where -3
        // is right.
        if (a.count == 0) a.min = a.max = v;
        a.min = std::min(a.min, v);
        a.max = std::max(a.max, v);
        a.sum += v;
        ++a.count;
    }
}

void Engine::resetAggregates(const Band* scope) {
    for (Aggregate& a : m_aggs)
        if (a.scope == scope) a.reset();
}

// The page footer's height is held free on each page, even on a first page that skips the footer.
// On a sheet of 297 with a bottom margin of 10 and a footer of 12, bands end at 275.
double Engine::contentBottom() const {
    double bottom = m_t.pageSize.height() - m_t.marginBottom;
    if (m_pageFooter) bottom -= m_pageFooter->height;
    return bottom;
}

quint16 Engine::fontOf(const ReportObject& o) {
    const auto known = m_fontOf.constFind(&o);
    if (known != m_fontOf.constEnd()) return *known;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(o.font).arg(o.size).arg(o.bold).arg(o.italic);
    auto it = m_fontIndex.find(key);
    if (it == m_fontIndex.end()) {
        QFont f(o.font);
        f.setPointSizeF(o.size);
        f.setBold(o.bold);
        f.setItalic(o.italic);
        // No ligatures: "ti", "ff" stay two letters, so the PDF text can be searched and copied.
        f.setStyleStrategy(QFont::PreferNoShaping);
        // Fonts and metrics grow together, so one index serves both lists; PageItem::font is this
        // index.
        m_out.fonts.push_back(f);
        m_metrics.push_back(std::make_unique<QFontMetricsF>(f, &m_ref));
        it = m_fontIndex.insert(key, quint16(m_out.fonts.size() - 1));
    }
    m_fontOf.insert(&o, *it);
    return *it;
}

// A text without fields is the template's own string; a value equal to the one this object
// printed last shares it (a column of the same town, the same payment type).
QString Engine::textOf(const ReportObject& o) {
    if (!o.text.contains(QLatin1Char('['))) return o.text;
    const QString t = expand(o.text, o);
    QString& last = m_lastText[&o];
    if (last != t) last = t;
    return last;
}

// The text is an [expression] or a path. Bytes from a field are the picture itself; a text is
// taken as a file name.
QByteArray Engine::pictureOf(const ReportObject& o) {
    const QString src = o.text.trimmed();
    QVariant v;
    if (src.startsWith(QLatin1Char('[')) && src.endsWith(QLatin1Char(']')))
        v = eval(parsed(src.mid(1, src.size() - 2)));
    else
        v = src;
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    // A counting pass reads no file, yet the expression above has been evaluated, so an unknown
    // field shows before a page goes out.
    if (m_counting || v.toString().isEmpty()) return {};
    QString file = v.toString();
    // Backslashes are turned for systems that use slashes, and a relative path starts from the
    // template's folder, not from the working directory; without a template file it stays as it
    // is.
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(file).isRelative() && !m_r.m_fileName.isEmpty())
        file = QFileInfo(m_r.m_fileName).absolutePath() + QLatin1Char('/') + file;
    // A logo on every page is read once; the pages share its bytes.
    auto known = m_pictureFiles.find(file);
    if (known == m_pictureFiles.end()) {
        QFile f(file);
        // A file that cannot be read is noted as empty, so it is not tried again, and place leaves
        // the picture out.
        known = m_pictureFiles.insert(file, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return *known;
}

// The band's height as laid out now (wrapped texts grow it) and the texts of its objects.
double Engine::measure(const Band& b, std::vector<QString>& texts) {
    m_curBand = &b;
    double h = b.height;
    constexpr double dotsPerMm = 600 / 25.4;
    texts.assign(size_t(b.objects.size()), QString());
    for (qsizetype i = 0; i < b.objects.size(); ++i) {
        const ReportObject& o = b.objects[i];
        if (o.kind != ObjectKind::Text) continue;
        // Counting pages needs only the texts that may grow their band.
        if (!o.wrap && m_counting && !m_checkAll) continue;
        texts[size_t(i)] = textOf(o);
        if (!o.wrap) continue;
        const QFontMetricsF& fm = *m_metrics[fontOf(o)];
        // The width is 1 mm less than the box because renderPage draws with 0.5 mm free on each
        // side. Both have to change together, or texts break differently on paper than measured
        // here.
        const QRectF r = fm.boundingRect(QRectF(0, 0, (o.rect.width() - 1) * dotsPerMm, 1e7),
                                         int(o.align) | Qt::TextWordWrap, texts[size_t(i)]);
        // The space below the object is kept. In a band of 7 with a box from 0 to 5, a text 8.2
        // high needs 9.0, and the 2 below it make the band 11.0.
        const double need = o.rect.top() + r.height() / dotsPerMm + 0.8;
        h = std::max(h, need + (b.height - o.rect.bottom() > 0 ? b.height - o.rect.bottom() : 0));
    }
    return h;
}

void Engine::place(const Band& b, double top, double height, const std::vector<QString>& texts) {
    const double left = m_t.marginLeft;
    // What measure added to the band's height. Wrapped texts and frames get all of it, other
    // objects keep their size.
    const double grow = height - b.height;
    m_curBand = &b;
    std::vector<PageItem>& out = m_out.pages.back().items;
    for (qsizetype i = 0; i < b.objects.size(); ++i) {
        const ReportObject& o = b.objects[i];
        QByteArray picture;
        if (o.kind == ObjectKind::Picture && (picture = pictureOf(o)).isEmpty()) continue;
        if (m_counting) continue;
        PageItem& it = out.emplace_back();
        it.kind = o.kind;
        it.rect = o.rect.translated(left, top);
        // Without a valid colour an object is black and has no fill: a fill of 0 has no opacity,
        // and the drawing code tests for that.
        it.color = o.color.isValid() ? o.color.rgba() : qRgb(0, 0, 0);
        it.fill = o.fill.isValid() ? o.fill.rgba() : 0;
        it.lineWidth = float(o.lineWidth);
        it.frame = o.frame;
        it.align = o.align;
        it.wrap = o.wrap;
        it.picture = std::move(picture);
        if (o.kind == ObjectKind::Text) {
            if (o.wrap) it.rect.setHeight(it.rect.height() + grow);
            it.font = fontOf(o);
            it.text = texts[size_t(i)];
        } else if (o.kind == ObjectKind::Frame) {
            it.rect.setHeight(it.rect.height() + grow);
        } else if (o.kind == ObjectKind::Line && std::min(o.rect.top(), o.rect.bottom()) >= b.height - 0.01) {
            it.rect.translate(0, grow); // a rule at the band's bottom stays there when the band grows
        }
    }
}

void Engine::finishPage() {
    if (m_page == 0) return;
    // Stands at a fixed place above the bottom margin, wherever the last band ended. Its own
    // aggregates start again afterwards, so they hold sums per page.
    if (m_pageFooter && !(m_pageFooter->skipFirst && m_page == 1)) {
        std::vector<QString> texts;
        const double h = measure(*m_pageFooter, texts);
        place(*m_pageFooter, m_t.pageSize.height() - m_t.marginBottom - m_pageFooter->height, h, texts);
        resetAggregates(m_pageFooter);
    }
    if (!m_sink) return;
    Page& p = m_out.pages.back();
    for (PageItem& it : p.items)
        if (it.kind == ObjectKind::Text && it.text.contains(QLatin1Char('\x01')))
            it.text.replace(kTotalPagesMark, m_total);
    m_sink->addPage(m_out, p);
}

void Engine::newPage() {
    // The old page is closed before the number goes up, so its footer still prints the old PAGE#.
    finishPage();
    ++m_page;
    // Streamed, the one page is used again; kept, every page stays.
    if (m_out.pages.empty() || !(m_sink || m_counting)) m_out.pages.emplace_back();
    Page& p = m_out.pages.back();
    p.items.clear();
    p.size = m_t.pageSize;
    m_y = m_t.marginTop;
    // Header bands go out without a page break of their own: a break here would call newPage again
    // from within itself.
    if (m_pageHeader && !(m_pageHeader->skipFirst && m_page == 1)) emitBand(*m_pageHeader, false);
    for (const Band* h : m_repeatHeaders)
        emitBand(*h, false);
}

void Engine::emitBand(const Band& b, bool allowBreak) {
    std::vector<QString> texts;
    double h = measure(b, texts);
    // A band that does not fit moves to a new page, unless this one is still empty. With the
    // bottom at 275, a band of 5 at 272 would end at 277 and moves. The small tolerance keeps
    // rounding in the summed heights from forcing a break.
    if (allowBreak && m_y + h > contentBottom() + 1e-6 && m_y > m_t.marginTop + 1e-6) {
        newPage();
        h = measure(b, texts); // PAGE# is the new page's
    }
    place(b, m_y, h, texts);
    m_y += h;
}

// Prints one master list: header, then for each record the opening group headers, the data band,
// its details and the footers of groups that end with it, and the list's footer last. Sums are
// added after a record is printed and cleared after the footer that shows them.
void Engine::runSection(const Section& s) {
    db::DataSet* ds = walk(s.data->dataSet);
    ds->first();
    if (ds->isEmpty()) {
        // An empty list still shows its headings when it says so in its own line.
        if (s.noData) {
            if (s.header) emitBand(*s.header);
            emitBand(*s.noData);
        }
        return;
    }
    if (s.header) {
        emitBand(*s.header);
        // Listed after it was printed; earlier, a page break caused by the header itself would
        // print it twice.
        if (s.header->repeat) m_repeatHeaders.append(s.header);
    }
    const int levels = int(s.groupHeaders.size());
    auto groupValues = [&] {
        QStringList vals;
        for (const Band* g : s.groupHeaders)
            vals << valueText(eval(parsed(g->condition)), {});
        return vals;
    };
    auto footers = [&](int fromLevel) {
        for (int lv = levels - 1; lv >= fromLevel; --lv) {
            // Footers mirror the headers: with groups 0 and 1, footer 0 closes group 1 and footer
            // 1 closes group 0. When the template has fewer footers than groups, the outer groups
            // go without one.
            const int fi = levels - 1 - lv;
            if (fi < s.groupFooters.size()) {
                emitBand(*s.groupFooters[fi]);
                resetAggregates(s.groupFooters[fi]);
            }
        }
    };
    QStringList prev;
    m_line = 0;
    while (!ds->eof()) {
        const QStringList cur = groupValues();
        // The outermost level whose value changed; this one and those inside it open anew, even if
        // an inner value stayed the same. With groups country and town, a new country prints both
        // headers. The first record opens them all.
        int changed = levels;
        for (int lv = 0; lv < levels; ++lv)
            if (prev.isEmpty() || prev[lv] != cur[lv]) {
                changed = lv;
                break;
            }
        for (int lv = changed; lv < levels; ++lv) {
            const Band* g = s.groupHeaders[lv];
            // NEWPAGE starts a page between groups; the first group follows on the page where the
            // list began.
            if (g->newPage && !prev.isEmpty()) newPage();
            emitBand(*g);
        }
        prev = cur;
        ++m_line;
        emitBand(*s.data);
        accumulate(s.data->dataSet);
        if (s.detail) {
            db::DataSet* dd = walk(s.detail->dataSet);
            // A detail follows its master only while the master's controls are enabled.
            if (db::DataSet* m = dd->masterSource(); m && m->controlsDisabled()) {
                m->enableControls();
                m->disableControls();
            }
            dd->first();
            if (!dd->isEmpty()) {
                if (s.detailHeader) emitBand(*s.detailHeader);
                while (!dd->eof()) {
                    emitBand(*s.detail);
                    accumulate(s.detail->dataSet);
                    dd->next();
                }
                if (s.detailFooter) emitBand(*s.detailFooter);
                // Cleared per master record. A sum over the same detail dataset in a group footer
                // or the summary is tied to that band and runs on.
                if (s.detailFooter) resetAggregates(s.detailFooter);
            }
        }
        if (levels > 0) {
            // Footers of a finished group are printed while its last record is current.
            ds->next();
            // Whether a group ends shows in the next record, so the cursor has gone one ahead. It
            // steps back for the footers, which then print fields of the finished group, and
            // forward again for the loop. At the end all groups close and no step back is taken.
            int ends = levels;
            if (ds->eof()) {
                ends = 0;
            } else {
                const QStringList nextVals = groupValues();
                for (int lv = 0; lv < levels; ++lv)
                    if (nextVals[lv] != cur[lv]) {
                        ends = lv;
                        break;
                    }
            }
            if (ends < levels) {
                const bool atEnd = ds->eof();
                if (!atEnd) ds->prior();
                footers(ends);
                if (!atEnd) ds->next();
            }
        } else {
            ds->next();
        }
    }
    if (s.footer) emitBand(*s.footer);
    if (s.footer) resetAggregates(s.footer);
    m_repeatHeaders.removeAll(s.header);
}

void Engine::setUp() {
    m_out.name = m_t.name;
    m_out.copies = m_t.copies;
    // Own datasets open first: their parameters may read variables and other datasets.
    for (const OwnDataSet& od : m_t.dataSets) {
        if (!m_r.m_db) fail(QStringLiteral("Keine Datenbank für das Datenset \"%1\"").arg(od.name));
        // Searched before the query is opened, so a refused statement is not run. fieldValue's
        // check by name does not replace this one: an expression can use a column that appears in
        // no result field.
        if (const QString name = firstNamedOf(od.sql, m_r.m_denied); !name.isEmpty())
            fail(QStringLiteral("Feld \"%1\" steht Reports nicht zur Verfügung").arg(name.toUpper()));
        auto q = std::make_unique<db::Query>();
        q->setObjectName(od.name);
        q->setDatabase(m_r.m_db);
        if (m_r.m_tr) q->setTransaction(m_r.m_tr);
        q->setSql(od.sql);
        for (const auto& [pn, expr] : od.params) {
            QString e = expr.trimmed();
            if (e.startsWith(QLatin1Char('[')) && e.endsWith(QLatin1Char(']'))) e = e.mid(1, e.size() - 2);
            q->setParam(pn, eval(parsed(e)));
        }
        try {
            q->open();
        } catch (const db::Error& e) {
            fail(QStringLiteral("Datenset \"%1\": %2").arg(od.name, e.message()));
        }
        // Entered at once under its upper-case name, so a later dataset's parameters can read this
        // one. m_own keeps the query alive and m_extra is how it is found.
        m_r.m_extra.insert(od.name.toUpper(), q.get());
        m_r.m_own.push_back(std::move(q));
    }
    collectAggregates();

    QList<Section>& sections = m_sections;
    int lastRank = 99;
    // Shows where the next list begins: a rank lower than the one before opens a new section.
    // Header 0, data 1, footer 3, then header 0 again starts the second list; so does a second
    // MASTERDATA, as a section holds one. Detail bands have to stand before the footers, or they
    // land in a section without data.
    auto rank = [](BandType t) {
        switch (t) {
        case BandType::GroupHeader:
        case BandType::MasterHeader:
            return 0;
        case BandType::MasterData:
            return 1;
        case BandType::DetailHeader:
        case BandType::DetailData:
        case BandType::DetailFooter:
            return 2;
        default:
            return 3;
        }
    };
    for (const Band& b : m_t.bands) {
        switch (b.type) {
        // These four belong to no list and leave lastRank alone, so they may stand anywhere in the
        // template; of two of a kind the later counts.
        case BandType::ReportTitle:
            m_title = &b;
            continue;
        case BandType::Summary:
            m_summary = &b;
            continue;
        case BandType::PageHeader:
            m_pageHeader = &b;
            continue;
        case BandType::PageFooter:
            m_pageFooter = &b;
            continue;
        default:
            break;
        }
        const int r = rank(b.type);
        if (sections.isEmpty() || r < lastRank || (r == 1 && sections.last().data))
            sections.append(Section{});
        lastRank = r;
        Section& s = sections.last();
        switch (b.type) {
        case BandType::GroupHeader:
            s.groupHeaders.append(&b);
            break;
        case BandType::GroupFooter:
            s.groupFooters.append(&b);
            break;
        case BandType::MasterHeader:
            s.header = &b;
            break;
        case BandType::MasterData:
            s.data = &b;
            break;
        case BandType::DetailHeader:
            s.detailHeader = &b;
            break;
        case BandType::DetailData:
            s.detail = &b;
            break;
        case BandType::DetailFooter:
            s.detailFooter = &b;
            break;
        case BandType::MasterFooter:
            s.footer = &b;
            break;
        case BandType::NoData:
            s.noData = &b;
            break;
        default:
            break;
        }
    }
    for (const Section& s : sections)
        if (!s.data) fail(QStringLiteral("Kopf- oder Fußband ohne Datenband"));
}

// A plain search for the word, also outside brackets and in variables no band uses. A needless hit
// costs one extra pass; a missed one would leave the total empty in the streamed pages.
bool Engine::usesTotalPages() const {
    static const QRegularExpression re(QStringLiteral("\\bTOTALPAGES\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const Band& b : m_t.bands)
        for (const ReportObject& o : b.objects)
            if (o.text.contains(re)) return true;
    for (const auto& v : m_t.variables)
        if (v.second.contains(re)) return true;
    return false;
}

// One pass over the data, from the first page.
void Engine::layout() {
    // Puts back what a pass changes, so that the streamed pass starts as the counting pass did and
    // arrives at the same pages. Fonts, parsed expressions and read pictures are kept.
    m_page = 0;
    m_line = 0;
    m_repeatHeaders.clear();
    m_out.pages.clear();
    for (Aggregate& a : m_aggs)
        a.reset();
    // Comes first since emitBand and place need a page to write on; a report without data still
    // has this one.
    newPage();
    if (m_title) emitBand(*m_title);
    for (const Section& s : m_sections)
        runSection(s);
    if (m_summary) emitBand(*m_summary);
    finishPage();
}

PreparedReport Engine::run() {
    setUp();
    layout();
    const QString total = QString::number(m_out.pages.size());
    for (Page& p : m_out.pages)
        for (PageItem& it : p.items)
            if (it.kind == ObjectKind::Text && it.text.contains(QLatin1Char('\x01')))
                it.text.replace(kTotalPagesMark, total);
    restoreWalked();
    return std::move(m_out);
}

int Engine::stream(PageSink& sink, bool countFirst) {
    setUp();
    if (countFirst || usesTotalPages()) {
        // The counting pass runs without a sink and stores no items. With countFirst it also
        // evaluates texts that cannot change the height, so a faulty field fails here and not
        // after half the pages have left.
        m_counting = true;
        m_checkAll = countFirst;
        layout();
        m_counting = false;
        m_total = QString::number(m_page);
    }
    m_sink = &sink;
    layout();
    m_out.pages.clear();
    restoreWalked();
    return m_page;
}

// ---------------------------------------------------------------------------------------------
// Report

Report::Report(QObject* owner) : QObject(owner) {}
Report::~Report() = default;

QString LoadErrorMessage(const QString& fullFileName) {
    return QStringLiteral(
               "Report Datei %1 kann nicht geladen werden (wahrscheinlich ist der Pfad und/oder der "
               "Dateiname falsch!)!")
        .arg(fullFileName);
}

// Template and file name are replaced once the text has been parsed, so a failed load leaves the
// earlier template in place. The path is kept because relative picture names start from its
// folder.
void Report::loadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        throw ReportError(LoadErrorMessage(fileName));
    const QString text = QString::fromUtf8(f.readAll());
    try {
        m_templ = Template::parse(text, QFileInfo(fileName).completeBaseName());
    } catch (const ReportError& e) {
        throw ReportError(LoadErrorMessage(fileName) + QStringLiteral("\n") + e.message());
    }
    m_fileName = fileName;
}

void Report::loadFromText(const QString& text, const QString& name) {
    m_templ = Template::parse(text, name);
    m_fileName.clear();
}

void Report::addDataOwner(QObject* owner) {
    m_owners.append(owner);
}

void Report::addDataSet(db::DataSet* dataSet, const QString& name) {
    m_extra.insert(name.toUpper(), dataSet);
}

// The pattern is a wildcard over owner and dataset name: "Stamm.*" hides Stamm.Kunden and the
// others of that owner. It has to cover the whole name, and letter case does not matter.
void Report::hideDataSets(const QString& pattern) {
    // Compiled once: every field a template reads resolves its dataset through these.
    m_hidden.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                       QRegularExpression::CaseInsensitiveOption));
}

void Report::setDatabase(db::Database* database, db::Transaction* transaction) {
    m_db = database;
    m_tr = transaction;
}

QHash<QString, QVariant>& Report::globalVariables() {
    static QHash<QString, QVariant> vars;
    return vars;
}

// Datasets added by name come first and are not checked against the hidden patterns; then the
// owners are asked in the order they were added. With a dot, the part before the last one must be
// the owner's name: "Stamm.Kunden" looks for Kunden in Stamm alone.
db::DataSet* Report::resolveDataSet(const QString& name) const {
    if (db::DataSet* d = m_extra.value(name.toUpper())) return d;
    auto hidden = [&](const QString& qualified) {
        for (const QRegularExpression& re : m_hidden)
            if (re.match(qualified).hasMatch()) return true;
        return false;
    };
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    for (const QPointer<QObject>& o : m_owners) {
        if (!o) continue;
        QString component = name;
        if (dot > 0) {
            if (name.left(dot).compare(o->objectName(), Qt::CaseInsensitive) != 0) continue;
            component = name.mid(dot + 1);
        }
        if (db::DataSet* d = db::DataSet::findDataSet(o, component)) {
            // Checked with the objects' own names, so leaving out the owner in the template makes
            // no difference. A hidden hit ends the search, and later owners with a dataset of that
            // name are not tried.
            if (hidden(o->objectName() + QLatin1Char('.') + d->objectName())) return nullptr;
            return d;
        }
    }
    return nullptr;
}

// Runs before each layout: the queries in m_own are destroyed and the names this template declares
// are taken out of m_extra, so setUp opens them again with the parameters' present values.
void Report::dropOwnDataSets() {
    m_own.clear();
    for (auto it = m_extra.begin(); it != m_extra.end();) {
        bool own = false;
        for (const OwnDataSet& od : m_templ.dataSets)
            own = own || od.name.compare(it.key(), Qt::CaseInsensitive) == 0;
        it = own ? m_extra.erase(it) : std::next(it);
    }
}

// The engine is a temporary, so its destructor has restored the datasets before a database error
// is passed on as a ReportError.
PreparedReport Report::prepare() {
    dropOwnDataSets();
    try {
        return Engine(*this).run();
    } catch (const db::Error& err) {
        throw ReportError(err.message());
    }
}

int Report::stream(PageSink& sink) {
    return stream(sink, false);
}

int Report::stream(PageSink& sink, bool countFirst) {
    dropOwnDataSets();
    try {
        return Engine(*this).stream(sink, countFirst);
    } catch (const db::Error& err) {
        throw ReportError(err.message());
    }
}

// ---------------------------------------------------------------------------------------------
// Output

void PreparedReport::renderPage(QPainter& p, int page, double dotsPerMm) const {
    if (page >= 0 && page < int(pages.size())) renderPage(p, pages[size_t(page)], dotsPerMm);
}

// Draws one page at the scale asked for: at 300 dpi (11.81 dots per mm) 10 mm are 118 dots. It
// takes the page itself, since a streamed run hands over pages that are not kept.
void PreparedReport::renderPage(QPainter& p, const Page& page, double dotsPerMm) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    auto dev = [&](const QRectF& r) {
        return QRectF(r.x() * dotsPerMm, r.y() * dotsPerMm, r.width() * dotsPerMm, r.height() * dotsPerMm);
    };
    // The fonts scaled from the device's dpi to this one, so a preview image matches the page.
    std::vector<std::optional<QFont>> scaled(fonts.size());
    const double devDpi = p.device()->logicalDpiY();
    int current = -1;
    for (const PageItem& it : page.items) {
        const QRectF r = dev(it.rect);
        QPen pen{QColor::fromRgba(it.color)};
        pen.setWidthF(std::max(0.5, it.lineWidth * dotsPerMm));
        switch (it.kind) {
        case ObjectKind::Line:
            p.setPen(pen);
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        case ObjectKind::Frame:
            p.setPen(it.lineWidth > 0 ? pen : QPen(Qt::NoPen));
            p.setBrush(qAlpha(it.fill) ? QBrush(QColor::fromRgba(it.fill)) : QBrush(Qt::NoBrush));
            p.drawRect(r);
            p.setBrush(Qt::NoBrush);
            break;
        case ObjectKind::Text: {
            if (qAlpha(it.fill)) p.fillRect(r, QColor::fromRgba(it.fill));
            if (it.frame) {
                p.setPen(pen);
                p.drawRect(r);
            }
            if (it.text.isEmpty() || it.font >= fonts.size()) break;
            p.setPen(QColor::fromRgba(it.color));
            if (current != it.font) {
                std::optional<QFont>& f = scaled[it.font];
                if (!f) {
                    f = fonts[it.font];
                    // The painter sizes points by the device's dpi. On a 96 dpi device drawn at
                    // 300 dpi, 9 pt becomes 9 * 300 / 96 = 28.1 pt, which has the height of 9 pt
                    // on the page.
                    f->setPointSizeF(fonts[it.font].pointSizeF() * (dotsPerMm * 25.4) / devDpi);
                }
                p.setFont(*f);
                current = it.font;
            }
            const QRectF inner = r.adjusted(0.5 * dotsPerMm, 0, -0.5 * dotsPerMm, 0);
            // Single-line drawing would turn line breaks into blanks, so it is asked for when
            // there are none; a value from LINES keeps its lines even without WRAP.
            int flags = int(it.align);
            if (it.wrap)
                flags |= Qt::TextWordWrap;
            else if (!it.text.contains(QLatin1Char('\n')))
                flags |= Qt::TextSingleLine;
            p.drawText(inner, flags, it.text);
            break;
        }
        case ObjectKind::Picture: {
            QImage img = QImage::fromData(it.picture);
            if (img.isNull()) break;
            // Shrinks, and does not enlarge, ahead of drawing: 2000 by 1000 pixels in a box of 600
            // by 600 dots become 600 by 300, which keeps the output small.
            const QSize target = img.size().scaled(r.size().toSize(), Qt::KeepAspectRatio);
            if (target.width() < img.width())
                img = img.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QSizeF drawn = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
            // Sits at the top of its box; ALIGN moves it sideways, VALIGN has no effect on
            // pictures.
            QRectF dst(r.topLeft(), drawn);
            if (it.align & Qt::AlignRight)
                dst.moveRight(r.right());
            else if (it.align & Qt::AlignHCenter)
                dst.moveLeft(r.center().x() - drawn.width() / 2);
            p.drawImage(dst, img);
            break;
        }
        }
    }
    p.restore();
}

namespace {

// Pages into a PDF file that appears only when finished: a run that fails leaves no half file.
class PdfSink : public PageSink {
public:
    PdfSink(const QString& fileName, int dpi) : m_file(fileName), m_dpi(std::clamp(dpi, 72, 1200)) {}
    // The first page opens the file and starts the painter, as its size has to be set before
    // begin. For later pages the size is set ahead of newPage, since a PDF writer applies it to
    // the page that follows.
    void addPage(const PreparedReport& r, const Page& page) override {
        const QPageSize size(page.size, QPageSize::Millimeter);
        if (!m_writer) {
            if (!m_file.open(QIODevice::WriteOnly)) cannotWrite();
            m_writer = std::make_unique<QPdfWriter>(&m_file);
            m_writer->setResolution(m_dpi);
            m_writer->setTitle(r.name);
            m_writer->setCreator(QStringLiteral("Quandrel"));
            m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
            m_writer->setPageSize(size);
            if (!m_painter.begin(m_writer.get())) cannotWrite();
        } else {
            m_writer->setPageSize(size);
            m_writer->newPage();
        }
        r.renderPage(m_painter, page, m_dpi / 25.4);
    }
    void finish() {
        if (!m_writer) throw ReportError(QStringLiteral("Der Report hat keine Seiten."));
        // The painter must end first: that completes the PDF, and commit then gives the file its
        // name. Without finish, the QSaveFile discards what was written.
        m_painter.end();
        if (!m_file.commit()) cannotWrite();
    }

private:
    [[noreturn]] void cannotWrite() {
        throw ReportError(
            QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(m_file.fileName()));
    }
    // Declared in this order because members are destroyed in reverse: painter, then writer, then
    // file, each before what it writes to.
    QSaveFile m_file;
    int m_dpi;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
};

class PrinterSink : public PageSink {
public:
    explicit PrinterSink(QPrinter& printer) : m_printer(printer) {}
    ~PrinterSink() override {
        // Still active here means finish was not reached, so the job is aborted.
        if (m_painter.isActive()) m_printer.abort();
    }
    void addPage(const PreparedReport& r, const Page& page) override {
        if (!m_painter.isActive()) {
            // Positions count from the sheet's edge with the margins already in them; without full
            // page mode the printer's own margins would be added.
            m_printer.setFullPage(true);
            m_printer.setPageSize(QPageSize(page.size, QPageSize::Millimeter));
            if (!m_painter.begin(&m_printer))
                throw ReportError(QStringLiteral("Der Drucker kann nicht angesprochen werden."));
        } else {
            m_printer.newPage();
        }
        r.renderPage(m_painter, page, m_printer.resolution() / 25.4);
    }
    void finish() {
        if (m_painter.isActive()) m_painter.end();
    }

private:
    QPrinter& m_printer;
    QPainter m_painter;
};

} // namespace

void PreparedReport::exportPdf(const QString& fileName, int dpi) const {
    if (pages.empty()) throw ReportError(QStringLiteral("Der Report hat keine Seiten."));
    PdfSink sink(fileName, dpi);
    for (const Page& page : pages)
        sink.addPage(*this, page);
    sink.finish();
}

namespace {

QString cssColor(QRgb c) {
    return QColor::fromRgba(c).name(QColor::HexRgb);
}

QString mm(double v) {
    // QString::number writes a point whatever the locale, as CSS needs it: 12.5 gives "12.50mm".
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

QString box(const QRectF& r) {
    return QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
        .arg(mm(r.x()), mm(r.y()), mm(std::max(0.0, r.width())), mm(std::max(0.0, r.height())));
}

} // namespace

// Builds the HTML in memory, one block per page with absolutely placed items, and writes it last.
// Pictures go to disk on the way, before the HTML that refers to them.
void PreparedReport::exportHtml(const QString& fileName, int dpi) const {
    if (pages.empty()) throw ReportError(QStringLiteral("Der Report hat keine Seiten."));
    dpi = std::clamp(dpi, 72, 1200);
    const QFileInfo info(fileName);
    // Pictures lie beside the page in a folder of its name, each drawn once at the resolution.
    const QString bildOrdnerName = info.completeBaseName() + QStringLiteral("_Bilder");
    const QDir bildOrdner(info.absoluteDir().filePath(bildOrdnerName));
    QHash<QByteArray, QString> bilder;
    auto bildDatei = [&](const PageItem& it) -> QString {
        // The key is the picture's hash and its box in hundredths of a millimetre: a logo on each
        // page makes one file, the same logo in two sizes makes two.
        const QByteArray key = QCryptographicHash::hash(it.picture, QCryptographicHash::Sha1).toHex() +
                               QByteArray::number(qRound(it.rect.width() * 100)) + 'x' +
                               QByteArray::number(qRound(it.rect.height() * 100));
        if (auto found = bilder.constFind(key); found != bilder.constEnd()) return *found;
        QImage img = QImage::fromData(it.picture);
        if (img.isNull()) return {};
        // A box 50 mm wide at 300 dpi has 591 dots; larger pictures are reduced to that, smaller
        // ones stay as they are.
        const QSize target = QSizeF(it.rect.width() * dpi / 25.4, it.rect.height() * dpi / 25.4).toSize();
        if (target.isValid() && (img.width() > target.width() || img.height() > target.height()))
            img = img.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!bildOrdner.exists() && !QDir().mkpath(bildOrdner.path()))
            throw ReportError(
                QStringLiteral("Das Verzeichnis %1 kann nicht angelegt werden.").arg(bildOrdner.path()));
        const QString name = QStringLiteral("bild%1.png").arg(bilder.size() + 1);
        if (!img.save(bildOrdner.filePath(name), "PNG"))
            throw ReportError(
                QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(bildOrdner.filePath(name)));
        const QString rel = bildOrdnerName + QLatin1Char('/') + name;
        bilder.insert(key, rel);
        return rel;
    };

    QString out;
    out += QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>") +
           name.toHtmlEscaped() +
           QStringLiteral(
               "</title>\n<style>\nbody{background:#e8e8e8;margin:0;padding:8mm 0}\n"
               ".page{position:relative;background:#fff;margin:0 auto 8mm auto;overflow:hidden;"
               "box-shadow:0 0 2mm #999}\n.page>*{position:absolute;box-sizing:border-box}\n"
               ".t{padding:0 0.5mm;overflow:hidden;line-height:1.2}\n.n{white-space:pre}\n"
               ".w{white-space:pre-wrap}\n@media print{body{background:none;padding:0}"
               ".page{margin:0;box-shadow:none;page-break-after:always}}\n</style>\n</head>\n<body>\n");
    for (const Page& page : pages) {
        out += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                   .arg(mm(page.size.width()), mm(page.size.height()));
        for (const PageItem& it : page.items) {
            switch (it.kind) {
            case ObjectKind::Line: {
                // Lines of the forms run across or down; a slanted one is drawn as its box's diagonal.
                const QRectF r = it.rect.normalized();
                const QString stroke =
                    mm(std::max(0.1, double(it.lineWidth))) + QStringLiteral(" solid ") + cssColor(it.color);
                // One border edge draws the line: the upper one when it is at least as wide as
                // high, else the left one.
                if (r.height() <= r.width())
                    out += QStringLiteral(
                               "<div style=\"left:%1;top:%2;width:%3;height:0;border-top:%4\"></div>\n")
                               .arg(mm(r.x()), mm(r.y()), mm(r.width()), stroke);
                else
                    out += QStringLiteral(
                               "<div style=\"left:%1;top:%2;width:0;height:%3;border-left:%4\"></div>\n")
                               .arg(mm(r.x()), mm(r.y()), mm(r.height()), stroke);
                break;
            }
            case ObjectKind::Frame: {
                QString style = box(it.rect);
                if (it.lineWidth > 0)
                    style += QStringLiteral("border:%1 solid %2;").arg(mm(it.lineWidth), cssColor(it.color));
                if (qAlpha(it.fill)) style += QStringLiteral("background:%1;").arg(cssColor(it.fill));
                out += QStringLiteral("<div style=\"%1\"></div>\n").arg(style);
                break;
            }
            case ObjectKind::Text: {
                if (it.text.isEmpty() && !qAlpha(it.fill) && !it.frame) break;
                QString style = box(it.rect);
                if (it.font < fonts.size()) {
                    const QFont& f = fonts[it.font];
                    style += QStringLiteral("font-family:'%1',sans-serif;font-size:%2pt;")
                                 .arg(f.family().toHtmlEscaped(), QString::number(f.pointSizeF(), 'f', 1));
                    if (f.bold()) style += QStringLiteral("font-weight:bold;");
                    if (f.italic()) style += QStringLiteral("font-style:italic;");
                }
                style += QStringLiteral("color:%1;").arg(cssColor(it.color));
                if (qAlpha(it.fill)) style += QStringLiteral("background:%1;").arg(cssColor(it.fill));
                if (it.frame)
                    style += QStringLiteral("border:%1 solid %2;").arg(mm(it.lineWidth), cssColor(it.color));
                if (it.align & Qt::AlignRight)
                    style += QStringLiteral("text-align:right;");
                else if (it.align & Qt::AlignHCenter)
                    style += QStringLiteral("text-align:center;");
                // Vertical placement as the page draws it: a flex column inside the box.
                if (it.align & (Qt::AlignVCenter | Qt::AlignBottom))
                    style += QStringLiteral("display:flex;flex-direction:column;justify-content:%1;")
                                 .arg(it.align & Qt::AlignBottom ? QStringLiteral("flex-end")
                                                                 : QStringLiteral("center"));
                // The class n keeps blanks and line breaks without wrapping, w wraps as well.
                // Escaping keeps angle brackets in a value from being read as HTML.
                out += QStringLiteral("<div class=\"t %1\" style=\"%2\">%3</div>\n")
                           .arg(it.wrap ? QStringLiteral("w") : QStringLiteral("n"), style,
                                it.text.toHtmlEscaped());
                break;
            }
            case ObjectKind::Picture: {
                const QString file = bildDatei(it);
                if (file.isEmpty()) break;
                QString pos = QStringLiteral("object-position:left top;");
                if (it.align & Qt::AlignRight)
                    pos = QStringLiteral("object-position:right top;");
                else if (it.align & Qt::AlignHCenter)
                    pos = QStringLiteral("object-position:center top;");
                out += QStringLiteral("<img src=\"%1\" alt=\"\" style=\"%2object-fit:contain;%3\">\n")
                           .arg(file.toHtmlEscaped(), box(it.rect), pos);
                break;
            }
            }
        }
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body>\n</html>\n");
    // The old file is replaced at commit, so a failed write leaves it untouched.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(out.toUtf8()) < 0 || !f.commit())
        throw ReportError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(fileName));
}

// Prints the kept pages, so each copy is the same layout; no pages means no job and no error. A
// copy count below 1 prints one.
void PreparedReport::print(QPrinter& printer, int copiesWanted) const {
    if (pages.empty()) return;
    PrinterSink sink(printer);
    for (int c = 0; c < std::max(1, copiesWanted); ++c)
        for (const Page& page : pages)
            sink.addPage(*this, page);
    sink.finish();
}

// Streams into one file without keeping the pages. Each copy is a run of its own: the template's
// queries open again, and PAGE# and the total start anew. Two copies of a 3-page report return 6.
int Report::exportPdf(const QString& fileName, int dpi, int copies) {
    PdfSink sink(fileName, dpi);
    int pages = 0;
    for (int c = 0; c < std::max(1, copies); ++c)
        pages += stream(sink);
    sink.finish();
    return pages;
}

void Report::print(QPrinter& printer, int copies) {
    // Laid out once before the first page goes to the printer: a faulty field stops it clean.
    PrinterSink sink(printer);
    // Just the first copy gets the checking pass; later ones count again when the template uses
    // TOTALPAGES.
    for (int c = 0; c < std::max(1, copies); ++c)
        stream(sink, c == 0);
    sink.finish();
}

QImage PreparedReport::pageImage(int page, double dotsPerMm) const {
    if (page < 0 || page >= int(pages.size())) return {};
    const QSizeF mm = pages[size_t(page)].size;
    QImage img(QSize(int(mm.width() * dotsPerMm), int(mm.height() * dotsPerMm)), QImage::Format_RGB32);
    // Gives the image the resolution it is drawn at, so the font scaling in renderPage comes out
    // near 1.
    img.setDotsPerMeterX(int(dotsPerMm * 1000));
    img.setDotsPerMeterY(int(dotsPerMm * 1000));
    img.fill(Qt::white);
    QPainter p(&img);
    renderPage(p, page, dotsPerMm);
    return img;
}

} // namespace report
