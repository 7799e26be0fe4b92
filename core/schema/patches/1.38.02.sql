-- SP_REORG_ABGERECHNETBIS: billed-until dates from booked positions, final body in patch 1.38.02
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.38.02';
