#pragma once
// The billing engine: one contract object of a customer into voucher positions. A set-up
// position while the set-up fee is unbilled, one position per period from the day after the
// object's billed-until date through the period that reaches the billing date, and for servers
// and virtual hosts one position per unbilled traffic month. The routines write positions only;
// booking carries the billed period to the objects.
//
// Calling contract: on entry the positions dataset is inserting a new position whose ARTIKELART
// is the type's code, with a new position's defaults. Each further position is started with
// InsertAfterCurrent. On return the last filled position is still pending (the caller posts
// it), or, with nothing to bill, the routine has cancelled it.
//
// The object row is any dataset with the table's columns and the aliases the callers give:
// DLS_BEZEICHNUNG (the service's name), DOMAIN (a redirect's domain), HAUPTDOMAINNAME and
// SPEICHERPLATZARTBESCHREIBUNG (a host's main domain and storage type). The inputs of a set of
// objects (templates, discounts, traffic, price classes) come from TAbrechnungsDaten, read in
// sets before billing, never a query per object.
#include "platform/db/Query.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <memory>
#include <stdexcept>

namespace db {
class DataSet;
class Database;
class Transaction;
} // namespace db

// An object the engine refuses to bill (an unknown interval, no set-up date); raised before any
// position is written.
class EAbrechnungError : public std::runtime_error {
public:
    explicit EAbrechnungError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

struct TTrafficMonat {
    int trafficId = 0;
    QDate monat;
    double mb = 0;
};

// One TRAFFICKOSTEN row: the range [ab, bis) in megabytes (bis null: open).
struct TTrafficKlasse {
    int id = 0;
    QVariant ab, bis;
    double preisProGb = 0, preisResellerProGb = 0;
    int volumeneinheitMb = 0;
};

// The inputs of the objects of a range of customers, each kind read with one statement in the
// given transaction (the head's). The run reads a slice of customers just before billing it;
// the editor reads its one customer.
class TAbrechnungsDaten {
public:
    TAbrechnungsDaten() = default;
    TAbrechnungsDaten(const TAbrechnungsDaten&) = delete;
    TAbrechnungsDaten& operator=(const TAbrechnungsDaten&) = delete;

    // Reads templates, discounts, storage types, traffic and main domains of the customers
    // vonKunde..bisKunde; with objekte also their contract rows into the datasets below.
    void Lesen(db::Database& database, db::Transaction* transaction, int vonKunde, int bisKunde,
               bool objekte = false);

    // The statements the last Lesen ran, in order.
    const QStringList& Anweisungen() const { return m_anweisungen; }

    // BESCHREIBUNG of an article type; "" when unknown.
    QString Vorlage(const QString& artikelart) const;
    // TGlobalTables::GetDiscount's answer, from memory.
    double Rabatt(const QString& artikelart, const QString& stammdatenId, int kundenNr, int intervall) const;
    // Unbilled traffic of a server or a virtual host, by MONAT and TRAFFICID.
    const QVector<TTrafficMonat>& ServerTraffic(int serverId) const;
    const QVector<TTrafficMonat>& VirtHostTraffic(int virtHostId) const;
    // The class of a package holding the megabytes; of overlapping ones the lowest key.
    const TTrafficKlasse* TrafficKlasse(const QVariant& paket, int mb) const;
    // The first DOMAINNAME_PLUS_ENDUNG (by DOMAINID) of the host's domains; "" without one.
    QString ErsteDomain(int virtHostId) const;

    // The storage types (SPEICHERPLATZSORTEN), always read.
    db::Query Speicherplatz;
    // With objekte: each contract table's rows of the customers, by customer and key, with the
    // aliases the routines read. Servers and hosts carry their storage type's columns too, so
    // the row serves as its own storage-type row.
    db::Query ClassC, Server, VirtHosts, SQLAccounts, Domains, Redirects, Dienstleistungen;

private:
    struct Kunde {
        bool hatRabatte = true;
        double generell = 0;
        QHash<QString, double> spezifisch; // art + '\n' + master-data id: first row's discount
        QHash<QString, double> proArt;     // art: first row without a master-data id
    };
    struct Artikelart {
        QString vorlage;
        std::array<double, 9> intervall{};
    };
    QStringList m_anweisungen;
    QHash<QString, Artikelart> m_artikelarten;
    std::array<double, 9> m_einstellung{};
    QHash<int, Kunde> m_kunden;
    QHash<int, QVector<TTrafficMonat>> m_serverTraffic, m_virtHostTraffic;
    QHash<int, QVector<TTrafficKlasse>> m_klassen; // by package, by key
    QHash<int, QString> m_ersteDomain;
};

// The main domain of a host: HAUPTDOMAINNAME, else its first domain, else "(keine)".
QString HauptdomainErmitteln(const TAbrechnungsDaten& daten, db::DataSet& virtHost);

void ClassCAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& classC, bool reseller,
                     const QDate& abrechnenBis, const TAbrechnungsDaten& daten);
void ServerAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& server,
                     db::DataSet& speicherplatz, bool reseller, const QDate& abrechnenBis,
                     const TAbrechnungsDaten& daten);
void VirtHostAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& virtHost,
                       db::DataSet& speicherplatz, bool reseller, const QDate& abrechnenBis,
                       const TAbrechnungsDaten& daten);
void DomainAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& domain,
                     const QDate& abrechnenBis, const TAbrechnungsDaten& daten);
void RedirectAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& redirect,
                       const QDate& abrechnenBis, const TAbrechnungsDaten& daten);
void DienstleistungAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& dienstleistung,
                             const QDate& abrechnenBis, const TAbrechnungsDaten& daten);
void SQLAccountAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& sqlAccount,
                         const QDate& abrechnenBis, const TAbrechnungsDaten& daten);
