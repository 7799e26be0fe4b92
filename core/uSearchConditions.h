#pragma once
// Search conditions built from what the clerk typed, in forms the indexes of the searched
// table can serve. Values always go in as parameters.
#include <QMap>
#include <QString>
#include <QVariant>

// Adds value under the first free name P1, P2 ... and returns its reference (":P3").
QString AddSearchParam(QMap<QString, QVariant>& params, const QVariant& value);

// "the column starts with text": "(COL STARTING WITH :P1)" when case-sensitive, else on the
// upper-cased text "(UPPER(COL) STARTING WITH :P1)" (UpperCaseForSearch, as the server
// upper-cases). The first is served by an index on the column, the second by one
// COMPUTED BY (UPPER(COL)).
QString TextPrefixCondition(const QString& column, const QString& text, bool caseSensitive,
                            QMap<QString, QVariant>& params);

// "the decimal text of the INTEGER column starts with digits", written so the column's index
// serves it: the number itself and the range of every longer number that begins with it,
// "(KUNDENNR = :P1 OR KUNDENNR BETWEEN :P2 AND :P3 OR ...)". It finds exactly the rows
// "KUNDENNR STARTING WITH digits" finds. A text that is not all digits, has a leading zero
// or lies beyond the column's range keeps that STARTING WITH form (it finds what it found).
QString NumericPrefixCondition(const QString& column, const QString& digits, QMap<QString, QVariant>& params);
