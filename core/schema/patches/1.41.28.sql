-- TR_BELEGE_ORDERUPD: cancellation invoice sets order status, final body in patch 1.41.28
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.28';
