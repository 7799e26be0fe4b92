/*
 * Holds the data side shared by the contract types, configured by a TVertragsArt that names the
 * table, key, index query and currency column. The constructor builds a chain of masters: the
 * index query leads MainTable, and MainTable leads customer, purchase currency, change log and
 * detail tables, so moving in the list moves what hangs below it. Without index SQL, MainTable is
 * itself the list, which searching and repositioning treat as a second case. SetDatabase has to
 * come before OpenData, which opens lookups first, then the main table, then its details. The
 * current contract is kept in m_rememberedKey across searches and refreshes.
 */
#include "customers/uVertragsBasisData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/SysUtils.h"

#include <QDate>

#include <stdexcept>

namespace {
// %1 becomes the key field's name, so with SERVERID the text reads record_id = :SERVERID. Since
// the parameter is named like the key, the master link to MainTable can supply it; TABLENAME is
// set before each opening.
const char* const kChangelogSql = "select * from v_changelog\n"
                                  "where tablename = :TABLENAME and record_id = :%1\n"
                                  "order by changedate desc, fieldname desc";
} // namespace

TdmVertragsBasis::TdmVertragsBasis(QObject* owner, const TVertragsArt& art) : QObject(owner), m_art(art) {
    // With empty index SQL ibqryIndex and dsIndex stay null, and other methods test ibqryIndex to
    // choose between list query and table.
    if (!m_art.indexSql.isEmpty()) {
        ibqryIndex = new db::Query(this);
        ibqryIndex->setObjectName(QStringLiteral("ibqryIndex"));
        ibqryIndex->setSql(m_art.indexSql);
        dsIndex = new dbctrls::DataSource(this, ibqryIndex);
        ibqryIndex->addCalculatedField(QStringLiteral("LISTTEXT"), db::FieldType::String, 200);
        // IndexLine is virtual and runs when rows are calculated, after construction, so the
        // derived module's version writes the line.
        ibqryIndex->onCalcFields.add(
            [this](db::DataSet& ds) { ds.setValue(QStringLiteral("LISTTEXT"), IndexLine(ds)); });
    }
    MainTable = new db::Table(this);
    MainTable->setTableName(m_art.tableName);
    // Linked on the key at both ends, so MainTable holds the contract on which the list stands.
    if (ibqryIndex) MainTable->setMasterSource(ibqryIndex, m_art.keyField, m_art.keyField);
    MainDataSource = new dbctrls::DataSource(this, MainTable);
    // A record changes only after "Bearbeiten" or "Neu".
    MainDataSource->setAutoEdit(false);

    IBKundeTable = new db::Table(this);
    IBKundeTable->setObjectName(QStringLiteral("IBKundeTable"));
    IBKundeTable->setTableName(QStringLiteral("ADRESSEN"));
    IBKundeTable->setMasterSource(MainTable, m_art.customerField, QStringLiteral("KUNDENNR"));
    IBKundeTable->setReadOnly(true);
    dsKunde = new dbctrls::DataSource(this, IBKundeTable);
    // Another customer can arrive by scrolling, by reopening or by changed data, so each of these
    // reports it. One change may be reported more than once, so a listener should do no more than
    // redraw.
    IBKundeTable->afterScroll.add([this](db::DataSet&) { Q_EMIT customerChanged(); });
    IBKundeTable->afterOpen.add([this](db::DataSet&) { Q_EMIT customerChanged(); });
    connect(IBKundeTable, &db::DataSet::dataChanged, this, [this] { Q_EMIT customerChanged(); });

    // Contract types without a purchase currency get no rate table, and PurchaseRate then returns
    // 0.
    if (!m_art.purchaseCurrencyField.isEmpty()) {
        IBWaehrungEKTable = new db::Table(this);
        IBWaehrungEKTable->setObjectName(QStringLiteral("IBWaehrungEKTable"));
        IBWaehrungEKTable->setTableName(QStringLiteral("WAEHRUNGEN"));
        IBWaehrungEKTable->setMasterSource(MainTable, m_art.purchaseCurrencyField, QStringLiteral("KUERZEL"));
        IBWaehrungEKTable->setReadOnly(true);
        dsWaehrungEK = new dbctrls::DataSource(this, IBWaehrungEKTable);
        IBWaehrungEKTable->afterOpen.add([this](db::DataSet&) { Q_EMIT marginsChanged(); });
        connect(IBWaehrungEKTable, &db::DataSet::dataChanged, this, [this] { Q_EMIT marginsChanged(); });
    }

    qryChangelog = new db::Query(this);
    qryChangelog->setObjectName(QStringLiteral("qryChangelog"));
    // Opened by the window when its tab is shown (tag 1).
    qryChangelog->setTag(1);
    qryChangelog->setSql(QString::fromUtf8(kChangelogSql).arg(m_art.keyField));
    qryChangelog->setMasterSource(MainTable, m_art.keyField, m_art.keyField);
    qryChangelog->beforeOpen.add(
        [this](db::DataSet&) { qryChangelog->setParam(QStringLiteral("TABLENAME"), m_art.changelogName); });
    dsChangelog = new dbctrls::DataSource(this, qryChangelog);

    // Customer and currency follow the column as it is typed, not only once it is saved.
    connect(MainTable, &db::DataSet::fieldChanged, this, [this](db::Field* f) {
        if (!f) return;
        // Closing and reopening makes the linked table look up the value that now stands in the
        // main record, even though it is not saved yet. A table that is closed stays closed.
        auto reread = [](db::Table* t) {
            if (!t || !t->active()) return;
            t->close();
            t->open();
        };
        if (f->fieldName().compare(m_art.customerField, Qt::CaseInsensitive) == 0) reread(IBKundeTable);
        if (!m_art.purchaseCurrencyField.isEmpty() &&
            f->fieldName().compare(m_art.purchaseCurrencyField, Qt::CaseInsensitive) == 0)
            reread(IBWaehrungEKTable);
        // Sent for each named field without checking which one, because the columns that hold
        // prices differ between contract types.
        Q_EMIT marginsChanged();
    });
    // The position survives a refresh of the main table.
    MainTable->afterRefresh.add([this](db::DataSet& ds) {
        // Moves only when the refresh ended on another contract; 0 means that nothing was
        // remembered. With an index query the key is kept, as ReopenOnRememberedKey still needs it
        // to place the list.
        if (m_rememberedKey != 0 && CurrentKey() != m_rememberedKey)
            ds.locate(m_art.keyField, m_rememberedKey);
        if (!ibqryIndex) m_rememberedKey = 0;
    });
}

TdmVertragsBasis::~TdmVertragsBasis() = default;

// To be called before the table is opened, since the display formats are set in afterOpen.
void TdmVertragsBasis::DeclareTrafficTable(db::DataSet& traffic) {
    traffic.afterOpen.add([](db::DataSet& ds) {
        ds.fieldByName(QStringLiteral("ANZAHLMB"))->setDisplayFormat(QStringLiteral("0.000"));
        ds.fieldByName(QStringLiteral("MONAT"))->setDisplayFormat(QStringLiteral("mmmm yyyy"));
    });
    traffic.beforePost.add([](db::DataSet& ds) {
        db::Field* m = ds.fieldByName(QStringLiteral("MONAT"));
        // A month is stored as its first day, so the 17th of March becomes the 1st of March. An
        // empty month passes unchanged.
        if (!m->isNull() && m->asDate().day() != 1)
            m->setValue(QDate(m->asDate().year(), m->asDate().month(), 1));
    });
}

db::Field* TdmVertragsBasis::F(const QString& name) const {
    return MainTable->fieldByName(name);
}

db::DataSet* TdmVertragsBasis::ListDataSet() const {
    // The casts give both branches the same type, which the conditional operator needs.
    return ibqryIndex ? static_cast<db::DataSet*>(ibqryIndex) : static_cast<db::DataSet*>(MainTable);
}

void TdmVertragsBasis::SetDatabase(db::Database* database) {
    m_database = database;
    // The cached rate came from the previous database, so 0 marks it as not read yet.
    m_defaultRate = 0;
    // Reaches the datasets owned by this module, including those that a derived constructor has
    // added.
    for (db::DataSet* ds : db::DataSet::dataSets(this))
        ds->setDatabase(database);
}

void TdmVertragsBasis::OpenData(bool openIndex) {
    // Lookups first, so the main table's rows find their texts.
    for (db::DataSet* ds : db::DataSet::dataSets(this)) {
        auto* t = qobject_cast<db::Table*>(ds);
        // A table without a master that is not MainTable counts as a lookup. Lookups are closed
        // and reopened on each call, so their rows are current.
        if (!t || t == MainTable || t->masterSource()) continue;
        t->close();
        t->setDatabase(m_database);
        // Read-only is only ever added here: a table made read-only at construction stays so,
        // whatever IsTableReadOnly answers. MainTable below takes the answer as it is, in both
        // directions.
        t->setReadOnly(t->readOnly() || IsTableReadOnly(t->tableName()));
        t->open();
    }
    MainTable->setReadOnly(IsTableReadOnly(m_art.tableName));
    // The index query is the master of MainTable, so it opens first when the caller wants it open.
    if (ibqryIndex && openIndex && !ibqryIndex->active()) ibqryIndex->open();
    if (!MainTable->active()) MainTable->open();
    for (db::DataSet* ds : db::DataSet::dataSets(this)) {
        auto* t = qobject_cast<db::Table*>(ds);
        // Detail tables follow once their master is open.
        if (t && t != MainTable && t->masterSource() && !t->active()) {
            t->setReadOnly(t->readOnly() || IsTableReadOnly(t->tableName()));
            t->open();
        }
    }
    for (db::DataSet* ds : db::DataSet::dataSets(this)) {
        auto* q = qobject_cast<db::Query*>(ds);
        // A tag other than 0 means that someone else opens the query later, as with the change
        // log. The index query is skipped so that openIndex = false stays in force.
        if (q && q != ibqryIndex && q->tag() == 0 && !q->active()) q->open();
    }
    m_dataOpened = true;
}

QString TdmVertragsBasis::IndexLine(db::DataSet& index) const {
    // Falls back to the second column of the index query, or to an empty line when there is none.
    return index.fieldCount() > 1 ? index.fields().at(1)->asString() : QString();
}

// ---- the position ------------------------------------------------------------------------------

int TdmVertragsBasis::CurrentKey() const {
    // 0 stands for no contract, and the code that returns to a remembered position skips it, so 0
    // cannot serve as a real key.
    if (!MainTable->active() || MainTable->isEmpty()) return 0;
    return MainTable->fieldByName(m_art.keyField)->asInteger();
}

void TdmVertragsBasis::ReopenOnRememberedKey() {
    db::DataSet* list = ListDataSet();
    // Unseen writers (imports) work without the list: nothing to reread then.
    if (!m_database || (ibqryIndex && !ibqryIndex->active())) return;
    // Reopening loses the position, so the list is placed again by key. The caller must have
    // remembered the key before changing anything.
    list->close();
    list->open();
    if (m_rememberedKey != 0) list->locate(m_art.keyField, m_rememberedKey);
    if (!MainTable->active()) MainTable->open();
}

// ---- the search --------------------------------------------------------------------------------

QString TdmVertragsBasis::JoinSearch(const SearchConditions& prefixes, const QStringList& others,
                                     bool caseSensitive) {
    // Skips empty entries and writes "and" only between two parts: with prefix condition P and
    // others "", "A = 1", "B = 2" the result is "P and A = 1 and B = 2". The parts get no
    // brackets, so one that contains an "or" has to bring its own.
    QString condition = BuildStartingWithCondition(prefixes, caseSensitive);
    for (const QString& c : others) {
        if (c.isEmpty()) continue;
        if (!condition.isEmpty()) condition += QStringLiteral(" and ");
        condition += c;
    }
    return condition;
}

// Starts from the unchanged indexSql each time, so successive searches replace one another, and an
// empty condition lists all rows. Without an index query the condition becomes the filter of
// MainTable.
void TdmVertragsBasis::ApplySearch(const QString& condition, const QMap<QString, QVariant>& params) {
    if (!ibqryIndex && !params.isEmpty())
        throw std::logic_error("a table filter takes no parameters: quote the values");
    // Bound controls pause while the list is closed and reopened; both the normal path and the
    // catch release them, or the window would stay frozen.
    MainTable->disableControls();
    try {
        if (ibqryIndex) {
            QStringList lines = m_art.indexSql.split(QLatin1Char('\n'));
            SetWhereClause(lines, condition);
            ibqryIndex->close();
            ibqryIndex->setSql(lines.join(QLatin1Char('\n')));
            // The parameters belong to the new SQL text, so they are set after setSql and before
            // the opening.
            for (auto it = params.begin(); it != params.end(); ++it)
                ibqryIndex->setParam(it.key(), it.value());
            if (m_database) ibqryIndex->open();
        } else {
            MainTable->setFilter(condition);
        }
    } catch (...) {
        MainTable->enableControls();
        throw;
    }
    MainTable->enableControls();
    // Runs the scroll handlers once for the contract that is current after the search.
    if (MainTable->active()) MainTable->afterScroll(*MainTable);
}

void TdmVertragsBasis::ClearSearch() {
    // The key has to be saved before ApplySearch, which closes the list and with it the position.
    RememberKey();
    ApplySearch(QString());
    if (m_rememberedKey != 0) ListDataSet()->locate(m_art.keyField, m_rememberedKey);
}

// ---- rules -------------------------------------------------------------------------------------

void TdmVertragsBasis::TakeCustomer(int kundenNr) {
    // Refused before anything is written, so the contract keeps its former customer. The main
    // table must be in edit or insert mode for the assignment below.
    if (kundenNr < 1)
        throw db::Error(QString::fromUtf8("Ausgewählte Person / Firma ist nicht als Kunde markiert!"), 0, {});
    F(m_art.customerField)->setValue(kundenNr);
    Q_EMIT customerChanged();
}

void TdmVertragsBasis::SetSetupBilled(bool ticked) {
    F(QStringLiteral("EINRICHTUNG_ABGERECHNET"))
        ->setValue(ticked ? QStringLiteral("j") : QStringLiteral("n"));
    // Unticking leaves the old date in its column; ticking again overwrites it with the current
    // time.
    if (ticked) F(QStringLiteral("EINRICHTUNG_ABGERECHNETAM"))->setValue(QDateTime::currentDateTime());
}

void TdmVertragsBasis::SetCancelled(bool ticked) {
    // The guard makes a call that arrives while the fields are being written return at once, so
    // the question is not asked twice.
    if (m_cancelGuard || !MainTable->isEditing()) return;
    m_cancelGuard = true;
    try {
        db::Field* flag = F(QStringLiteral("GEKUENDIGT"));
        const QString before = flag->asString();
        // The answer decides, not the tick, so now may differ from what was clicked. Going from j
        // to n or from n to j dates the change today; j to j leaves the date alone.
        const QString now = ConfirmCancelledChange(ticked, *F(QStringLiteral("ZAHLUNGSPFLICHTIG")));
        flag->setValue(now);
        // A declined reactivation keeps the real cancellation date.
        if (!(before == QLatin1String("j") && now == QLatin1String("j")))
            F(QStringLiteral("KUENDIGUNG_DATUM"))->setValue(QDate::currentDate());
    } catch (...) {
        // Without this reset after an error, later clicks would be ignored for good.
        m_cancelGuard = false;
        throw;
    }
    m_cancelGuard = false;
}

double TdmVertragsBasis::PurchaseRate() const {
    // 0 tells the margin calculation that no purchase rate is known.
    if (!IBWaehrungEKTable || !IBWaehrungEKTable->active() || IBWaehrungEKTable->isEmpty()) return 0;
    return IBWaehrungEKTable->fieldByName(QStringLiteral("KURSZUEURO"))->asFloat();
}

double TdmVertragsBasis::DefaultRateToEuro() const {
    // The shared table is used only if it belongs to the same database; otherwise its rate could
    // come from other settings.
    if (GlobalTables && GlobalTables->IBMainDatabase() == m_database) {
        db::Table* t = GlobalTables->IBDefaultWaehrungTable;
        if (t->active() && !t->isEmpty()) return t->fieldByName(QStringLiteral("KURSZUEURO"))->asFloat();
    }
    if (m_defaultRate == 0 && m_database) {
        const QVariant rate = db::Sql::scalar(
            m_database, m_database->defaultTransaction(),
            QStringLiteral("select W.KURSZUEURO from DEFAULTSETTINGS D join WAEHRUNGEN W on W.KUERZEL = "
                           "D.DEFAULTWAEHRUNG"));
        // The first query result is cached until SetDatabase clears it; the cast allows that write
        // in a const method. A missing rate counts as 1, as if the default currency were the euro.
        const_cast<TdmVertragsBasis*>(this)->m_defaultRate = rate.isNull() ? 1 : rate.toDouble();
    }
    return m_defaultRate == 0 ? 1 : m_defaultRate;
}

double TdmVertragsBasis::Margin(const QString& purchaseField, const QString& saleField) const {
    // Without a current record there are no prices to compare, and 100 is returned.
    if (!MainTable->active() || (MainTable->isEmpty() && !MainTable->isEditing())) return 100;
    return MarginPercent(F(purchaseField)->asFloat(), F(saleField)->asFloat(), PurchaseRate(),
                         DefaultRateToEuro());
}

QString TdmVertragsBasis::CustomerAddressText() const {
    if (!IBKundeTable->active() || IBKundeTable->isEmpty()) return {};
    auto v = [this](const char* c) { return IBKundeTable->fieldByName(QLatin1String(c))->asString(); };
    // Weg 1, D, 12345 and Ort give "Weg 1" and, on the next line, "D-12345 Ort". The hyphen and
    // the spaces stay even when a field is empty.
    return vcl::Format(QStringLiteral("%s\r\n%s-%s %s"),
                       {v("STRASSE"), v("LANDESKENNZAHL"), v("PLZ"), v("ORT")});
}

// A procedure's name cannot be passed as a parameter, so it is joined to the SQL and must come
// from the program, not from input. The table is unlocked on success and on failure alike, and the
// error goes on to the caller. A database has to be set.
void TdmVertragsBasis::RunProcedureUnlocking(const QString& procedure) {
    try {
        db::Sql q(m_database, m_database->defaultTransaction());
        q.setSql(QStringLiteral("EXECUTE PROCEDURE ") + procedure);
        q.execute();
        // The refresh also triggers the afterRefresh handler, which returns to the remembered
        // contract.
        if (MainTable->active()) MainTable->refresh();
    } catch (...) {
        UnlockTable(*m_database, m_art.tableName);
        throw;
    }
    UnlockTable(*m_database, m_art.tableName);
}

void TdmVertragsBasis::SetNewContractDefaults(db::DataSet& ds, const QDateTime& now) {
    // Billed until yesterday makes the day of creation the first unbilled day: a contract made on
    // the 15th starts with the 14th.
    auto set = [&ds](const char* field, const QVariant& v) { ds.setValue(QLatin1String(field), v); };
    set("EINGERICHTET_AM", now);
    set("ABGERECHNET_BIS", now.date().addDays(-1));
    set("ZAHLUNGSPFLICHTIG", QStringLiteral("j"));
    set("EINRICHTUNG_ABGERECHNET", QStringLiteral("n"));
    set("EIGENBEDARF", QStringLiteral("n"));
    // Writing the initial n is no cancellation, so a SetCancelled reached from it has to return
    // without asking.
    m_cancelGuard = true;
    set("GEKUENDIGT", QStringLiteral("n"));
    m_cancelGuard = false;
}

// The module owns the table, so SetDatabase and OpenData find it, and its master source puts it
// among those opened after MainTable. The new data source is handed back through src, unnamed if
// sourceName is null.
db::Table* TdmVertragsBasis::DetailTable(const char* table, const char* name, const char* detailField,
                                         dbctrls::DataSource*& src, const char* sourceName) {
    auto* t = new db::Table(this);
    t->setObjectName(QLatin1String(name));
    t->setTableName(QLatin1String(table));
    t->setMasterSource(MainTable, m_art.keyField, QLatin1String(detailField));
    src = new dbctrls::DataSource(this, t);
    if (sourceName) src->setObjectName(QLatin1String(sourceName));
    return t;
}

// Having no master, the table falls into the first loop of OpenData and is reread there. order
// names the columns by which the choices are sorted.
db::Table* TdmVertragsBasis::LookupTable(const char* table, const char* name, const char* order,
                                         dbctrls::DataSource*& src) {
    auto* t = new db::Table(this);
    t->setObjectName(QLatin1String(name));
    t->setTableName(QLatin1String(table));
    t->setIndexFieldNames(QLatin1String(order));
    t->setReadOnly(true);
    src = new dbctrls::DataSource(this, t);
    return t;
}
