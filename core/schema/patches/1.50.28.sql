-- Returned-debit bank fees are booked as GEB.
ALTER TABLE ZAHLUNGEN DROP CONSTRAINT CHECK_ZAHLUNGSTYP;
ALTER TABLE ZAHLUNGEN ADD CONSTRAINT CHECK_ZAHLUNGSTYP CHECK (BUCHUNGSTYP IN
  ('BAR', 'SCK', 'ÜBW', 'ELV', 'ABB', 'KK', 'MNG', 'SKO', 'UTZ', 'GUT', 'ÜBZ', 'RLV', 'GEB'));

-- SP_LOCK_BELEG: lock a voucher against booking, final body in patch 1.50.28
-- SP_UNLOCK_BELEG: release the lock of a voucher, final body in patch 1.50.28
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.28';
