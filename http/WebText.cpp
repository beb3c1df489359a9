/*
 * Turns bytes into text that can go into web answers and addresses, and takes query strings apart
 * again. The functions share no state and return new strings, leaving their input as it was.
 * Splitting a query comes before decoding it, so that an escaped separator stays part of its
 * value. Decoding yields plain bytes, which need not be UTF-8 until they have gone through the
 * conversion for that.
 */
#include "http/WebText.h"

namespace tachyra::server {

namespace {

// The lead byte gives the sequence's length, its first value bits and the smallest value that
// needs that length; each further byte adds six bits. Empty input is valid.
bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned minimum = 0;
        unsigned value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, value = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop reads on, so a sequence cut off at the end is refused without
        // reading past it.
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, values beyond Unicode and UTF-16 surrogates. C0 80, for example,
        // yields 0, below the minimum of 0x80 for two bytes.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

// Bytes that are not valid UTF-8 are taken as Latin-1 as a whole, even if parts of them were
// valid: E9 becomes C3 A9.
std::string ToUtf8(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string PercentEncode(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Unsigned, because a negative char would index before the start of the digit table.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

// One bad escape fails the whole text. Each escape is decoded once: "%2541" gives "%41", not "A".
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must exist: "%4" fails with 2 >= 2, while "%41" passes and gives 4 * 16
            // + 1 = 65, 'A'.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex(text[i + 1]), low = hex(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += plusIsSpace && text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

// Keeps order and duplicates, and leaves out a pair whose name or value does not decode. "a=1&&b"
// gives a with "1" and b with an empty value.
std::vector<std::pair<std::string, std::string>> QueryValues(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> values;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        // The last pair has no '&' after it; the cap keeps the removal within the text and ends
        // the loop.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        // Only the first '=' separates, so "a=b=c" has the value "b=c"; without one, the whole
        // pair is the name.
        const std::optional<std::string> name = PercentDecode(pair.substr(0, equals), true);
        const std::optional<std::string> value =
            PercentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        if (name && value)
            values.emplace_back(*name, *value);
    }
    return values;
}

// Independent of the locale; bytes outside A to Z, UTF-8 sequences included, stay as they are.
std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace tachyra::server
