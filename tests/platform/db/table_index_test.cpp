/*
 * Runs a table over a small scratch database and checks the row order a named index gives it, both
 * when the name is set before opening and when it changes on an open table. The fixture fills five
 * rows and leaves the table closed, with the key as the order used when no index is named. The
 * tests then compare the keys read from first to last.
 */
#include "platform/db/Table.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

using db::Table;

namespace {

// Domains with the two list orders, a descending and an expression index, and a second table.
class DomainTable : public ::testing::Test {
protected:
    void SetUp() override {
        c = testdb::emptyDatabase();
        c->script({
            "CREATE TABLE DOMAINS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), ENDUNG VARCHAR(8))",
            "CREATE TABLE ANDERE (X INTEGER)",
        });
        c->script({
            "CREATE INDEX idx_Domains_Name_Endung ON DOMAINS (NAME, ENDUNG)",
            "CREATE INDEX IDX_DOMAINS_ENDUNG_NAME ON DOMAINS (ENDUNG, NAME)",
            "CREATE DESCENDING INDEX IDX_DOMAINS_NAME_DESC ON DOMAINS (NAME, ENDUNG)",
            "CREATE INDEX IDX_DOMAINS_GROSS ON DOMAINS COMPUTED BY (UPPER(NAME))",
            "CREATE INDEX IDX_ANDERE_X ON ANDERE (X)", "INSERT INTO DOMAINS VALUES (1, 'zahnarzt', '.at')",
            "INSERT INTO DOMAINS VALUES (2, 'bäcker', '.de')",
            "INSERT INTO DOMAINS VALUES (3, 'zahnarzt', '.de')",
            "INSERT INTO DOMAINS VALUES (4, 'anwalt', '.ch')",
            "INSERT INTO DOMAINS VALUES (5, 'anwalt', '.ch')", // entered twice: the key decides
        });
        t.setDatabase(&c->db);
        t.setTableName(QStringLiteral("DOMAINS"));
        t.setIndexFieldNames(QStringLiteral("ID"));
    }
    // The keys in the table's order.
    QList<int> ids() {
        QList<int> out;
        for (t.first(); !t.eof(); t.next())
            out.append(t.value(QStringLiteral("ID")).toInt());
        return out;
    }
    // The table is given a pointer into this connection. Members are destroyed in reverse order,
    // so the connection has to stay declared before the table.
    std::unique_ptr<testdb::Conn> c;
    Table t;
};

TEST_F(DomainTable, RowsComeInTheOrderOfTheNamedIndex) {
    // Rows 4 and 5 are equal in both indexed columns, so the key decides between them. It stays
    // ascending even under the descending index: 3, 1, 2, then 4 before 5.
    struct Case {
        const char* index;
        QList<int> ids;
    } cases[] = {
        {"idx_Domains_Name_Endung", {4, 5, 2, 1, 3}}, // the name as written, stored upper case
        {"IDX_DOMAINS_ENDUNG_NAME", {1, 4, 5, 2, 3}},
        {"IDX_DOMAINS_NAME_DESC", {3, 1, 2, 4, 5}},
    };
    for (const Case& k : cases) {
        t.setIndexName(QLatin1String(k.index));
        t.open();
        EXPECT_EQ(ids(), k.ids) << k.index;
        t.close();
    }
}

TEST_F(DomainTable, SwitchingTheIndexWhileOpenKeepsTheRecord) {
    t.setIndexName(QStringLiteral("idx_Domains_Name_Endung"));
    t.open();
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), 1));
    t.setIndexName(QStringLiteral("IDX_DOMAINS_ENDUNG_NAME"));
    EXPECT_EQ(t.value(QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(ids(), QList<int>({1, 4, 5, 2, 3}));
    // back to the field list once no index is named
    t.setIndexName(QString());
    EXPECT_EQ(ids(), QList<int>({1, 2, 3, 4, 5}));
}

TEST_F(DomainTable, AnIndexWithoutColumnsOfTheTableIsRefused) {
    t.setIndexName(QStringLiteral("idx_Domains_Name_Endung"));
    t.open();
    // No such index, an index of the other table, and an index on an expression, which names no
    // column to order by. After each refusal the open table keeps its old name and order.
    for (const char* bad : {"IDX_GIBT_ES_NICHT", "IDX_ANDERE_X", "IDX_DOMAINS_GROSS"}) {
        EXPECT_THROW(t.setIndexName(QLatin1String(bad)), db::Error) << bad;
        EXPECT_EQ(t.indexName(), QStringLiteral("idx_Domains_Name_Endung")) << bad;
        EXPECT_EQ(ids(), QList<int>({4, 5, 2, 1, 3})) << bad;
    }
    t.close();
    // On a closed table the name is taken without a check, and the error comes at opening.
    t.setIndexName(QStringLiteral("IDX_ANDERE_X"));
    EXPECT_THROW(t.open(), db::Error);
    EXPECT_FALSE(t.active());
}

} // namespace
