-- SP_UNLOCK_BELEG: release the lock of a voucher, final body in patch 1.50.28
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.18';
