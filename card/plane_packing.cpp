// Nibble-plane packing: vector blocks of eight data words per image, then
// the remaining words one at a time.
#include "card/plane_packing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

constexpr size_t GROUP = 4;        // samples in one data word of one image
constexpr size_t PLANES = 3;       // images filled from one group
constexpr size_t BLOCK_WORDS = 8;  // data words of each image in one vector block
constexpr unsigned NIBBLE_BITS = 4;
constexpr uint16_t NIBBLE = 0xF;

constexpr size_t SamplesPerWord(bool orvik) { return orvik ? 2 * GROUP : GROUP; }

inline uint16_t PlaneWord(const uint16_t *group, unsigned plane) {
    const unsigned shift = NIBBLE_BITS * plane;
    return uint16_t((group[0] >> shift & NIBBLE) | (group[1] >> shift & NIBBLE) << 4 |
                    (group[2] >> shift & NIBBLE) << 8 | (group[3] >> shift & NIBBLE) << 12);
}

// Word `word` of three images from four samples.
template <bool SWAP, bool STORE>
void PackGroup(uint16_t *const planes[], size_t word, const uint16_t *samples, uint16_t *swappedOut) {
    uint16_t group[GROUP];
    for (size_t m = 0; m < GROUP; ++m) {
        group[m] = SWAP ? SwapKeldoBits(samples[m]) : samples[m];
        if (STORE) swappedOut[m] = group[m];
    }
    for (unsigned plane = 0; plane < PLANES; ++plane) planes[plane][word] = PlaneWord(group, plane);
}

template <bool ORVIK, bool SWAP, bool STORE>
void PackWordsOneByOne(uint16_t *const images[], size_t first, size_t end, const uint16_t *samples,
                       uint16_t *swappedOut) {
    constexpr size_t perWord = SamplesPerWord(ORVIK);
    for (size_t word = first; word < end; ++word) {
        const uint16_t *group = samples + perWord * word;
        uint16_t *out = STORE ? swappedOut + perWord * word : nullptr;
        PackGroup<SWAP, STORE>(images, word, group, out);
        if (ORVIK) PackGroup<SWAP, STORE>(images + PLANES, word, group + GROUP, STORE ? out + GROUP : nullptr);
    }
}

#if defined(__SSE2__)

using Vector = __m128i;
constexpr size_t LANES = 8;

inline Vector Load(const uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const Vector *>(p)); }
inline void Store(uint16_t *p, Vector v) { _mm_storeu_si128(reinterpret_cast<Vector *>(p), v); }
inline Vector Splat16(uint16_t value) { return _mm_set1_epi16(int16_t(value)); }
inline Vector And(Vector a, uint16_t mask) { return _mm_and_si128(a, Splat16(mask)); }
inline Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
// Shifts without the shift unit, which would be the bottleneck here:
// x + x, the rounded average with 0 of a value whose bit 0 is clear, and
// the high half of a product.
inline Vector Twice(Vector x) { return _mm_add_epi16(x, x); }
inline Vector HalfOfEven(Vector x) { return _mm_avg_epu16(x, _mm_setzero_si128()); }
template <unsigned SHIFT>
Vector ShiftRight(Vector x) { return _mm_mulhi_epu16(x, Splat16(uint16_t(1u << (16 - SHIFT)))); }

inline Vector SwapKeldo(Vector x) {
    return Or(Or(Twice(And(x, KELDO_EVEN_BITS)), HalfOfEven(And(x, KELDO_ODD_BITS))), And(x, KELDO_KEPT_BIT));
}

// The swap stays within nibbles, so it also works on plane words: in
// planes 0 and 1 both bit pairs of each nibble change places; in plane 2
// (sample bits 8-11) bits 0 and 1 do, bit 2 stays and bit 3 is cleared.
inline Vector SwapPlaneWord(Vector w) { return Or(Twice(And(w, 0x5555)), HalfOfEven(And(w, 0xAAAA))); }
inline Vector SwapTopPlaneWord(Vector w) {
    return Or(Or(Twice(And(w, 0x1111)), HalfOfEven(And(w, 0x2222))), And(w, 0x4444));
}

// Vector i of eight samples, swapped and stored back when asked.
template <bool SWAP, bool STORE>
[[gnu::always_inline]] inline Vector LoadSamples(const uint16_t *samples, uint16_t *swappedOut, size_t i) {
    Vector x = Load(samples + LANES * i);
    if (SWAP) x = SwapKeldo(x);
    if (STORE) Store(swappedOut + LANES * i, x);
    return x;
}

// Eight groups of four samples, two groups a vector, into eight words of
// each plane, Keldo-swapped when asked. A multiply-add joins the nibbles
// of a sample pair into a byte: nibbles 0 and 2 in one step (the pair's
// bytes of planes 0 and 2 side by side, offset by 0x8000 so that the
// signed pack keeps them exact), nibble 1 in another. Then the pairs'
// bytes are packed in order, two pairs to a word.
template <bool SWAP>
[[gnu::always_inline]] inline void PackEightGroups(uint16_t *a, uint16_t *b, uint16_t *c, Vector x0, Vector x1,
                                                   Vector x2, Vector x3) {
    const Vector nibbleWeights = _mm_set1_epi32(0x00100001), offset = _mm_set1_epi32(0x8000);
    const auto planes02 = [&](Vector x) {
        return _mm_sub_epi32(_mm_madd_epi16(And(x, 0x0F0F), nibbleWeights), offset);
    };
    const auto plane1 = [&](Vector x) { return _mm_madd_epi16(And(x, 0x00F0), nibbleWeights); };
    const Vector low = _mm_packs_epi32(planes02(x0), planes02(x1)), high = _mm_packs_epi32(planes02(x2), planes02(x3));
    const Vector low1 = _mm_packs_epi32(plane1(x0), plane1(x1)), high1 = _mm_packs_epi32(plane1(x2), plane1(x3));
    Vector plane0Words = _mm_packus_epi16(And(low, 0x00FF), And(high, 0x00FF));
    Vector plane1Words = _mm_packus_epi16(ShiftRight<4>(low1), ShiftRight<4>(high1));
    Vector plane2Words = _mm_xor_si128(_mm_packus_epi16(ShiftRight<8>(low), ShiftRight<8>(high)),
                                       _mm_set1_epi8(int8_t(0x80)));
    if (SWAP) {
        plane0Words = SwapPlaneWord(plane0Words);
        plane1Words = SwapPlaneWord(plane1Words);
        plane2Words = SwapTopPlaneWord(plane2Words);
    }
    Store(a, plane0Words);
    Store(b, plane1Words);
    Store(c, plane2Words);
}

// Whole blocks of eight words; returns the words packed. On Orvik cards a
// block is sixteen groups, the even ones for images 0-2 and the odd ones
// for 3-5; a vector holds two groups, so dealing them is one 64-bit unpack.
// Samples that go back to the host are swapped as they are loaded, the
// others after packing, where three vectors hold what four did.
template <bool ORVIK, bool SWAP, bool STORE>
size_t PackVectorBlocks(uint16_t *const images[], const uint16_t *samples, size_t words, uint16_t *swappedOut) {
    constexpr size_t perWord = SamplesPerWord(ORVIK);
    constexpr bool SWAP_SAMPLES = SWAP && STORE, SWAP_PLANES = SWAP && !STORE;
    uint16_t *const a = images[0], *const b = images[1], *const c = images[2];
    size_t word = 0;
    for (; word + BLOCK_WORDS <= words; word += BLOCK_WORDS) {
        const uint16_t *in = samples + perWord * word;
        uint16_t *out = STORE ? swappedOut + perWord * word : nullptr;
        const auto load = [&](size_t i) { return LoadSamples<SWAP_SAMPLES, STORE>(in, out, i); };
        const Vector x0 = load(0), x1 = load(1), x2 = load(2), x3 = load(3);
        if constexpr (ORVIK) {
            const Vector x4 = load(4), x5 = load(5), x6 = load(6), x7 = load(7);
            PackEightGroups<SWAP_PLANES>(a + word, b + word, c + word, _mm_unpacklo_epi64(x0, x1),
                                         _mm_unpacklo_epi64(x2, x3), _mm_unpacklo_epi64(x4, x5),
                                         _mm_unpacklo_epi64(x6, x7));
            PackEightGroups<SWAP_PLANES>(images[3] + word, images[4] + word, images[5] + word,
                                         _mm_unpackhi_epi64(x0, x1), _mm_unpackhi_epi64(x2, x3),
                                         _mm_unpackhi_epi64(x4, x5), _mm_unpackhi_epi64(x6, x7));
        } else {
            PackEightGroups<SWAP_PLANES>(a + word, b + word, c + word, x0, x1, x2, x3);
        }
    }
    return word;
}

#elif defined(__ARM_NEON)

inline uint16x8_t SwapKeldo(uint16x8_t x) {
    return vorrq_u16(vorrq_u16(vshlq_n_u16(vandq_u16(x, vdupq_n_u16(KELDO_EVEN_BITS)), 1),
                               vshrq_n_u16(vandq_u16(x, vdupq_n_u16(KELDO_ODD_BITS)), 1)),
                     vandq_u16(x, vdupq_n_u16(KELDO_KEPT_BIT)));
}

// Eight groups in the de-interleaving load: lane g of val[m] is sample m
// of group g; swapped and stored back when asked.
template <bool SWAP, bool STORE>
[[gnu::always_inline]] inline uint16x8x4_t LoadGroups(const uint16_t *samples, uint16_t *swappedOut) {
    uint16x8x4_t v = vld4q_u16(samples);
    if (SWAP)
        for (auto &sample : v.val) sample = SwapKeldo(sample);
    if (STORE) vst4q_u16(swappedOut, v);
    return v;
}

template <unsigned SHIFT>
uint16x8_t ShiftRight(uint16x8_t x) {
    if constexpr (SHIFT == 0)
        return x;
    else
        return vshrq_n_u16(x, SHIFT);
}

// Word of plane PLANE for each of eight groups: each sample's nibble
// shifted into its place, inserted above the ones before it.
template <unsigned PLANE>
[[gnu::always_inline]] inline uint16x8_t PlaneWords(const uint16x8x4_t &v) {
    constexpr unsigned shift = NIBBLE_BITS * PLANE;
    uint16x8_t word = vandq_u16(ShiftRight<shift>(v.val[0]), vdupq_n_u16(NIBBLE));
    word = vsliq_n_u16(word, ShiftRight<shift>(v.val[1]), 4);
    word = vsliq_n_u16(word, ShiftRight<shift>(v.val[2]), 8);
    return vsliq_n_u16(word, ShiftRight<shift>(v.val[3]), 12);
}

// Sixteen groups: the even ones to images 0-2, the odd ones to 3-5.
template <unsigned PLANE>
[[gnu::always_inline]] inline void StoreDealt(uint16_t *const images[], size_t word, const uint16x8x4_t &v,
                                              const uint16x8x4_t &u) {
    const uint16x8_t low = PlaneWords<PLANE>(v), high = PlaneWords<PLANE>(u);
    vst1q_u16(images[PLANE] + word, vuzp1q_u16(low, high));
    vst1q_u16(images[PLANES + PLANE] + word, vuzp2q_u16(low, high));
}

// Whole blocks of eight words; returns the words packed.
template <bool ORVIK, bool SWAP, bool STORE>
size_t PackVectorBlocks(uint16_t *const images[], const uint16_t *samples, size_t words, uint16_t *swappedOut) {
    constexpr size_t perWord = SamplesPerWord(ORVIK), half = BLOCK_WORDS * GROUP;
    size_t word = 0;
    for (; word + BLOCK_WORDS <= words; word += BLOCK_WORDS) {
        const uint16_t *in = samples + perWord * word;
        uint16_t *out = STORE ? swappedOut + perWord * word : nullptr;
        const uint16x8x4_t v = LoadGroups<SWAP, STORE>(in, out);
        if constexpr (ORVIK) {
            const uint16x8x4_t u = LoadGroups<SWAP, STORE>(in + half, STORE ? out + half : nullptr);
            StoreDealt<0>(images, word, v, u);
            StoreDealt<1>(images, word, v, u);
            StoreDealt<2>(images, word, v, u);
        } else {
            vst1q_u16(images[0] + word, PlaneWords<0>(v));
            vst1q_u16(images[1] + word, PlaneWords<1>(v));
            vst1q_u16(images[2] + word, PlaneWords<2>(v));
        }
    }
    return word;
}

#else

// No vector unit known: every word goes one at a time.
template <bool ORVIK, bool SWAP, bool STORE>
size_t PackVectorBlocks(uint16_t *const[], const uint16_t *, size_t, uint16_t *) {
    return 0;
}

#endif

template <bool ORVIK, bool SWAP, bool STORE>
void PackWords(uint16_t *const images[], const uint16_t *samples, size_t words, uint16_t *swappedOut) {
    const size_t done = PackVectorBlocks<ORVIK, SWAP, STORE>(images, samples, words, swappedOut);
    PackWordsOneByOne<ORVIK, SWAP, STORE>(images, done, words, samples, swappedOut);
}

using Packer = void (*)(uint16_t *const[], const uint16_t *, size_t, uint16_t *);

// By layout (ordinary, Orvik), then by swap: none, swapped, swapped and stored.
constexpr Packer PACKERS[2][3] = {
    {PackWords<false, false, false>, PackWords<false, true, false>, PackWords<false, true, true>},
    {PackWords<true, false, false>, PackWords<true, true, false>, PackWords<true, true, true>},
};

}  // namespace

void PackPlaneWords(uint16_t *const images[], const uint16_t *samples, size_t words, bool orvik,
                    bool swap, uint16_t *swappedOut) {
    const size_t mode = !swap ? 0 : swappedOut == nullptr ? 1 : 2;
    PACKERS[orvik ? 1 : 0][mode](images, samples, words, swappedOut);
}
