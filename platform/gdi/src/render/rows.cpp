#include "rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace render {

namespace {

// The first `n` (< 16) bytes of v at d.
inline void Tail(BYTE* d, size_t n, __m128i v) {
    if (n & 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
        d += 8;
    }
    ULONG w = static_cast<ULONG>(_mm_cvtsi128_si32(v));
    if (n & 4) {
        std::memcpy(d, &w, 4);
        d += 4;
    }
    if (n & 2) {
        std::memcpy(d, &w, 2);
        d += 2;
    }
    if (n & 1) *d = static_cast<BYTE>(w);
}

// Rows of a large target from this length on may be stored by string instructions (see rows.h);
// shorter ones pay more to start those than they save.
constexpr size_t kStringRow = 1024;

// A long row (kStringRow or more) of the four bytes of `value` repeated from d on: its first 16
// bytes unaligned, then 4-byte stores from the next 16-byte boundary on (a pixel boundary, where the
// value reads the same, as for the aligned stores below), the last 1 to 3 bytes left over within a
// final unaligned store of 16.
inline void FillString(BYTE* d, size_t bytes, ULONG value, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    size_t at = (0u - reinterpret_cast<uintptr_t>(d)) & 15, words = (bytes - at) / 4;
    BYTE* p = d + at;
    asm volatile("rep stosl" : "+D"(p), "+c"(words) : "a"(value) : "memory");
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), v);
}

// A copy of a long row that does not overlap its source: its first 16 bytes unaligned, the rest by
// one string move from the target's next 16-byte boundary on.
inline void CopyString(BYTE* d, const BYTE* s, size_t bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    size_t at = (0u - reinterpret_cast<uintptr_t>(d)) & 15, count = bytes - at;
    BYTE* p = d + at;
    const BYTE* q = s + at;
    asm volatile("rep movsb" : "+D"(p), "+S"(q), "+c"(count) : : "memory");
}

// A row of 16 bytes or more that does not overlap its source: head, aligned middle and tail in
// address order, so that no load of the row waits on one of its own stores.
inline void CopyRow(BYTE* d, const BYTE* s, size_t bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    size_t i = (0u - reinterpret_cast<uintptr_t>(d)) & 15;
    auto four = [d, s](size_t at, bool aligned) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 48));
        auto* t = reinterpret_cast<__m128i*>(d + at);
        if (aligned) {
            _mm_store_si128(t, a);
            _mm_store_si128(t + 1, b);
            _mm_store_si128(t + 2, c);
            _mm_store_si128(t + 3, e);
        } else {
            _mm_storeu_si128(t, a);
            _mm_storeu_si128(t + 1, b);
            _mm_storeu_si128(t + 2, c);
            _mm_storeu_si128(t + 3, e);
        }
    };
    // A row of 64 bytes or more ends with its last 64 bytes, which cover what the aligned stores leave.
    if (bytes >= 64) {
        for (; i + 64 <= bytes; i += 64) four(i, true);
        four(bytes - 64, false);
        return;
    }
    for (; i < bytes - 16; i += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bytes - 16)));
}

// A row of 16 bytes or more of v, stored 16-byte aligned, as far as it goes, from its first aligned
// address on (so that an aligned row stores whole cache lines), between an unaligned store of its
// first and of its last 16 bytes. A row of 64 bytes or more is stored 128 bytes a step and then 64
// where they fit, and ends with its last 64 bytes, which cover what the aligned stores leave.
inline void FillRow(BYTE* d, size_t bytes, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    BYTE* end = d + bytes - 16;
    BYTE* p = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(d) + 15) & ~uintptr_t{15});
    if (bytes >= 64) {
        auto store = [v](BYTE* at, int count) {
            for (int k = 0; k < count; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(at) + k, v);
        };
        BYTE* last = d + bytes - 64;
        for (; last - p >= 64; p += 128) store(p, 8);
        if (p <= last) store(p, 4);
        for (int k = 4; k > 0; --k) _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16 - 16 * k), v);
        return;
    }
    for (; p < end; p += 16) _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end), v);
}

}  // namespace

// Rows of 16 bytes or more are stored as FillRow says. A pixel value repeated to 32 bits reads the same
// from any pixel boundary, so the pattern needs no turning at the aligned start.
void FillAnyRows(BYTE* d, LONG delta, LONG rows, size_t bytes, ULONG value, bool large) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    // Rows that follow each other in memory, as a whole screen's do, are stored as one: a row's length
    // is whole pixels, so the pattern runs on across them.
    if (rows > 1 && delta == static_cast<LONG>(bytes)) {
        bytes *= static_cast<size_t>(rows);
        rows = 1;
    }
    if (ShortRows(bytes)) {
        FillShortRows(d, delta, rows, bytes, v);
        return;
    }
    if (large && bytes >= kStringRow) {
        for (LONG y = 0; y < rows; ++y, d += delta) FillString(d, bytes, value, v);
        return;
    }
    for (LONG y = 0; y < rows; ++y, d += delta) {
        if (bytes < 16)
            Tail(d, bytes, v);
        else
            FillRow(d, bytes, v);
    }
}

// The same shape for copies: the target aligned, the source read where it lies.
void CopyAnyRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, size_t bytes, bool large) {
    // The same for rows that follow each other in both: the one row is moved as a whole where it
    // overlaps its source, as the rows one by one in their order would be.
    if (rows > 1 && dDelta == static_cast<LONG>(bytes) && sDelta == dDelta) {
        bytes *= static_cast<size_t>(rows);
        rows = 1;
    }
    if (ShortRows(bytes)) {
        CopyShortRows(d, dDelta, s, sDelta, rows, bytes);
        return;
    }
    // Whether any row may overlap its source, decided once for all of them: surfaces apart in memory,
    // the common case, then copy every row without asking again.
    auto span = [rows, bytes](const BYTE* p, LONG delta) {
        const BYTE* last = p + static_cast<ptrdiff_t>(rows - 1) * delta;
        return std::pair{std::min(p, last), std::max(p, last) + bytes};
    };
    auto [dLo, dHi] = span(d, dDelta);
    auto [sLo, sHi] = span(s, sDelta);
    if (bytes >= 16 && (dHi <= sLo || sHi <= dLo) && !(large && bytes >= kStringRow)) {
        for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta) CopyRow(d, s, bytes);
        return;
    }
    for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta) {
        if (bytes < 16 || (d < s + bytes && s < d + bytes)) {
            std::memmove(d, s, bytes);
            continue;
        }
        if (large && bytes >= kStringRow) {
            CopyString(d, s, bytes);
            continue;
        }
        CopyRow(d, s, bytes);
    }
}

// Each row's pieces left to right, with no call or checks of FillRows for each piece: a clipped
// screen's rows are many pieces of a few hundred bytes, where those cost about a tenth of the work.
void FillBandRows(BYTE* d, LONG delta, LONG rows, const RowPiece* pieces, size_t n, ULONG value) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (LONG y = 0; y < rows; ++y, d += delta) {
        for (size_t i = 0; i < n; ++i) {
            BYTE* p = d + pieces[i].dst;
            size_t bytes = pieces[i].bytes;
            if (bytes < 16)
                Tail(p, bytes, v);
            else
                FillRow(p, bytes, v);
        }
    }
}

// The same for copies from a source apart in memory.
void CopyBandRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, const RowPiece* pieces, size_t n) {
    for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta) {
        for (size_t i = 0; i < n; ++i) {
            BYTE* p = d + pieces[i].dst;
            const BYTE* q = s + pieces[i].src;
            size_t bytes = pieces[i].bytes;
            if (bytes < 16)
                std::memcpy(p, q, bytes);
            else
                CopyRow(p, q, bytes);
        }
    }
}

}  // namespace render
