#pragma once
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

// A domain name that has no ASCII form.
class EPunycodeError : public std::runtime_error {
public:
    EPunycodeError();
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The ASCII (Punycode) form of a full domain name, as registries, DNS and browsers take it.
// Raises EPunycodeError ("Fehler bei Erstellung des Punycodes!") for any name that has none.
QString DomainToPunycode(const QString& domain);

// The top-level domain as names use it, from a DOMAINENDUNG value: lower case, cut before the
// first character other than a-z and '.', and before a second dot (".co.uk" gives ".co",
// ".de alt" gives ".de").
QString TopLevelDomain(const QString& domainEndung);

// The web address "Browser" opens for a full domain name: http, "www." and the ASCII name.
// A name that gives no valid host: nothing, and *error says why.
std::optional<QUrl> DomainBrowserUrl(const QString& fullName, QString* error = nullptr);
