-- Paying out customer credit: the credit item is marked, and its GUT booking lowers the
-- credit without counting as paid on the item (the transfer run pays it).
ALTER TABLE OFFENEPOSTEN ADD GUTHABEN_RUECKUEBERWEISUNG D_BOOLEAN DEFAULT 'n' NOT NULL COLLATE ISO8859_1;
ALTER TABLE ZAHLUNGEN ADD NICHT_BERECHNEN D_BOOLEAN DEFAULT 'n' NOT NULL COLLATE ISO8859_1;

-- SP_GUTHABENKONTO_IN_GUTSCHRIFT: pays customer credit as credit note, final body in patch 1.50.31
-- SP_GUTHABEN_IN_GUTSCHRIFTEN: pays out all credits above limit, final body in patch 1.50.31
-- SP_BERECHNE_BISHERBEZAHLT: sums counted payments of item, final body in patch 1.50.31
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.31';
