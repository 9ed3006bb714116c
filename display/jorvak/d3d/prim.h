// The primitive renderers: the decoded vertex layout, one primitive as the command walker hands it,
// the rasterisation tables and the vertex-packet writers.
#pragma once

#include "jorvak/d3d/d3d.h"

struct VERTEXLAYOUT {
    const BYTE* pjBegin;
    const BYTE* pjEnd;
    ULONG offRhw, offDiffuse, offSpecular;  // 0: absent
    ULONG aoffTex[8];                       // 0: absent
    ULONG cjStride;
    ULONG offFirstTex;
    ULONG offPointSize;                     // 0: absent
};
static_assert(sizeof(VERTEXLAYOUT) == 64, "the layout's size");

#define PRIM_LIST 4
#define PRIM_STRIP 5
#define PRIM_FAN 6
#define EDGES_ALL 0x700
#define FVF_TLVERTEX 0x1C4

// One primitive run: the vertices (and for indexed runs the 16-bit indices), how many vertices (or
// indices) it takes, and the wireframe edge flags (for indexed lists: in each index record).
struct PRIM {
    ULONG ulType;
    ULONG cVertices;
    const BYTE* pjVertices;
    const USHORT* pusIndices;  // indexed lists: records of three indices and a flag word
    const VERTEXLAYOUT* pLayout;
    ULONG flEdges;
    BOOL bEdgeWord;  // flEdges is a fan's 32-bit edge word
    BOOL bRecords;   // pusIndices holds indexed-list records: three indices and the edge flags
};

typedef VOID (*PFN_RENDER)(D3DCTX* pCtx, const PRIM& prim);

enum { RT_TL_INDEXED_LIST, RT_TL_LIST, RT_TL_INDEXED_STRIP, RT_INDEXED_LIST, RT_LIST, RT_INDEXED_STRIP, RT_GROUPS };
// By group, then fill mode - 1.
extern const PFN_RENDER g_apfnRender[RT_GROUPS][3];

// The packet writers.
#define PACKET_LIST 0x80000000u
#define PACKET_STRIP 0x82000000u
#define PACKET_FAN 0x84000000u
#define PACKET_MAX_VERTICES 255
#define VERTEX_DWORDS 8

VOID pVertexOut(D3DCTX* pCtx, const BYTE* pjVertex, const VERTEXLAYOUT* pLayout, ULONG* pulOut);
VOID vTriangleTLOut(D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2);
// A strip or fan packet of already converted vertices (VERTEX_DWORDS each).
VOID vStripOut(D3DCTX* pCtx, ULONG ulHeader, const ULONG* pulVertices, ULONG cVertices, BOOL bTL);
VOID vFanOut(D3DCTX* pCtx, const ULONG* pulVertices, ULONG cVertices, BOOL bTL);

// A point's or a line's four converted vertices as a fan, culled triangle by triangle when asked.
VOID vQuadOut(D3DCTX* pCtx, const ULONG* pulQuad, BOOL bTL, BOOL bCull);
// Back-face culling of screen-space vertices by the context's cull mode.
BOOL bCulled(const D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2);

// The building blocks of the point and wireframe renderers (points.cpp).
VOID vDrawPoint(D3DCTX* pCtx, const BYTE* pjVertex, const VERTEXLAYOUT* pLayout, const BYTE* pjFirst);
VOID vDrawPointTL(D3DCTX* pCtx, const BYTE* pjVertex, const BYTE* pjFirst);
VOID vDrawLine(D3DCTX* pCtx, const BYTE* pA, const BYTE* pB, const VERTEXLAYOUT* pLayout);
VOID vDrawLineTL(D3DCTX* pCtx, const BYTE* pA, const BYTE* pB);
VOID vDrawTriangleEdges(D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2, ULONG flEdges,
                        const VERTEXLAYOUT* pLayout);
VOID vDrawTriangleEdgesTL(D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2, ULONG flEdges);

// The layout of the pre-transformed vertex.
extern const VERTEXLAYOUT g_TLLayout;

inline FLOAT fVertex(const BYTE* pj, ULONG off) {
    FLOAT f;
    __builtin_memcpy(&f, pj + off, 4);
    return f;
}
inline ULONG ulVertex(const BYTE* pj, ULONG off) {
    ULONG ul;
    __builtin_memcpy(&ul, pj + off, 4);
    return ul;
}
