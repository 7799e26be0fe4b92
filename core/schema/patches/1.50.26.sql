-- SP_REFRESHGUTHABENKONTO: computes customer credit from GUT, final body in patch 1.50.26
-- SP_GUTHABEN_AUSGLEICHEN: applies credit to oldest invoice, final body in patch 1.50.26
-- TR_ZAHLUNGEN_AU: follows credit and fee bookings, final body in patch 1.50.26
-- Printed copies and from which level a letter is printed even for e-mail customers.
ALTER TABLE MAHNARTEN ADD MAHNDRUCK_ANZAHL INTEGER DEFAULT 2;
ALTER TABLE MAHNARTEN ADD MAHNUNGEN_ZUSAMMENFASSEN D_BOOLEAN DEFAULT 'n' NOT NULL COLLATE ISO8859_1;
ALTER TABLE MAHNARTEN ADD MAHNDRUCK_ABSTUFE INTEGER;
-- The firm-wide print level so far applies to every type.
UPDATE MAHNARTEN SET MAHNDRUCK_ANZAHL = 2,
  MAHNDRUCK_ABSTUFE = (SELECT FIRST 1 S.MAHNUNGSDRUCK_ABSTUFE FROM DEFAULTSETTINGS S);

UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.26';
