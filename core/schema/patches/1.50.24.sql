CREATE EXCEPTION E_UBZ_NICHTLOESCHEN 'Kann Überzahlung nicht löschen, da Rückzahlung bereits erfolgt ist!';
CREATE EXCEPTION E_MAHNPROTO_MANG_NOCHANGE 'Kann Mahngebühr im Mahnprotokoll nicht ändern, da Mahngebühren unter Zahlung';
GRANT USAGE ON EXCEPTION E_UBZ_NICHTLOESCHEN TO PUBLIC;
GRANT USAGE ON EXCEPTION E_MAHNPROTO_MANG_NOCHANGE TO PUBLIC;

-- TR_ZAHLUNGEN_BD0: guards deletes, drops unpaid credit item, final body in patch 1.50.37
-- TR_OP_MAHNPROTOKOLL_BU: refuses fee below paid fees, final body in patch 1.50.24
UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.24';
