-- TR_OFFENEPOSTEN_BU: recomputes paid sum, may close, final body in patch 1.50.31
-- TR_OFFENEPOSTEN_AFTERINSERT: refreshes customer totals after insert, final body in patch 1.50.26
-- TR_OFFENEPOSTEN_UPDATE: refreshes customer totals after update, final body in patch 1.50.07
-- TR_ZAHLUNGEN_AI: recomputes item, books fees and credit, final body in patch 1.50.41
-- TR_ZAHLUNGEN_AU: follows credit and fee bookings, final body in patch 1.50.26
-- TR_ZAHLUNGEN_AD: reopens item, returns fees and credit, final body in patch 1.50.31
-- TR_OP_MAHNPROTOKOLL_AD: sets item back one level, final body in patch 1.50.06
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.06';
