-- SP_RECHNUNG_BUCHEN: carry billed periods to objects, final body in patch 1.50.37
-- SP_RECHNUNG_STORNIEREN: restore billed periods and stock, final body in patch 1.50.37
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.19';
