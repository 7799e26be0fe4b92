-- Roaming: the transaction id of a roaming connection, and the factor on
-- the provider's rates (1 for the accounts already there).
ALTER TABLE DIALIN_DATEN ADD IPASS_ID VARCHAR(32) CHARACTER SET ISO8859_1;
ALTER TABLE DIALIN_ACCOUNTS ADD IPASS_PREISFAKTOR DECIMAL(6,4);
UPDATE DIALIN_ACCOUNTS SET IPASS_PREISFAKTOR = 1 WHERE IPASS_PREISFAKTOR IS NULL;

-- SP_LOCK_BELEG: lock a voucher against booking, final body in patch 1.50.28
-- SP_UNLOCK_BELEG: release the lock of a voucher, final body in patch 1.50.28
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.14';
