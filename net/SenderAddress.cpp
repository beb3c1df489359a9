/*
 * Works out which client sent a request, so that one client counts as one address. Text becomes an
 * address in ParseAddress and ranges in AddressRange::Parse, which TrustedProxies collects. Mapped
 * IPv4 is unwrapped on both sides of a comparison, so ranges and clients meet in the same family.
 * TrustedProxies::sender then walks the forwarded entries back from the connection's peer, asking
 * trusts at each step.
 */
#include "net/SenderAddress.h"

#include "common/Text.h"

#include <charconv>
#include <stdexcept>

namespace tachyra::server {

namespace {

// The address's bytes, most significant first: 4 for IPv4, 16 for IPv6.
std::vector<unsigned char> BytesOf(const IpAddress& address)
{
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    const auto bytes = address.to_v6().to_bytes();
    return {bytes.begin(), bytes.end()};
}

// Both must have the same length, and `bits` may not exceed it. With 20 bits, two bytes are
// compared whole, then 4 bits remain and the mask is 0xF0. With 0 bits the loop never runs and
// everything matches.
bool SamePrefix(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, unsigned bits)
{
    for (std::size_t i = 0; bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
        const unsigned mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
        if ((a[i] & mask) != (b[i] & mask))
            return false;
    }
    return true;
}

} // namespace

std::optional<IpAddress> ParseAddress(std::string_view text)
{
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // 45 characters is the longest written form: six groups of four hex digits with their colons
    // (30), then a dotted IPv4 part (15).
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    // Keeps out "%", with which make_address would accept a zone.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
            return std::nullopt;
    boost::system::error_code error;
    const IpAddress address = boost::asio::ip::make_address(std::string(text), error);
    if (error)
        return std::nullopt;
    return Unmapped(address);
}

IpAddress Unmapped(const IpAddress& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::string AddressText(const IpAddress& address) { return Unmapped(address).to_string(); }

std::string ConnectionGroup(const IpAddress& address)
{
    const IpAddress plain = Unmapped(address);
    if (plain.is_v4())
        return plain.to_string();
    // Clearing the last 8 bytes gives all addresses of one /64 the same text: 2001:db8:1:2:3:4:5:6
    // becomes "2001:db8:1:2::/64".
    auto bytes = plain.to_v6().to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = 0;
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

AddressRange AddressRange::Parse(std::string_view text)
{
    const auto refuse = [&] {
        return std::invalid_argument("--trusted-proxy takes an IPv4 or IPv6 address or a network (ADDR/BITS), not '" +
                                     std::string(text) + "'");
    };
    const std::size_t slash = text.find('/');
    const std::optional<IpAddress> address = ParseAddress(text.substr(0, slash));
    if (!address)
        throw refuse();
    AddressRange range;
    // ParseAddress has already unwrapped the address, so only a colon in the text still tells the
    // mapped form from plain IPv4.
    range.network_ = *address;
    // As written: a mapped IPv4 address counts its bits as IPv6 does.
    const bool mapped = address->is_v4() && text.substr(0, slash).find(':') != std::string_view::npos;
    const unsigned widest = address->is_v4() && !mapped ? 32 : 128;
    range.bits_ = address->is_v4() ? 32 : 128;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        unsigned bits = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // from_chars stops at the first character that is no digit, so the end check refuses
        // "24x"; a number too big for unsigned comes back as an error.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || bits > widest)
            throw refuse();
        // It was read as IPv4: its bits count from the IPv4 part.
        if (mapped) {
            if (bits < 96)
                throw refuse();
            bits -= 96;
        }
        range.bits_ = bits;
    }
    return range;
}

bool AddressRange::contains(const IpAddress& address) const
{
    const IpAddress plain = Unmapped(address);
    // SamePrefix needs byte lists of equal length, so the families must agree first.
    if (plain.is_v4() != network_.is_v4())
        return false;
    return SamePrefix(BytesOf(plain), BytesOf(network_), bits_);
}

void TrustedProxies::add(std::string_view text) { ranges_.push_back(AddressRange::Parse(text)); }

bool TrustedProxies::trusts(const IpAddress& address) const
{
    for (const AddressRange& range : ranges_)
        if (range.contains(address))
            return true;
    return false;
}

std::optional<IpAddress> TrustedProxies::sender(const IpAddress& peer, const std::vector<std::string_view>& forwarded) const
{
    // Anyone can send the header, so its lines count only when a trusted proxy delivered them.
    if (!trusts(peer))
        return Unmapped(peer);
    std::vector<std::string_view> entries;
    for (std::string_view line : forwarded) {
        for (;;) {
            const std::size_t comma = line.find(',');
            const std::string_view entry = Trimmed(line.substr(0, comma));
            if (!entry.empty())
                entries.push_back(entry);
            if (comma == std::string_view::npos)
                break;
            line.remove_prefix(comma + 1);
        }
    }
    std::optional<IpAddress> sender = Unmapped(peer);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        sender = ParseAddress(*entry);
        if (!sender || !trusts(*sender))
            return sender;
    }
    return sender;
}

} // namespace tachyra::server
