// The blits the runtime does itself when the driver leaves them unhandled: colour and depth fills, and
// copies (stretched by point sampling) with source and destination colour keys, through the surfaces'
// locks. Raster operations other than a copy, black and white, effects and format conversion it does
// not emulate.
#include <cstring>
#include <vector>

#include "invoke.h"

namespace plat::dx {

namespace {
constexpr DWORD kSrcCopy = 0x00CC0020, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;

DWORD pixel_bytes(const Surface& s) { return (s.global.ddpfSurface.dwRGBBitCount + 7) / 8; }

DWORD load(const uint8_t* p, DWORD bytes) {
    DWORD v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

bool keyed(DWORD v, const DDCOLORKEY& key) { return v >= key.dwColorSpaceLowValue && v <= key.dwColorSpaceHighValue; }
}  // namespace

HRESULT Runtime::emulate_blt(const DD_BLTDATA& data, Surface* dest, Surface* src) {
    const DWORD flags = data.dwFlags;
    const DWORD bytes = pixel_bytes(*dest);
    if (!bytes || bytes > 4) return DDERR_UNSUPPORTED;
    if (flags & DDBLT_DDFX) return DDERR_UNSUPPORTED;
    const bool fill = flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL);
    DWORD rop = kSrcCopy;
    if (flags & DDBLT_ROP) {
        rop = data.bltFX.dwROP;
        if (rop != kSrcCopy && rop != kBlackness && rop != kWhiteness) return DDERR_NORASTEROPHW;
    }
    const bool copy = !fill && rop == kSrcCopy;
    if (copy && (!src || pixel_bytes(*src) != bytes || src->global.ddpfSurface.dwRGBBitCount != dest->global.ddpfSurface.dwRGBBitCount))
        return copy && src ? DDERR_INVALIDPIXELFORMAT : DDERR_INVALIDPARAMS;

    const RECTL& d = data.rDest;
    const RECTL& s = data.rSrc;
    const LONG dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    // The source rows first, so that an overlapping copy within one surface reads what was there.
    std::vector<uint8_t> source;
    if (copy) {
        void* at = nullptr;
        if (const HRESULT hr = lock(src, &s, DDLOCK_WAIT | DDLOCK_READONLY, &at); hr != DD_OK) return hr;
        source.resize(size_t(sw) * size_t(sh) * bytes);
        for (LONG y = 0; y < sh; ++y)
            std::memcpy(&source[size_t(y) * size_t(sw) * bytes], static_cast<const uint8_t*>(at) + y * src->global.lPitch,
                        size_t(sw) * bytes);
        unlock(src);
    }
    void* at = nullptr;
    if (const HRESULT hr = lock(dest, &d, DDLOCK_WAIT, &at); hr != DD_OK) return hr;
    const DWORD mask = bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1;
    const DWORD value = (flags & DDBLT_COLORFILL)   ? data.bltFX.dwFillColor
                        : (flags & DDBLT_DEPTHFILL) ? data.bltFX.dwFillDepth
                        : rop == kWhiteness          ? mask
                                                     : 0;
    for (LONG y = 0; y < dh; ++y) {
        uint8_t* row = static_cast<uint8_t*>(at) + y * dest->global.lPitch;
        for (LONG x = 0; x < dw; ++x) {
            uint8_t* p = row + size_t(x) * bytes;
            DWORD v = value & mask;
            if (copy) {
                const LONG sx = LONG(int64_t(x) * sw / dw), sy = LONG(int64_t(y) * sh / dh);
                v = load(&source[(size_t(sy) * size_t(sw) + size_t(sx)) * bytes], bytes);
                if ((flags & DDBLT_KEYSRCOVERRIDE) && keyed(v, data.bltFX.ddckSrcColorkey)) continue;
            }
            if ((flags & DDBLT_KEYDESTOVERRIDE) && !keyed(load(p, bytes), data.bltFX.ddckDestColorkey)) continue;
            std::memcpy(p, &v, bytes);
        }
    }
    unlock(dest);
    return DD_OK;
}

}  // namespace plat::dx
