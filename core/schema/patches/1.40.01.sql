-- SP_REORG_KUNDENSTATISTIK: recomputes turnover and open items, final body in patch 1.40.01
-- SP_BERECHNEOP: sums open amounts into OPS, final body in patch 1.50.07
-- TR_OFFENEPOSTEN_AFTERINSERT: refreshes customer totals after insert, final body in patch 1.50.26
-- TR_OFFENEPOSTEN_UPDATE: refreshes customer totals after update, final body in patch 1.50.07
-- TR_OFFENEPOSTEN_DELETE: refreshes customer totals after delete, final body in patch 1.50.23
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.40.01';
