// The transform-and-lighting state of a context: the application's matrices, lights and material, the
// values derived from them, and the register-write packets (images) that carry them to the chip's
// transform-and-lighting unit. Vectors go through the index register 0x880 and data register 0x881,
// scalars through 0x882 and 0x883; a matrix image holds column c of its matrix in vector c.
#pragma once

#include "dx/d3dtypes.h"

#define D3DTCL_SLOTS 8
#define D3DTCL_UNBOUND 8
#define D3DTCL_MAX_LIGHT 1024

// Bits of the upload word U (send) and the changed word C (recompute).
#define D3DTCLU_CONTROL 0x1
#define D3DTCLU_FOG 0x2
#define D3DTCLU_MATERIAL 0x100
#define D3DTCLU_SCENE 0x200
#define D3DTCLU_GUARDBAND 0x400
#define D3DTCLU_PROJECTION 0x800
#define D3DTCLU_LIGHT0 0x1000  // << slot
#define D3DTCLU_LIGHTS 0xFF000
#define D3DTCLU_TEXMATRIX0 0x100000  // << unit, units 0-2
#define D3DTCLU_TEXMATRICES 0x700000
#define D3DTCLU_LIGHTCTL 0x800000
#define D3DTCLU_MVP0 0x1000000    // << blend matrix
#define D3DTCLU_MV0 0x10000000    // << blend matrix: the model-view and its inverse
#define D3DTCLU_PLANE0 0x4  // << plane, planes 0-5
#define D3DTCLU_PLANES 0xFC
#define D3DTCLC_VIEWPROJ 0x400000
#define D3DTCLC_INVVIEWPROJ 0x800000

// One light of the table: the application's record, its time stamp and its three packets (colours;
// position or direction with the attenuations; the spot, range and specular scalars).
typedef struct _D3DTCLLIGHT {
    D3DLIGHT7 light;
    ULONGLONG liStamp;
    ULONG aulImage[38];
    ULONG iSlot;  // D3DTCL_UNBOUND: none
    BOOL bEnabled;
} D3DTCLLIGHT;

typedef struct _D3DTCLSTATE {
    BOOL bBuilt;  // the device runs the transform path: the images exist
    ULONG flUpload, flChanged;
    // As the application gave them: world and blend matrices, view, projection, texture matrices.
    D3DMATRIX aWorld[4], view, projection, aTexture[8];
    // Derived: world i x view and its inverse, world i x view x projection image, view x projection.
    D3DMATRIX aModelView[4], aInvModelView[4], aMvp[4], viewProj, invViewProj;
    D3DMATRIX projImage;  // the projection with its depth column mapped to -1..1
    D3DMATERIAL7 material;
    float afAmbient[4];  // D3DRS_AMBIENT as floats
    float afViewport[6];  // x scale, x offset, y scale, y offset, z scale, z offset
    float afGuard[4];
    float afFog[8];
    float aafPlane[6][4];  // the application's user clip planes, in world space
    ULONG aulProjection[19], aulModelView[4][19], aulInvModelView[4][19], aulMvp[4][19];
    ULONG aulScene[7], aulFog[11], aulGuard[7], aulMaterial[22], aulRouting[3], aulOutput[3], aulControl[2],
        aulLightCtl[6], aulPlane[6][7];
    // Texture matrices 0-3 (the fourth column left out) and the texture-generation word.
    ULONG aulTexMatrix[4][19], aulTexGen[2];
    // The light table and the hardware slots.
    D3DTCLLIGHT* pLights;
    ULONG cLightCapacity;
    LONG aiSlotLight[D3DTCL_SLOTS];  // -1: free
    ULONG flEnabledSlots;
    ULONG cEnabledLights;
    ULONGLONG liLightStamp;
    ULONG ulLightingFlags;  // bit 0 lighting, 2 local viewer, 3 normalize, 5 specular lighting
    ULONG ulMaterialSources;  // emissive, ambient, diffuse, specular in nibbles 0-3 of the material-source word
    ULONG cBlend;
    // Culling on the processor: on, the eye to be carried into object space again, the facing kept
    // (the sign bit of the triple product) and the eye in object space.
    BOOL bCull, bCullRefresh;
    ULONG ulCullSign;
    float afEye[3];
} D3DTCLSTATE;
