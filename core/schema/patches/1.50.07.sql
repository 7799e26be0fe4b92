-- SP_BERECHNEOP: sums open amounts into OPS, final body in patch 1.50.07
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.07';
