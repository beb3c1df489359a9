/*
 * Computes SHA-256 over bytes that arrive in pieces, and builds the hexadecimal and HMAC forms on
 * top. add compresses whole 64-byte blocks into state_ and holds the rest in pending_ for the next
 * call; finish pads through add itself, reads the digest out of state_ and puts the object back to
 * its start. blocks takes either the processor's instructions or block, a choice fixed at
 * construction. Both read and write state_ as the words a to h in order, so they can stand in for
 * one another.
 */
#include "common/Sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define TACHYRA_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__GNUC__) && defined(__linux__)
#define TACHYRA_SHA_INSTRUCTIONS 1
#define TACHYRA_ARMV8_SHA 1
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tachyra {

namespace {

constexpr std::array<std::uint32_t, 64> RoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> InitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie from 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value. The calls here pass constants from 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#ifdef TACHYRA_ARMV8_SHA
// The kernel says whether the processor has Armv8's SHA-256 instructions
// (an optional part of the cryptographic extension).
bool DetectShaInstructions() { return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0; }

// The rounds with Armv8's SHA-256 instructions, four at a time: the state
// lives as ABCD and EFGH, the message words four to a register.
__attribute__((target("+crypto"))) void BlocksWithShaInstructions(std::uint32_t* state, const std::uint8_t* data,
                                                                  std::size_t count)
{
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (; count > 0; --count, data += 64) {
        // The state from before the block is added to the result of its 64 rounds, so both halves
        // are kept aside here.
        const uint32x4_t abcdBefore = abcd;
        const uint32x4_t efghBefore = efgh;
        uint32x4_t w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 16 * i)));
        for (int group = 0; group < 16; ++group) {
            // w is a ring of four registers with group & 3 as the slot. The sum is taken before
            // the slot is overwritten with the words of the group four on; the other way round,
            // the rounds would use W[t+16].
            const uint32x4_t words = vaddq_u32(w[group & 3], vld1q_u32(RoundConstants.data() + 4 * group));
            if (group < 12) {
                // The words of the group four on: W[t] from W[t-16], W[t-15], W[t-7] and W[t-2].
                w[group & 3] = vsha256su1q_u32(vsha256su0q_u32(w[group & 3], w[(group + 1) & 3]), w[(group + 2) & 3],
                                               w[(group + 3) & 3]);
            }
            // vsha256h2q_u32 needs the ABCD from before these four rounds, which the result of
            // vsha256hq_u32 replaces.
            const uint32x4_t abcdThen = abcd;
            abcd = vsha256hq_u32(abcd, efgh, words);
            efgh = vsha256h2q_u32(efgh, abcdThen, words);
        }
        abcd = vaddq_u32(abcd, abcdBefore);
        efgh = vaddq_u32(efgh, efghBefore);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}
#elif defined(TACHYRA_SHA_INSTRUCTIONS)
bool DetectShaInstructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // These bits have to be read now, because the second query overwrites c.
    const bool ssse3AndSse41 = (c & (1u << 9)) && (c & (1u << 19));
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ssse3AndSse41 && (b & (1u << 29));
}

// The rounds with the SHA extensions, four at a time: the state lives as
// ABEF and CDGH, the message words four to a register.
__attribute__((target("sha,sse4.1,ssse3"))) void BlocksWithShaInstructions(std::uint32_t* state,
                                                                           const std::uint8_t* data, std::size_t count)
{
    // The mask turns the four bytes of each lane around, as message words are big-endian: bytes 61
    // 62 63 80 become 0x61626380.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The round instruction wants the eight words regrouped. Named from the high lane down, the
    // shuffles give CDAB and EFGH; the align then joins AB with EF, and the blend joins CD with
    // GH.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; --count, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        for (int group = 0; group < 16; ++group) {
            // The first four groups use the words as loaded. After that a slot still holds W[t-16]
            // and is replaced: in group 4, slot 0 goes from W[0..3] to W[16..19], and the align
            // picks W[9..12] as W[t-7].
            if (group >= 4) {
                // W[t] = W[t-16] + s0(W[t-15]) + W[t-7] + s1(W[t-2]), four words at once.
                __m128i next = _mm_sha256msg1_epu32(w[group & 3], w[(group + 1) & 3]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(group + 3) & 3], w[(group + 2) & 3], 4));
                w[group & 3] = _mm_sha256msg2_epu32(next, w[(group + 3) & 3]);
            }
            __m128i words = _mm_add_epi32(
                w[group & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(RoundConstants.data() + 4 * group)));
            // One instruction does two rounds with the two low words and returns the new ABEF,
            // while the old ABEF serves as the new CDGH. So the variables swap roles here and swap
            // back after the second call, for which the two high words are moved down.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

} // namespace

bool Sha256::ProcessorHasShaInstructions()
{
#ifdef TACHYRA_SHA_INSTRUCTIONS
    // The local static asks the processor once, at the first call; later objects reuse the answer.
    static const bool has = DetectShaInstructions();
    return has;
#else
    return false;
#endif
}

Sha256::Sha256(Method method)
    : state_(InitialState), useInstructions_(method == Method::Best && ProcessorHasShaInstructions())
{
}

void Sha256::blocks(const std::uint8_t* p, std::size_t count)
{
#ifdef TACHYRA_SHA_INSTRUCTIONS
    if (useInstructions_) {
        BlocksWithShaInstructions(state_.data(), p, count);
        return;
    }
#endif
    for (; count > 0; --count, p += 64)
        block(p);
}

void Sha256::block(const std::uint8_t* p)
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 | std::uint32_t(p[4 * i + 2]) << 8 |
               std::uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        // The term with ~e takes the bit of f where e has a 1 and that of g elsewhere; the last
        // term of t2 is the majority of a, b and c. Sums must wrap modulo 2^32, as unsigned
        // arithmetic does.
        const std::uint32_t t1 =
            h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + RoundConstants[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift runs from h down so that each variable takes its neighbour's old value; e must
        // be set while d is still the old one.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

// On return pendingCount_ is below 64, and the next call relies on this. With 60 bytes pending and
// 10 new ones, 4 complete the block, which is compressed at once, and the other 6 become the new
// pending bytes.
void Sha256::add(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    totalBytes_ += count;
    if (pendingCount_ > 0) {
        const std::size_t take = std::min(count, pending_.size() - pendingCount_);
        std::memcpy(pending_.data() + pendingCount_, p, take);
        pendingCount_ += take;
        p += take;
        count -= take;
        if (pendingCount_ < pending_.size())
            return;
        blocks(pending_.data(), 1);
        pendingCount_ = 0;
    }
    const std::size_t whole = count / 64;
    blocks(p, whole);
    p += whole * 64;
    count -= whole * 64;
    std::memcpy(pending_.data(), p, count);
    pendingCount_ = count;
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    // Taken before the padding, which add counts into totalBytes_ as well.
    const std::uint64_t bits = totalBytes_ * 8;
    const std::uint8_t one = 0x80;
    add(&one, 1);
    const std::uint8_t zero = 0;
    // Leaves exactly 8 bytes of a block for the length. After "abc" and the 0x80, 4 bytes are
    // pending and 52 zeros follow; with 60 pending, 4 zeros finish that block and 56 more open the
    // next.
    while (pendingCount_ != 56)
        add(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // These 8 bytes fill the block, so add compresses it; state_ holds the digest only from here
    // on.
    add(length, 8);
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    *this = Sha256(useInstructions_ ? Method::Best : Method::Plain);
    return digest;
}

std::string HexDigest(const std::array<std::uint8_t, 32>& digest)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (std::uint8_t byte : digest) {
        hex.push_back(Digits[byte >> 4]);
        hex.push_back(Digits[byte & 15]);
    }
    return hex;
}

std::string Sha256Hex(std::string_view bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return HexDigest(hash.finish());
}

// Upper-case digits are refused, so a digest has one accepted spelling and can be compared as
// text.
bool IsHexDigest(std::string_view text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::array<std::uint8_t, 32> HmacSha256(std::string_view key, std::string_view message)
{
    constexpr std::size_t BlockSize = 64;
    std::array<std::uint8_t, BlockSize> block{};
    // The key has to fill one block: a longer one is replaced by its 32-byte digest, and what a
    // shorter one leaves stays zero. A key of exactly 64 bytes is used as it is.
    if (key.size() > BlockSize) {
        Sha256 hash;
        hash.add(key);
        const std::array<std::uint8_t, 32> digest = hash.finish();
        std::copy(digest.begin(), digest.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, BlockSize> pad{};
    for (std::size_t i = 0; i < BlockSize; ++i)
        pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
    Sha256 inner;
    inner.add(pad.data(), pad.size());
    inner.add(message);
    const std::array<std::uint8_t, 32> innerDigest = inner.finish();
    // pad can be reused because inner has already taken its bytes; both pads are derived from
    // block, not from each other.
    for (std::size_t i = 0; i < BlockSize; ++i)
        pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x5c);
    Sha256 outer;
    outer.add(pad.data(), pad.size());
    outer.add(innerDigest.data(), innerDigest.size());
    return outer.finish();
}

std::string HmacSha256Hex(std::string_view key, std::string_view message)
{
    return HexDigest(HmacSha256(key, message));
}

bool SameInConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR and judged after the loop, so a mismatch in the first byte
    // costs as many passes as one in the last.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace tachyra
