-- Interest is charged from this level on. Saving a type with 0 stores 1, so the
-- types kept so far start at level 1.
ALTER TABLE MAHNARTEN ADD MAHNTEXT_ZIN VARCHAR(80);
ALTER TABLE MAHNARTEN ADD VERZUGSZINSEN_ABMAHNSTUFE INTEGER DEFAULT 0 NOT NULL;
UPDATE MAHNARTEN SET
  MAHNTEXT_ZIN = 'Erhobene Zinsen %0:f %% durch Zahlungsverzug um %1:d Tage vom %2:s bis %3:s',
  VERZUGSZINSEN_ABMAHNSTUFE = 1;

UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.21';
