#pragma once
// Client addresses as the server compares them, and who sent a request. An
// IPv4 client of a server that listens on [::] shows up as ::ffff:a.b.c.d:
// it is taken as a.b.c.d everywhere, so that the rate limit, the cap per
// address and the trusted proxies see one address, whichever socket it came on.
#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra::server {

using IpAddress = boost::asio::ip::address;

// An IPv4 or IPv6 address as written in a header or on the command line (an
// IPv6 one may stand in brackets); nothing else, no zone.
std::optional<IpAddress> ParseAddress(std::string_view text);
// IPv4-mapped IPv6 as IPv4; every other address as it is.
IpAddress Unmapped(const IpAddress& address);
std::string AddressText(const IpAddress& address);

// Addresses counted together, for the cap of connections per address and
// for the rate limit: an IPv4 address, or the /64 network of an IPv6 one
// (what one host or site gets to itself), as "ADDR/64".
std::string ConnectionGroup(const IpAddress& address);

// An address or a network, "ADDR" or "ADDR/BITS".
class AddressRange {
public:
    // Throws std::invalid_argument naming the text.
    static AddressRange Parse(std::string_view text);
    bool contains(const IpAddress& address) const;

private:
    IpAddress network_;
    unsigned bits_ = 0;
};

class TrustedProxies {
public:
    // Throws std::invalid_argument for a text that is no address or network.
    void add(std::string_view text);
    bool empty() const { return ranges_.empty(); }
    bool trusts(const IpAddress& address) const;

    // Who sent a request that came from `peer` with these X-Forwarded-For
    // lines, in the order they came: the peer when it is no trusted proxy;
    // else the rightmost address not of a trusted proxy (each proxy appends
    // the address it got the request from), or the leftmost one when all are.
    // Nothing when an entry that must be read for that is no address.
    std::optional<IpAddress> sender(const IpAddress& peer, const std::vector<std::string_view>& forwarded) const;

private:
    std::vector<AddressRange> ranges_;
};

} // namespace tachyra::server
