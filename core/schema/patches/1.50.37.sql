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

-- SP_RECHNUNG_BUCHEN: carry billed periods to objects, final body in patch 1.50.37
-- SP_RECHNUNG_STORNIEREN: restore billed periods and stock, final body in patch 1.50.37
-- TR_ZAHLUNGEN_BD0: guards deletes, drops unpaid credit item, final body in patch 1.50.37
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.37';
