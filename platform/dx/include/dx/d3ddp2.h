// The DrawPrimitives2 records d3dhal.h does not carry: the primitive records of each operation, the
// transform, light, material and clip-plane records, and the DirectX 8 stream, shader and draw records.
#pragma once

#include "dx/d3dhal.h"

// ---- primitives: what follows the command header, per primitive or once
typedef struct _D3DHAL_DP2LINELIST {
    WORD wVStart;
} D3DHAL_DP2LINELIST, D3DHAL_DP2LINESTRIP, D3DHAL_DP2TRIANGLELIST, D3DHAL_DP2TRIANGLESTRIP, D3DHAL_DP2TRIANGLEFAN;

typedef struct _D3DHAL_DP2INDEXEDLINELIST {
    WORD wV1, wV2;
} D3DHAL_DP2INDEXEDLINELIST;

typedef struct _D3DHAL_DP2INDEXEDTRIANGLELIST {
    WORD wV1, wV2, wV3, wFlags;  // wFlags: edge flags for wire frames
} D3DHAL_DP2INDEXEDTRIANGLELIST;

typedef struct _D3DHAL_DP2INDEXEDTRIANGLELIST2 {
    WORD wV1, wV2, wV3;
} D3DHAL_DP2INDEXEDTRIANGLELIST2;

typedef struct _D3DHAL_DP2TRIANGLEFAN_IMM {
    DWORD dwEdgeFlags;  // then the vertices, from the next DWORD boundary
} D3DHAL_DP2TRIANGLEFAN_IMM;

// ---- state records
typedef struct _D3DHAL_DP2ZRANGE {
    D3DVALUE dvMinZ, dvMaxZ;
} D3DHAL_DP2ZRANGE;

typedef struct _D3DHAL_DP2SETMATERIAL {
    D3DMATERIAL7 material;
} D3DHAL_DP2SETMATERIAL;

typedef struct _D3DHAL_DP2SETLIGHT {
    DWORD dwIndex;
    DWORD dwDataType;  // D3DHAL_SETLIGHT_*; with _DATA a D3DLIGHT7 follows
} D3DHAL_DP2SETLIGHT;
#define D3DHAL_SETLIGHT_ENABLE 0
#define D3DHAL_SETLIGHT_DISABLE 1
#define D3DHAL_SETLIGHT_DATA 2

typedef struct _D3DHAL_DP2CREATELIGHT {
    DWORD dwIndex;
} D3DHAL_DP2CREATELIGHT;

typedef struct _D3DHAL_DP2SETTRANSFORM {
    DWORD xfrmType;
    D3DMATRIX matrix;
} D3DHAL_DP2SETTRANSFORM;

typedef struct _D3DHAL_DP2SETCLIPPLANE {
    DWORD dwIndex;
    D3DVALUE plane[4];
} D3DHAL_DP2SETCLIPPLANE;

typedef struct _D3DHAL_DP2SETPALETTE {
    DWORD dwPaletteHandle;
    DWORD dwPaletteFlags;
    DWORD dwSurfaceHandle;
} D3DHAL_DP2SETPALETTE;

// State-set operations (D3DHAL_DP2STATESET.dwOperation).
#define D3DHAL_STATESETBEGIN 0
#define D3DHAL_STATESETEND 1
#define D3DHAL_STATESETDELETE 2
#define D3DHAL_STATESETEXECUTE 3
#define D3DHAL_STATESETCAPTURE 4
#define D3DHAL_STATESETCREATE 5
// Kinds of state a created block holds.
#define D3DSBT_ALL 1
#define D3DSBT_PIXELSTATE 2
#define D3DSBT_VERTEXSTATE 3

// ---- DirectX 8 streams, shaders and draws
typedef struct _D3DHAL_DP2VERTEXSHADER {
    DWORD dwHandle;  // an FVF code when its low bit is clear and it is no created shader
} D3DHAL_DP2VERTEXSHADER, D3DHAL_DP2PIXELSHADER;

typedef struct _D3DHAL_DP2SETVERTEXSHADERCONST {
    DWORD dwRegister;
    DWORD dwCount;  // registers of four floats follow
} D3DHAL_DP2SETVERTEXSHADERCONST, D3DHAL_DP2SETPIXELSHADERCONST;

typedef struct _D3DHAL_DP2SETSTREAMSOURCE {
    DWORD dwStream;
    DWORD dwVBHandle;
    DWORD dwStride;
} D3DHAL_DP2SETSTREAMSOURCE;

typedef struct _D3DHAL_DP2SETSTREAMSOURCEUM {
    DWORD dwStream;
    DWORD dwStride;  // the vertices are the call's user-memory vertices
} D3DHAL_DP2SETSTREAMSOURCEUM;

typedef struct _D3DHAL_DP2DRAWPRIMITIVE {
    DWORD primType;  // D3DPT_*
    DWORD VStart;
    DWORD PrimitiveCount;
} D3DHAL_DP2DRAWPRIMITIVE;

typedef struct _D3DHAL_DP2DRAWPRIMITIVE2 {
    DWORD primType;
    DWORD FirstVertexOffset;  // bytes into stream 0
    DWORD PrimitiveCount;
} D3DHAL_DP2DRAWPRIMITIVE2;

typedef struct _D3DHAL_DP2DRAWINDEXEDPRIMITIVE {
    DWORD primType;
    INT BaseVertexIndex;
    DWORD MinIndex;
    DWORD NumVertices;
    DWORD StartIndex;
    DWORD PrimitiveCount;
} D3DHAL_DP2DRAWINDEXEDPRIMITIVE;

typedef struct _D3DHAL_DP2DRAWINDEXEDPRIMITIVE2 {
    DWORD primType;
    INT BaseVertexOffset;  // bytes
    DWORD MinIndex;
    DWORD NumVertices;
    DWORD StartIndexOffset;  // bytes into the index buffer
    DWORD PrimitiveCount;
} D3DHAL_DP2DRAWINDEXEDPRIMITIVE2;

typedef struct _D3DHAL_DP2CLIPPEDTRIANGLEFAN {
    DWORD FirstVertexOffset;  // bytes into stream 0
    DWORD dwEdgeFlags;
    DWORD PrimitiveCount;
} D3DHAL_DP2CLIPPEDTRIANGLEFAN;

// Stand-in for the runtime's parser of commands a driver does not know: it reads the command at
// lpvCommands and points *lplpvReturnedCommand past it, or refuses it.
typedef HRESULT(APIENTRY* PFND3DPARSEUNKNOWNCOMMAND)(LPVOID lpvCommands, LPVOID* lplpvReturnedCommand);

static_assert(sizeof(D3DHAL_DP2INDEXEDTRIANGLELIST) == 8 && sizeof(D3DHAL_DP2INDEXEDTRIANGLELIST2) == 6);
static_assert(sizeof(D3DHAL_DP2SETLIGHT) == 8 && sizeof(D3DHAL_DP2SETTRANSFORM) == 68 &&
              sizeof(D3DHAL_DP2SETCLIPPLANE) == 20 && sizeof(D3DHAL_DP2SETPALETTE) == 12);
static_assert(sizeof(D3DHAL_DP2DRAWPRIMITIVE) == 12 && sizeof(D3DHAL_DP2DRAWINDEXEDPRIMITIVE) == 24 &&
              sizeof(D3DHAL_DP2DRAWINDEXEDPRIMITIVE2) == 24 && sizeof(D3DHAL_DP2CLIPPEDTRIANGLEFAN) == 12);
static_assert(sizeof(D3DHAL_DP2SETSTREAMSOURCE) == 12 && sizeof(D3DHAL_DP2SETSTREAMSOURCEUM) == 8);
