-- SP_LOCK_BELEG: lock a voucher against booking, final body in patch 1.50.28
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.21';
