-- TR_BESTELLUNGEN_AFTERINSERT: refresh reservations, post EVENT_NEWORDER, final body in patch 1.41.32
-- TR_BESTELLUNGEN_AFTERUPDATE: refresh reservations on order change, final body in patch 1.41.32
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.32';
