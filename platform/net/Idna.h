#pragma once
#include <QString>
#include <stdexcept>

namespace net {

// A name the network layer cannot handle; the message is German and names the cause.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The ASCII form of a domain name: IDNA2008 with the non-transitional TR46 mapping (so "ß"
// stays a letter of its own and upper case folds to lower), the input normalised to NFC first.
// Pure ASCII labels pass mapped only, non-ASCII ones become "xn--" labels; the result holds
// letters, digits, hyphens and dots only. Empty labels pass (".de" while the name is still
// empty). Throws net::Error.
QString DomainToAscii(const QString& domain);

} // namespace net
