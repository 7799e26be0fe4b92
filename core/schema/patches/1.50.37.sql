ALTER TABLE EMAIL_SCRIPTS ADD ABSENDER_ADRESSE STRING_EMAIL;
ALTER TABLE EMAIL_SCRIPTS ADD REPORT_FILENAME STRING_REPORT;

-- Sender of a mail queued by an e-mail script.
ALTER TABLE EMAIL_AUSGANG ADD ABSENDER_ADRESSE STRING_EMAIL;

-- TR_SERVER_AD: recount customer server free domains, final body in patch 1.50.37
-- TR_VIRTUELLEHOSTS_AD: recount customer host free domains, final body in patch 1.50.37
-- TR_DOMAINDATEN_AD: recount customer used free domains, final body in patch 1.50.37
GRANT USAGE ON GENERATOR G_SERVERID TO PUBLIC;

CREATE EXCEPTION E_ZAHLUNG_AUSGEBUCHT 'Zahlung wurde bereits ausgebucht. Kann sie daher nicht löschen.';
GRANT USAGE ON EXCEPTION E_ZAHLUNG_AUSGEBUCHT TO PUBLIC;

SET TERM ^ ;
-- TR_ZAHLUNGEN_BD0: guards deletes, drops unpaid credit item, final body in patch 1.50.37
/* The credit item made from an overpayment goes with it while nothing of it is paid out.
   Its link is cleared first: else its delete trigger would turn this dying row into a
   credit booking that settles another invoice. */
CREATE OR ALTER TRIGGER TR_ZAHLUNGEN_BD0 FOR ZAHLUNGEN
ACTIVE BEFORE DELETE POSITION 0
AS
  DECLARE VARIABLE OPNR INTEGER;
BEGIN
  IF (OLD.AUSGEBUCHT = 'j') THEN
    EXCEPTION E_ZAHLUNG_AUSGEBUCHT;
  IF (OLD.BUCHUNGSTYP = 'ÜBZ') THEN
  BEGIN
    FOR SELECT O.OPNR FROM OFFENEPOSTEN O
      WHERE O.UBZ_ZAHLUNGS_ID = OLD.ZAHLUNGSID AND O.ABGESCHLOSSEN = 'n' AND O.BISHERBEZAHLT IS NULL
      INTO :OPNR
    DO
    BEGIN
      UPDATE OFFENEPOSTEN O SET O.UBZ_ZAHLUNGS_ID = NULL WHERE O.OPNR = :OPNR;
      DELETE FROM OFFENEPOSTEN O WHERE O.OPNR = :OPNR;
    END
    IF (EXISTS (SELECT 1 FROM OFFENEPOSTEN O WHERE O.UBZ_ZAHLUNGS_ID = OLD.ZAHLUNGSID)) THEN
      EXCEPTION E_UBZ_NICHTLOESCHEN;
  END
END^
SET TERM ; ^
GRANT SELECT, UPDATE, DELETE ON OFFENEPOSTEN TO TRIGGER TR_ZAHLUNGEN_BD0;

-- SP_RECHNUNG_BUCHEN: carry billed periods to objects, final body in patch 1.50.37
-- SP_RECHNUNG_STORNIEREN: restore billed periods and stock, final body in patch 1.50.37
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.37';
