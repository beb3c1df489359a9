#pragma once
// SHA-256 (FIPS 180-4), fed in pieces. The test clip is known by its SHA-256;
// this is the program's own so that the core needs no crypto library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

class Sha256 {
public:
    // Best: the processor's SHA instructions where it has them (x86-64 with
    // the SHA extensions, arm64 with its SHA-256 instructions), else the
    // plain code; the digest is the same.
    enum class Method { Best, Plain };
    explicit Sha256(Method method = Method::Best);
    // Whether Best takes the processor's instructions on this machine.
    static bool ProcessorHasShaInstructions();
    void add(const void* bytes, std::size_t count);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest; the object is used up (a new one starts again).
    std::array<std::uint8_t, 32> finish();

private:
    void blocks(const std::uint8_t* bytes, std::size_t count);
    void block(const std::uint8_t* bytes); // the plain code

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingCount_ = 0;
    std::uint64_t totalBytes_ = 0;
    bool useInstructions_ = false;
};

// The 64 lower-case hexadecimal digits, as sha256sum prints them.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);
std::string Sha256Hex(std::string_view bytes);
// Whether `text` is a digest as HexDigest writes it.
bool IsHexDigest(std::string_view text);

// HMAC-SHA-256 (RFC 2104) of `message` under `key`: a digest that only a
// holder of the key can give for the message.
std::array<std::uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);
std::string HmacSha256Hex(std::string_view key, std::string_view message);
// Whether two texts are equal, in a time that depends only on their sizes.
bool SameInConstantTime(std::string_view a, std::string_view b);

} // namespace tachyra
