-- Accounting export: revenue accounts of article types, the automatic VAT
-- accounts of each rate, the accounts of money accounts, and the countries
-- that decide between home, EU and abroad.
ALTER TABLE ARTIKELARTEN ADD FIBU_KONTO INTEGER;

ALTER TABLE EIGENEBANKDATEN ADD FIBU_KONTO INTEGER;
ALTER TABLE EIGENEBANKDATEN ADD FIBU_KONTO_GEBUEHR INTEGER;

-- VAT sets get a key. The window draws it itself for a new set.
CREATE GENERATOR G_MEHRWERTSTSAETZE_ID;
SET GENERATOR G_MEHRWERTSTSAETZE_ID TO 1;
GRANT USAGE ON GENERATOR G_MEHRWERTSTSAETZE_ID TO PUBLIC;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST_SATZ_ID INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ALTER MWST_SATZ_ID POSITION 1;
UPDATE MEHRWERTSTSAETZE SET MWST_SATZ_ID = GEN_ID(G_MEHRWERTSTSAETZE_ID, 1) WHERE MWST_SATZ_ID IS NULL;
ALTER TABLE MEHRWERTSTSAETZE ALTER MWST_SATZ_ID SET NOT NULL;
ALTER TABLE MEHRWERTSTSAETZE ADD CONSTRAINT PK_MEHRWERTSTSAETZE PRIMARY KEY (MWST_SATZ_ID);

SET TERM ^ ;
CREATE OR ALTER TRIGGER TR_MEHRWERTSTSAETZE_BI FOR MEHRWERTSTSAETZE
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.MWST_SATZ_ID IS NULL) THEN
    NEW.MWST_SATZ_ID = GEN_ID(G_MEHRWERTSTSAETZE_ID, 1);
END^
SET TERM ; ^

ALTER TABLE MEHRWERTSTSAETZE ADD MWST1_FIBU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST2_FIBU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST3_FIBU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST4_FIBU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST1_FIBU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST2_FIBU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST3_FIBU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST4_FIBU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST1_FIBU_EU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST2_FIBU_EU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST3_FIBU_EU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST4_FIBU_EU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST1_FIBU_EU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST2_FIBU_EU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST3_FIBU_EU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST4_FIBU_EU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST1_FIBU_NICHTEU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST2_FIBU_NICHTEU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST3_FIBU_NICHTEU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST4_FIBU_NICHTEU INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST1_FIBU_NICHTEU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST2_FIBU_NICHTEU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST3_FIBU_NICHTEU_SKONTO INTEGER;
ALTER TABLE MEHRWERTSTSAETZE ADD MWST4_FIBU_NICHTEU_SKONTO INTEGER;

-- Column names are lower case on purpose: statements quote them.
CREATE TABLE COUNTRIES (
  "iso_code"                     CHAR(10) NOT NULL,
  "description"                  VARCHAR(50) COLLATE DE_DE,
  "country_type"                 INTEGER,
  CONSTRAINT PK_COUNTRIES PRIMARY KEY ("iso_code")
);

-- Country type: 0 home, 1 EU, 2 abroad.
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AD', 'Andorra', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AE', 'Vereinigte Arabische Emirate', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AF', 'Afghanistan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AG', 'Antigua und Barbuda', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AI', 'Anguilla', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AL', 'Albanien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AM', 'Armenien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AN', 'Niederländische Antillen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AO', 'Angola', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AQ', 'Antarktis', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AR', 'Argentinien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AS', 'Amerikanisch-Samoa', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AT', 'Österreich', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AU', 'Australien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AW', 'Aruba', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AX', 'Åland-Inseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('AZ', 'Aserbaidschan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BA', 'Bosnien und Herzegowina', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BB', 'Barbados', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BD', 'Bangladesch', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BE', 'Belgien', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BF', 'Burkina Faso', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BG', 'Bulgarien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BH', 'Bahrain', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BI', 'Burundi', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BJ', 'Benin', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BM', 'Bermuda', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BN', 'Brunei Darussalam', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BO', 'Bolivien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BR', 'Brasilien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BS', 'Bahamas', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BT', 'Bhutan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BV', 'Bouvetinsel', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BW', 'Botsuana', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BY', 'Weißrussland', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('BZ', 'Belize', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CA', 'Kanada', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CC', 'Kokosinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CD', 'Kongo, Demokratische Republik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CF', 'Zentralafrikanische Republik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CG', 'Kongo, Republik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CH', 'Schweiz', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CI', 'Elfenbeinküste', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CK', 'Cookinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CL', 'Chile', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CM', 'Kamerun', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CN', 'China', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CO', 'Kolumbien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CR', 'Costa Rica', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CS', 'Serbien und Montenegro', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CU', 'Kuba', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CV', 'Kap Verde', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CX', 'Weihnachtsinsel', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CY', 'Zypern', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('CZ', 'Tschechische Republik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('DE', 'Deutschland', 0);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('DJ', 'Dschibuti', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('DK', 'Dänemark', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('DM', 'Dominica', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('DO', 'Dominikanische Republik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('DZ', 'Algerien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('EC', 'Ecuador', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('EE', 'Estland', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('EG', 'Ägypten', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('EH', 'Westsahara', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ER', 'Eritrea', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ES', 'Spanien', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ET', 'Äthiopien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FI', 'Finnland', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FJ', 'Fidschi', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FK', 'Falklandinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FM', 'Mikronesien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FO', 'Färöer', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FR', 'Frankreich', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('FX', 'Frankreich, europäisches Mutterland', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GA', 'Gabun', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GB', 'Großbritannien', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GD', 'Grenada', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GE', 'Georgien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GF', 'Französisch-Guayana', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GH', 'Ghana', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GI', 'Gibraltar', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GL', 'Grönland', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GM', 'Gambia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GN', 'Guinea', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GP', 'Guadeloupe', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GQ', 'Äquatorialguinea', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GR', 'Griechenland', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GS', 'Südgeorgien und die Südlichen Sandwichinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GT', 'Guatemala', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GU', 'Guam', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GW', 'Guinea-Bissau', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('GY', 'Guyana', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('HK', 'Hongkong', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('HM', 'Heard und McDonaldinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('HN', 'Honduras', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('HR', 'Kroatien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('HT', 'Haiti', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('HU', 'Ungarn', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ID', 'Indonesien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IE', 'Irland', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IL', 'Israel', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IN', 'Indien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IO', 'Britisches Territorium im Indischen Ozean', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IQ', 'Irak', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IR', 'Iran', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IS', 'Island', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('IT', 'Italien', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('JM', 'Jamaika', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('JO', 'Jordanien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('JP', 'Japan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KE', 'Kenia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KG', 'Kirgisistan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KH', 'Kambodscha', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KI', 'Kiribati', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KM', 'Komoren', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KN', 'St. Kitts und Nevis', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KP', 'Korea, Demokratische Volksrepublik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KR', 'Korea, Republik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KW', 'Kuwait', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KY', 'Kaimaninseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('KZ', 'Kasachstan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LA', 'Laos', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LB', 'Libanon', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LC', 'St. Lucia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LI', 'Liechtenstein', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LK', 'Sri Lanka', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LR', 'Liberia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LS', 'Lesotho', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LT', 'Litauen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LU', 'Luxemburg', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LV', 'Lettland', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('LY', 'Libyen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MA', 'Marokko', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MC', 'Monaco', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MD', 'Moldau', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MG', 'Madagaskar', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MH', 'Marshallinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MK', 'Mazedonien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ML', 'Mali', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MM', 'Myanmar', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MN', 'Mongolei', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MO', 'Macau', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MP', 'Nördliche Marianen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MQ', 'Martinique', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MR', 'Mauretanien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MS', 'Montserrat', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MT', 'Malta', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MU', 'Mauritius', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MV', 'Malediven', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MW', 'Malawi', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MX', 'Mexiko', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MY', 'Malaysia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('MZ', 'Mosambik', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NA', 'Namibia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NC', 'Neukaledonien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NE', 'Niger', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NF', 'Norfolkinsel', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NG', 'Nigeria', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NI', 'Nicaragua', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NL', 'Niederlande', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NO', 'Norwegen', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NP', 'Nepal', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NR', 'Nauru', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NU', 'Niue', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('NZ', 'Neuseeland', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('OM', 'Oman', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PA', 'Panama', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PE', 'Peru', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PF', 'Französisch-Polynesien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PG', 'Papua-Neuguinea', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PH', 'Philippinen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PK', 'Pakistan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PL', 'Polen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PM', 'St. Pierre und Miquelon', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PN', 'Pitcairninseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PR', 'Puerto Rico', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PS', 'Palästinensische Gebiete', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PT', 'Portugal', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PW', 'Palau', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('PY', 'Paraguay', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('QA', 'Katar', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('RE', 'Réunion', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('RO', 'Rumänien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('RU', 'Russische Föderation', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('RW', 'Ruanda', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SA', 'Saudi-Arabien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SB', 'Salomonen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SC', 'Seychellen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SD', 'Sudan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SE', 'Schweden', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SG', 'Singapur', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SH', 'St. Helena', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SI', 'Slowenien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SJ', 'Svalbard und Jan Mayen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SK', 'Slowakei', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SL', 'Sierra Leone', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SM', 'San Marino', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SN', 'Senegal', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SO', 'Somalia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SR', 'Suriname', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ST', 'São Tomé und Príncipe', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SV', 'El Salvador', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SY', 'Syrien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('SZ', 'Swasiland', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TC', 'Turks- und Caicosinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TD', 'Tschad', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TF', 'Französische Süd- und Antarktisgebiete', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TG', 'Togo', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TH', 'Thailand', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TJ', 'Tadschikistan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TK', 'Tokelau', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TL', 'Osttimor', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TM', 'Turkmenistan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TN', 'Tunesien', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TO', 'Tonga', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TR', 'Türkei', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TT', 'Trinidad und Tobago', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TV', 'Tuvalu', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TW', 'Taiwan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('TZ', 'Tansania', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('UA', 'Ukraine', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('UG', 'Uganda', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('UK', 'Vereinigtes Königreich', 1);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('UM', 'Amerikanische Überseeinseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('US', 'Vereinigte Staaten von Amerika', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('UY', 'Uruguay', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('UZ', 'Usbekistan', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VA', 'Vatikanstadt', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VC', 'St. Vincent und die Grenadinen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VE', 'Venezuela', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VG', 'Britische Jungferninseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VI', 'Amerikanische Jungferninseln', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VN', 'Vietnam', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('VU', 'Vanuatu', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('WF', 'Wallis und Futuna', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('WS', 'Samoa', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('YE', 'Jemen', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('YT', 'Mayotte', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ZA', 'Südafrika', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ZM', 'Sambia', 2);
INSERT INTO COUNTRIES ("iso_code", "description", "country_type") VALUES ('ZW', 'Simbabwe', 2);

-- Mailboxes get a key, drawn by the window before inserting.
CREATE GENERATOR G_POP3ACCOUNTS_ID;
SET GENERATOR G_POP3ACCOUNTS_ID TO 1;
GRANT USAGE ON GENERATOR G_POP3ACCOUNTS_ID TO PUBLIC;
ALTER TABLE POP3ACCOUNTS ADD POP3_ID INTEGER;
ALTER TABLE POP3ACCOUNTS ALTER POP3_ID POSITION 1;
UPDATE POP3ACCOUNTS SET POP3_ID = GEN_ID(G_POP3ACCOUNTS_ID, 1) WHERE POP3_ID IS NULL;
ALTER TABLE POP3ACCOUNTS ALTER POP3_ID SET NOT NULL;
ALTER TABLE POP3ACCOUNTS ADD CONSTRAINT PK_POP3ACCOUNTS PRIMARY KEY (POP3_ID);

SET TERM ^ ;
CREATE OR ALTER TRIGGER TR_POP3ACCOUNTS_BI FOR POP3ACCOUNTS
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.POP3_ID IS NULL) THEN
    NEW.POP3_ID = GEN_ID(G_POP3ACCOUNTS_ID, 1);
END^
SET TERM ; ^

ALTER TABLE LAGERDATEN ADD FIBU_KONTO INTEGER;

-- One row per accounting export run. The lower-case names are the export module's.
CREATE TABLE FIBU_EXPORT (
  "fibu_export_id" INTEGER NOT NULL,
  "exported_at" DATE,
  "exported_period_begin" DATE,
  "exported_period_end" DATE,
  "exported_vouchers_count" INTEGER,
  "exported_payments_count" INTEGER,
  "user_name" VARCHAR(31),
  "settings" BLOB SUB_TYPE TEXT SEGMENT SIZE 80,
  CONSTRAINT PK_FIBU_EXPORT PRIMARY KEY ("fibu_export_id")
);

CREATE GENERATOR G_FIBU_EXPORT_ID;
SET GENERATOR G_FIBU_EXPORT_ID TO 1;
GRANT USAGE ON GENERATOR G_FIBU_EXPORT_ID TO PUBLIC;

SET TERM ^ ;
CREATE OR ALTER TRIGGER TR_FIBU_EXPORT_BI FOR FIBU_EXPORT
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW."fibu_export_id" IS NULL) THEN
    NEW."fibu_export_id" = GEN_ID(G_FIBU_EXPORT_ID, 1);
END^
SET TERM ; ^

-- Deleting an export run makes its payments exportable again.
ALTER TABLE ZAHLUNGEN ADD FIBU_EXPORT_ID INTEGER;
ALTER TABLE ZAHLUNGEN ADD CONSTRAINT FK_ZAHLUNGEN_FIBU_EXPORT_ID FOREIGN KEY (FIBU_EXPORT_ID)
  REFERENCES FIBU_EXPORT ("fibu_export_id") ON DELETE SET NULL ON UPDATE CASCADE;
SET TERM ^ ;
-- TR_ZAHLUNGEN_BU: clears export mark without run, final body in patch 1.50.35
CREATE OR ALTER TRIGGER TR_ZAHLUNGEN_BU FOR ZAHLUNGEN
ACTIVE BEFORE UPDATE POSITION 0
AS
BEGIN
  IF (NEW.FIBU_EXPORT_ID IS NULL) THEN
  BEGIN
    NEW.AUSGEBUCHT = 'n';
    NEW.AUSGEBUCHT_AM = NULL;
  END
END^
SET TERM ; ^

ALTER TABLE MAHNARTEN ADD FIBU_KONTO_MAHNGEBUEHREN INTEGER;

-- Deleting or renumbering an export run takes its journal rows along.
ALTER TABLE JOURNAL ADD CONSTRAINT FK_JOURNAL_FIBU_EXPORT FOREIGN KEY ("fibu_export_id")
  REFERENCES FIBU_EXPORT ("fibu_export_id") ON DELETE CASCADE ON UPDATE CASCADE;

UPDATE DEFAULTSETTINGS SET DBVERSION = '1.50.35';
