// Vertex buffers the library owns: pool objects with memory from the video-memory heaps (AGP or
// local) or the queue server's lists, within budgets, recycled once the chip is done with them; the vertex arrays through which the
// chip fetches vertices in place; and the fixed-size object pool they come from.
#pragma once

#include "cordix/ddraw/hsl.h"

// Flags of a vertex-buffer object.
#define D3DVB_AGP 0x2
#define D3DVB_FRESH 0x4  // internal, or made to hand its memory to another
#define D3DVB_FVF 0x8
#define D3DVB_NOANALYSE 0x10
#define D3DVB_LOCKED 0x20
#define D3DVB_CANDIDATE 0x100
#define D3DVB_BOXWANTED 0x200
#define D3DVB_BOXVALID 0x400
#define D3DVB_NOOVERWRITE 0x800
#define D3DVB_LITUSED 0x1000  // a lit copy that has served once
#define D3DVB_LOCKMARKS 0x820
#define D3DVB_RELEASED 0x80000000u  // on the released list until the chip is done

typedef struct _D3DVERTEXBUFFER {
    ULONG ulKind;   // 2
    ULONG flState;  // bit 0 the chip still uses it
    ULONG iSlot;    // ring slot of the last list that read it
    ULONG iContext;
    ULONG fl;
    HSLVIDMEM mem;
    ULONG hList;     // the queue server's list that holds the memory, when it is not from a heap
    ULONG cjSize;    // bytes allocated (whole 4-KB pages)
    ULONG cjLength;  // bytes in use
    DD_DIRECTDRAW_LOCAL* pOwner;
    DD_SURFACE_LOCAL* lcl;  // the bound surface (none for an internal buffer)
    ULONG cjFree, ulWrite;  // inline room and the next byte for inline vertices
    DWORD dwFVF;
    ULONG cjStride;
    DWORD dwHandle;
    float afBox[8][4];
    struct _D3DVERTEXBUFFER* pCompanion;  // the lit copy of a processor-transform candidate
} D3DVERTEXBUFFER;

// A pool of fixed-size items, each followed by its links (next, previous), cut from 4-KB chunks.
typedef struct _D3DPOOL {
    ULONG cjItem;
    BYTE* pLiveHead;
    BYTE* pLiveTail;
    ULONG cTotal, cFree, cLive;
    BYTE* pFreeHead;
    BYTE** apChunks;
    ULONG cChunks;
} D3DPOOL;

VOID vPoolInit(D3DPOOL* pool, ULONG cjItem);
PVOID pPoolAlloc(D3DPOOL* pool);
VOID vPoolFree(D3DPOOL* pool, PVOID item);
// Links an item into the live list after `after` (at the head when none is given).
VOID vPoolLink(D3DPOOL* pool, PVOID item, PVOID after);
VOID vPoolUnlink(D3DPOOL* pool, PVOID item);
VOID vPoolDestroy(D3DPOOL* pool);
// The live item after `item` (the first with none).
PVOID pPoolNext(const D3DPOOL* pool, PVOID item);

// One of the context's twelve vertex arrays.
typedef struct _D3DVERTEXARRAY {
    ULONG ulOffset, ulStride, ulSize;  // 32-bit words: first element in a vertex, vertex stride, words delivered
    D3DVERTEXBUFFER* pvb;
    ULONG cjBase;                      // where the vertices start in the buffer, in bytes
} D3DVERTEXARRAY;

#define D3D_VERTEX_ARRAYS 12
typedef struct _D3DARRAYS {
    D3DVERTEXARRAY a[D3D_VERTEX_ARRAYS];
    ULONG cArrays;
    ULONG iStart;     // start vertex of the current draw
    ULONG ulVariant;  // 0 copy vertices, 4 fetch through the arrays
    ULONG aulImage[1 + D3D_VERTEX_ARRAYS + D3D_VERTEX_ARRAYS / 2];
    BOOL bSent;       // the image the chip has is the one above
    BOOL bDeclared;   // bound from a declared shader's elements
} D3DARRAYS;
