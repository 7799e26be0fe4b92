-- LAGERBILDER_BU0: keep one preview picture per article, final body in patch 1.41.33
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.41.33';
