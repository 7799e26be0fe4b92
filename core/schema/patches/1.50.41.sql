-- TR_ZAHLUNGEN_AI: recomputes item, books fees and credit, final body in patch 1.50.41
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.41';
