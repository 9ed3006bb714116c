// DirectDraw's basic descriptions shared by applications, runtime and drivers: pixel formats, surface
// capabilities, colour keys, surface descriptions and blit effects, with their flag values and the
// DirectDraw result codes.
#pragma once

#include <cstddef>

#include "gdi/types.h"

typedef ULONG_PTR FLATPTR;  // an address in a process or in the driver's view of video memory

// The first character lands in the lowest byte, so the code reads in order in little-endian
// memory: 'Y','U','Y','2' gives 0x32595559. The BYTE casts stop a negative char from spreading its
// sign over the other three.
#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

// An inclusive range of raw pixel values in the surface's own format; a key of a single colour has
// the same value in both fields.
typedef struct _DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDSCAPS {
    DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

typedef struct _DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
} DDSCAPS2, *LPDDSCAPS2;

// The last three words of DDSCAPS2. A driver sees a surface's capabilities in two places: dwCaps
// in DD_SURFACE_LOCAL.ddsCaps and the rest in DD_SURFACE_MORE.ddsCapsEx.
typedef struct _DDSCAPSEX {
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
} DDSCAPSEX, *LPDDSCAPSEX;

// dwFlags decides which name of each union is valid, so test it before reading a count or a mask.
// A 16-bit 5:6:5 format has DDPF_RGB, dwRGBBitCount 16 and masks 0xF800, 0x07E0 and 0x001F; with
// DDPF_FOURCC the format is named by dwFourCC instead.
typedef struct _DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
        DWORD dwLuminanceBitCount;
        DWORD dwBumpBitCount;
        DWORD dwPrivateFormatBitCount;
    };
    // For a depth buffer this slot is the number of stencil bits, not a mask; the depth and
    // stencil masks follow in the next two unions, where green and blue sit for a colour format.
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
        DWORD dwStencilBitDepth;
        DWORD dwLuminanceBitMask;
        DWORD dwBumpDuBitMask;
        DWORD dwOperations;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
        DWORD dwZBitMask;
        DWORD dwBumpDvBitMask;
        // Two WORDs laid over the 4 bytes of dwGBitMask, so writing either one changes half of
        // that mask.
        struct {
            WORD wFlipMSTypes;
            WORD wBltMSTypes;
        } MultiSampleCaps;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
        DWORD dwStencilBitMask;
        DWORD dwBumpLuminanceBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
        DWORD dwLuminanceAlphaBitMask;
        DWORD dwRGBZBitMask;
        DWORD dwYUVZBitMask;
    };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

// A field counts when its DDSD bit is set in dwFlags. Where a union has several names the bit also
// picks the name: DDSD_PITCH means lPitch and DDSD_LINEARSIZE means dwLinearSize.
typedef struct _DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    // One slot for three meanings, so at most one of DDSD_MIPMAPCOUNT, DDSD_ZBUFFERBITDEPTH and
    // DDSD_REFRESHRATE can describe it at a time.
    union {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
} DDSURFACEDESC, *LPDDSURFACEDESC;

// Matches DDSURFACEDESC offset for offset up to ddsCaps at 104, then grows by the wider
// capabilities and dwTextureStage: 108 + 12 + 4 = 124. dwSize tells the two apart, so set it
// before passing a description on.
typedef struct _DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    union {
        DWORD dwBackBufferCount;
        DWORD dwDepth;
    };
    // There is no depth-buffer bit count here, unlike in DDSURFACEDESC; the depth of a z-buffer is
    // found in ddpfPixelFormat.
    union {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
        DWORD dwSrcVBHandle;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    // dwEmptyFaceColor covers the low value of the overlay key, so a cube map's fill colour and a
    // destination overlay key cannot both be given.
    union {
        DDCOLORKEY ddckCKDestOverlay;
        DWORD dwEmptyFaceColor;
    };
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    // dwFVF lies over ddpfPixelFormat.dwSize. Check for DDSD_FVF or DDSD_PIXELFORMAT first, or a
    // vertex format may be taken for a structure size.
    union {
        DDPIXELFORMAT ddpfPixelFormat;
        DWORD dwFVF;
    };
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

// Parameters of one blit; the flags passed with the blit say which of them apply. Each constant
// shares its slot with a surface pointer, which keeps the layout at 100 bytes as long as pointers
// take 4.
typedef struct _DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union {
        DWORD dwZDestConst;
        LPVOID lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union {
        DWORD dwZSrcConst;
        LPVOID lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        LPVOID lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        LPVOID lpDDSAlphaSrc;
    };
    // The fill value is a raw pixel of the destination format, not an RGB triple: pure red is
    // 0xF800 on a 5:6:5 surface and 0x00FF0000 on a 32-bit x8r8g8b8 one.
    union {
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
        LPVOID lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

// Blue comes first, so on a little-endian machine the four bytes read as a DWORD are 0xAARRGGBB:
// blue 0x10, green 0x20, red 0x30 and alpha 0xFF give 0xFF302010.
typedef struct _DDARGB {
    BYTE blue;
    BYTE green;
    BYTE red;
    BYTE alpha;
} DDARGB, *LPDDARGB;

static_assert(sizeof(DDCOLORKEY) == 8 && sizeof(DDSCAPS) == 4 && sizeof(DDSCAPS2) == 16 && sizeof(DDSCAPSEX) == 12);
// These checks pin the binary layout shared by applications, runtime and driver; a field added or
// moved stops the build here instead of shifting what the other side reads.
static_assert(sizeof(DDPIXELFORMAT) == 32 && offsetof(DDPIXELFORMAT, dwRBitMask) == 16 &&
              offsetof(DDPIXELFORMAT, dwRGBAlphaBitMask) == 28);
static_assert(sizeof(DDSURFACEDESC) == 108 && offsetof(DDSURFACEDESC, lpSurface) == 36 &&
              offsetof(DDSURFACEDESC, ddpfPixelFormat) == 72 && offsetof(DDSURFACEDESC, ddsCaps) == 104);
static_assert(sizeof(DDSURFACEDESC2) == 124 && offsetof(DDSURFACEDESC2, ddsCaps) == 104);
static_assert(sizeof(DDBLTFX) == 100 && offsetof(DDBLTFX, dwFillColor) == 80);

// DDSURFACEDESC(2).dwFlags
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_ZBUFFERBITDEPTH 0x00000040
#define DDSD_ALPHABITDEPTH 0x00000080
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_CKDESTOVERLAY 0x00002000
#define DDSD_CKDESTBLT 0x00004000
#define DDSD_CKSRCOVERLAY 0x00008000
#define DDSD_CKSRCBLT 0x00010000
#define DDSD_MIPMAPCOUNT 0x00020000
#define DDSD_REFRESHRATE 0x00040000
#define DDSD_LINEARSIZE 0x00080000
#define DDSD_TEXTURESTAGE 0x00100000
#define DDSD_FVF 0x00200000
#define DDSD_SRCVBHANDLE 0x00400000
#define DDSD_DEPTH 0x00800000

// DDPIXELFORMAT.dwFlags
#define DDPF_ALPHAPIXELS 0x00000001
// Alpha alone, with its depth in dwAlphaBitDepth; DDPF_ALPHAPIXELS instead marks alpha carried
// beside other pixel data.
#define DDPF_ALPHA 0x00000002
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED4 0x00000008
#define DDPF_PALETTEINDEXEDTO8 0x00000010
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040
#define DDPF_COMPRESSED 0x00000080
#define DDPF_RGBTOYUV 0x00000100
#define DDPF_YUV 0x00000200
#define DDPF_ZBUFFER 0x00000400
#define DDPF_PALETTEINDEXED1 0x00000800
#define DDPF_PALETTEINDEXED2 0x00001000
#define DDPF_ZPIXELS 0x00002000
// Goes together with DDPF_ZBUFFER and makes the stencil depth and mask meaningful.
#define DDPF_STENCILBUFFER 0x00004000
#define DDPF_ALPHAPREMULT 0x00008000
#define DDPF_LUMINANCE 0x00020000
#define DDPF_BUMPLUMINANCE 0x00040000
#define DDPF_BUMPDUDV 0x00080000
#define DDPF_D3DFORMAT 0x00200000

// DDSCAPS.dwCaps
#define DDSCAPS_ALPHA 0x00000002
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_FRONTBUFFER 0x00000020
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PALETTE 0x00000100
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_3DDEVICE 0x00002000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_VISIBLE 0x00008000
#define DDSCAPS_WRITEONLY 0x00010000
#define DDSCAPS_ZBUFFER 0x00020000
#define DDSCAPS_OWNDC 0x00040000
#define DDSCAPS_LIVEVIDEO 0x00080000
#define DDSCAPS_HWCODEC 0x00100000
#define DDSCAPS_MODEX 0x00200000
#define DDSCAPS_MIPMAP 0x00400000
#define DDSCAPS_EXECUTEBUFFER 0x00800000
#define DDSCAPS_ALLOCONLOAD 0x04000000
#define DDSCAPS_VIDEOPORT 0x08000000
// This and DDSCAPS_NONLOCALVIDMEM refine DDSCAPS_VIDEOMEMORY: memory on the adapter or system
// memory the adapter reaches over the bus.
#define DDSCAPS_LOCALVIDMEM 0x10000000
#define DDSCAPS_NONLOCALVIDMEM 0x20000000
#define DDSCAPS_STANDARDVGAMODE 0x40000000
#define DDSCAPS_OPTIMIZED 0x80000000

// DDSCAPS2.dwCaps2 (and DDSCAPSEX.dwCaps2)
#define DDSCAPS2_HARDWAREDEINTERLACE 0x00000002
#define DDSCAPS2_HINTDYNAMIC 0x00000004
#define DDSCAPS2_HINTSTATIC 0x00000008
#define DDSCAPS2_TEXTUREMANAGE 0x00000010
// The bits of dwCaps2 reuse the numbers of dwCaps: 0x20 is a vertex buffer here but
// DDSCAPS_FRONTBUFFER there, so test each name against its own word.
#define DDSCAPS2_VERTEXBUFFER 0x00000020
#define DDSCAPS2_COMMANDBUFFER 0x00000040
#define DDSCAPS2_OPAQUE 0x00000080
#define DDSCAPS2_HINTANTIALIASING 0x00000100
#define DDSCAPS2_CUBEMAP 0x00000200
#define DDSCAPS2_CUBEMAP_POSITIVEX 0x00000400
#define DDSCAPS2_CUBEMAP_NEGATIVEX 0x00000800
#define DDSCAPS2_CUBEMAP_POSITIVEY 0x00001000
#define DDSCAPS2_CUBEMAP_NEGATIVEY 0x00002000
#define DDSCAPS2_CUBEMAP_POSITIVEZ 0x00004000
#define DDSCAPS2_CUBEMAP_NEGATIVEZ 0x00008000
// The six face bits ORed together, 0x0400 up to 0x8000. DDSCAPS2_CUBEMAP itself is not included
// and has to be set beside it.
#define DDSCAPS2_CUBEMAP_ALLFACES 0x0000FC00
#define DDSCAPS2_MIPMAPSUBLEVEL 0x00010000
#define DDSCAPS2_D3DTEXTUREMANAGE 0x00020000
#define DDSCAPS2_DONOTPERSIST 0x00040000
#define DDSCAPS2_STEREOSURFACELEFT 0x00080000
#define DDSCAPS2_VOLUME 0x00200000
#define DDSCAPS2_NOTUSERLOCKABLE 0x00400000
#define DDSCAPS2_POINTS 0x00800000
#define DDSCAPS2_INDEXBUFFER 0x04000000

// Colour keys (DDCOLORKEY selectors of SetColorKey)
#define DDCKEY_COLORSPACE 0x00000001
#define DDCKEY_DESTBLT 0x00000002
#define DDCKEY_DESTOVERLAY 0x00000004
#define DDCKEY_SRCBLT 0x00000008
#define DDCKEY_SRCOVERLAY 0x00000010

// Results. DirectDraw's own codes are facility 0x876 errors; the others are the platform's generic ones.
#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000UL | (code)))
#define DD_OK ((HRESULT)0)
// A success code: it is not negative, so FAILED() does not catch it and a caller who cares must
// compare with DD_OK.
#define DD_FALSE ((HRESULT)1)
#define DDERR_GENERIC ((HRESULT)0x80004005UL)
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001UL)
#define DDERR_OUTOFMEMORY ((HRESULT)0x8007000EUL)
#define DDERR_INVALIDPARAMS ((HRESULT)0x80070057UL)
// MAKE_DDHRESULT ORs the decimal code into the low 16 bits: 40 is 0x28, which gives 0x88760028.
// The set top bit makes the HRESULT negative, hence a failure.
#define DDERR_CURRENTLYNOTAVAIL MAKE_DDHRESULT(40)
#define DDERR_EXCEPTION MAKE_DDHRESULT(55)
#define DDERR_HEIGHTALIGN MAKE_DDHRESULT(90)
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NO3D MAKE_DDHRESULT(170)
#define DDERR_NOCOLORKEYHW MAKE_DDHRESULT(220)
#define DDERR_NOFLIPHW MAKE_DDHRESULT(230)
#define DDERR_NOOVERLAYHW MAKE_DDHRESULT(260)
#define DDERR_NORASTEROPHW MAKE_DDHRESULT(280)
#define DDERR_NOSTRETCHHW MAKE_DDHRESULT(310)
#define DDERR_NOTEXTUREHW MAKE_DDHRESULT(330)
#define DDERR_NOZBUFFERHW MAKE_DDHRESULT(340)
#define DDERR_OUTOFCAPS MAKE_DDHRESULT(360)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_CANTLOCKSURFACE MAKE_DDHRESULT(435)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_TOOBIGHEIGHT MAKE_DDHRESULT(470)
#define DDERR_TOOBIGSIZE MAKE_DDHRESULT(480)
#define DDERR_TOOBIGWIDTH MAKE_DDHRESULT(490)
#define DDERR_UNSUPPORTEDFORMAT MAKE_DDHRESULT(510)
#define DDERR_VERTICALBLANKINPROGRESS MAKE_DDHRESULT(537)
// Means "not yet" rather than broken: the hardware is still busy with the surface and the caller
// may try again.
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(540)
#define DDERR_XALIGN MAKE_DDHRESULT(560)
#define DDERR_VIDEONOTACTIVE MAKE_DDHRESULT(695)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
