// Pixel shaders: the chip has no pixel program, so a shader becomes a cascade of texture-stage
// settings once, when it is created; selecting it copies them into the stage states.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// Turns a token stream into eight 14-word stage records, prints the stream as text for the debug
// log, and puts a record's settings into the context. On creation vWalk steps through the tokens,
// insRead splits each instruction, and vPsTranslateInstruction writes it to the next stage, with
// the stage index and any pending bump pair carried from one instruction to the next. Selection
// copies the record to psCurrent, moves its stage words through vCopyStages and then compiles the
// stages, so a shader has to be created before it can be selected.
constexpr DWORD kEnd = 0x0000FFFF;
constexpr DWORD kParam = 0x80000000;
constexpr DWORD kCoissue = 0x40000000;
constexpr DWORD kComment = 0xFFFE;
enum : DWORD { kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kDp3 = 8, kLrp = 18, kTex = 66, kTexbem = 67, kTexbeml = 68, kDef = 81 };
enum : DWORD { kTemp = 0, kInput = 1, kConst = 2, kTexture = 3 };
enum : DWORD { kModNeg = 1, kModBias = 2, kModBiasNeg = 3, kModSign = 4, kModSignNeg = 5, kModComp = 6 };
// Stage record words.
enum : ULONG { kCOp = 0, kCArg0 = 1, kCVariant = 4, kCScale = 5, kAOp = 6, kAArg0 = 7, kAVariant = 10, kAScale = 11, kResult = 12,
               kConstRead = 13 };

DWORD dwRegType(DWORD t) { return (t >> 28) & 7; }
DWORD dwRegNum(DWORD t) { return t & 0x1FFF; }
DWORD dwModifier(DWORD t) { return (t >> 24) & 0xF; }
BOOL bReplicateAlpha(DWORD t) { return ((t >> 16) & 0xFF) == 0xFF; }

// The tokens of a shader, read where they lie (commands pack them at any alignment).
struct Tokens {
    const BYTE* pj;
    ULONG c;
    // An index past the end reads as the end token, so a truncated instruction never reads beyond
    // the code.
    DWORD operator[](ULONG i) const { return i < c ? tD3DRead<DWORD>(pj + 4 * i) : kEnd; }
    // The words of the instruction at i: a definition six, others their token and parameters.
    ULONG length(ULONG i) const {
        // The four values of a definition are raw floats whose top bit is only a sign, so they
        // can't be counted by the parameter bit. Six is returned even when the code ends sooner;
        // callers check or clamp it.
        if (((*this)[i] & 0xFFFF) == kDef) return 6;
        ULONG n = 1;
        while (i + n < c && ((*this)[i + n] & kParam)) ++n;
        return n;
    }
};

// Walks the instructions after the version token, passing over comments, until the end token or the
// end of the code; bStopAtParam also stops where a parameter stands in place of an instruction.
template <typename F>
VOID vWalk(const Tokens& t, BOOL bStopAtParam, F f) {
    for (ULONG i = 1; i < t.c;) {
        const DWORD w = t[i];
        if (w == kEnd) return;
        if ((w & 0xFFFF) == kComment && !(w & kParam)) {
            // The comment's length sits in bits 16 to 30 and leaves out the token itself:
            // 0x0003FFFE skips 1 + 3 = 4 words.
            i += 1 + ((w >> 16) & 0x7FFF);
            continue;
        }
        if (bStopAtParam && (w & kParam)) return;
        const ULONG n = t.length(i);
        f(i, n);
        i += n;
    }
}

const char* pszMnemonic(DWORD op) {
    switch (op) {
    case 0: return "nop";
    case 1: return "mov";
    case 2: return "add";
    case 3: return "sub";
    case 4: return "mad";
    case 5: return "mul";
    case 8: return "dp3";
    case 9: return "dp4";
    case 18: return "lrp";
    case 64: return "texcoord";
    case 65: return "texkill";
    case 66: return "tex";
    case 67: return "texbem";
    case 68: return "texbeml";
    case 69: return "texreg2ar";
    case 70: return "texreg2gb";
    case 71: return "texm3x2pad";
    case 72: return "texm3x2tex";
    case 73: return "texm3x3pad";
    case 74: return "texm3x3tex";
    case 75: return "texm3x3diff";
    case 76: return "texm3x3spec";
    case 77: return "texm3x3vspec";
    case 80: return "cnd";
    case 81: return "def";
    case 82: return "texreg2rgb";
    case 85: return "texdp3";
    case 96: return "texdepth";
    case 0xFFFF: return "END";
    default: return "";
    }
}

// A line of at most cch - 1 characters, built piece by piece (the kernel has no formatted print).
struct Line {
    CHAR* psz;
    ULONG cch;
    VOID add(const char* pszPiece) {
        const size_t used = std::strlen(psz);
        if (used + 1 >= cch) return;
        std::strncat(psz, pszPiece, cch - 1 - used);
    }
    VOID add(const char* pszBefore, ULONGLONG v) {
        CHAR sz[24];
        ULONG i = sizeof sz;
        sz[--i] = 0;
        do sz[--i] = CHAR('0' + v % 10), v /= 10;
        while (v);
        add(pszBefore);
        add(sz + i);
    }
    // A float with six decimals.
    VOID add(double f) {
        if (f != f) return add("nan");
        if (f < 0) add("-"), f = -f;
        // The limit lies just above the largest float, about 3.4e38, so for a float only infinity
        // gets here. It has to be caught before the division loop, which would never end on it.
        if (f > 3.5e38) return add("inf");
        // Adding half of the last decimal before the split lets the rounding carry into the
        // integer part: 0.9999997 becomes 1.0000002 and prints as 1.000000.
        f += 0.0000005;
        ULONG cZeros = 0;
        while (f >= 1e18) f /= 10, ++cZeros;  // past 64 bits only the leading digits are kept
        const ULONGLONG ip = ULONGLONG(f);
        add("", ip);
        for (; cZeros; --cZeros) add("0");
        const ULONGLONG frac = ULONGLONG((f - double(ip)) * 1e6);
        CHAR sz[8] = {'.'};
        for (ULONG k = 0, d = 100000; k < 6; ++k, d /= 10) sz[1 + k] = CHAR('0' + frac / d % 10);
        add(sz);
    }
};

VOID vInitStage(ULONG* st) {
    std::memset(st, 0, 14 * sizeof(ULONG));
    st[kCOp] = st[kAOp] = D3DTOP_DISABLE;
    st[kCArg0 + 1] = st[kCArg0 + 2] = st[kAArg0 + 1] = st[kAArg0 + 2] = D3DTA_CURRENT;
    st[kResult] = D3DTA_CURRENT;
    // All ones means that the stage reads none of constants 0 to 7, as 0 is a valid constant
    // number.
    st[kConstRead] = ~0u;
}

VOID vResetShader(D3DPIXELSHADER* ps) {
    std::memset(ps, 0, sizeof *ps);
    for (ULONG s = 0; s < 8; ++s) vInitStage(ps->aulStage[s]);
    ps->lBumpSource = ps->lAfterBump = -1;
}

// The argument code of a source token for a stage.
ULONG ulPsArgument(ULONG* st, DWORD t, BOOL bAlpha) {
    const DWORD n = dwRegNum(t);
    ULONG v;
    switch (dwRegType(t)) {
    case kTemp: v = D3DTA_CURRENT; break;
    case kInput: v = n == 0 ? D3DTA_DIFFUSE : D3DTA_SPECULAR; break;
    case kConst:
        if (n < 8) {
            v = D3DTA_TFACTOR;
            st[kConstRead] = n;
        } else {
            v = bAlpha ? D3DPS_HIGHCONST | D3DTA_COMPLEMENT : D3DPS_HIGHCONST;
        }
        break;
    case kTexture: v = n == 1 ? D3DPS_TEXREG(1) : n == 2 ? D3DPS_TEXREG(2) : D3DPS_TEXREG(0); break;
    default: v = bAlpha ? D3DTA_CURRENT : D3DTA_DIFFUSE; break;
    }
    // Flipped rather than set, because a high constant's alpha code already has the bit: 1-c8 in
    // the alpha channel comes out as plain D3DPS_HIGHCONST.
    if (dwModifier(t) == kModComp) v ^= D3DTA_COMPLEMENT;
    if (bReplicateAlpha(t)) {
        // A colour argument c8.a gets the code that c8 has in the alpha channel. With 1-c8.a the
        // two flips cancel, which matches the alpha channel's code for 1-c8.
        if (!bAlpha && dwRegType(t) == kConst && n >= 8) v ^= D3DTA_COMPLEMENT;
        else v |= D3DTA_ALPHAREPLICATE;
    }
    return v;
}

ULONG ulPsResult(DWORD t) {
    if (dwRegType(t) == kTemp) return D3DTA_CURRENT;
    if (dwRegType(t) == kTexture) {
        const DWORD n = dwRegNum(t);
        return n == 1 ? D3DPS_TEXREG(1) : n == 2 ? D3DPS_TEXREG(2) : D3DPS_TEXREG(0);
    }
    return t;
}

struct Instruction {
    DWORD op;
    BOOL bCoissue;
    DWORD dst;
    DWORD src[3];  // 0: none
};

// Writes an instruction's settings into one stage: channel bits 1 colour, 2 alpha; args are source
// tokens for arguments 0-2 (0 none).
VOID vPsSetStage(ULONG* st, ULONG fl, ULONG op, const DWORD* args, const Instruction& ins, ULONG ulScale) {
    for (ULONG ch = 0; ch < 2; ++ch) {
        const BOOL bAlpha = ch == 1;
        const ULONG base = bAlpha ? kAOp : kCOp;
        if (fl & (1u << ch)) {
            if (op) st[base] = op;
            for (ULONG a = 0; a < 3; ++a)
                if (args[a]) st[base + 1 + a] = ulPsArgument(st, args[a], bAlpha);
            st[kResult] = ulPsResult(ins.dst);
            st[base + 5] = ulScale;
        } else if (!ins.bCoissue) {
            // The channel that a lone instruction doesn't write passes the running value through.
            // A co-issued one leaves it alone, because its partner has already filled that half:
            // after mul r0.rgb, a co-issued mov r0.a must not undo the modulate.
            st[base] = D3DTOP_SELECTARG1;
            st[base + 2] = D3DTA_CURRENT;
        }
    }
}

// A bump pair waiting for use: src is the register that supplies the offsets, dst the texture
// register they apply to. Arming it writes no bump stage yet; that happens once a later
// instruction reads dst.
struct Bump {
    BOOL bArmed = FALSE;
    DWORD src = 0, dst = 0;
    ULONG op = D3DTOP_BUMPENVMAP;
};

BOOL bSameRegister(DWORD a, DWORD b) { return dwRegType(a) == dwRegType(b) && dwRegNum(a) == dwRegNum(b); }

// Register n is loaded in stage n, so stages skipped on the way there are filled with a pass that
// selects diffuse, and *piStage moves up to n. When tex t2 comes first, *piStage is 0: stages 0
// and 1 become fillers and stage 2 samples the texture.
VOID vTextureLoad(D3DPIXELSHADER* ps, LONG* piStage, DWORD dst) {
    const DWORD n = dwRegNum(dst);
    if (n > 7) return;
    for (; *piStage < LONG(n); ++*piStage) {
        ULONG* st = ps->aulStage[*piStage];
        st[kCOp] = D3DTOP_SELECTARG1, st[kCArg0 + 1] = D3DTA_DIFFUSE, st[kResult] = D3DPS_TEXLOAD;
    }
    ULONG* st = ps->aulStage[n];
    st[kCOp] = st[kAOp] = D3DTOP_SELECTARG1;
    st[kCArg0 + 1] = st[kAArg0 + 1] = D3DTA_TEXTURE;
    st[kResult] = D3DPS_TEXLOAD;
}

VOID vPsTranslateInstruction(D3DPIXELSHADER* ps, const Instruction& ins, const DWORD* pulDef, LONG* piStage, Bump* pb) {
    const DWORD mask = (ins.dst >> 16) & 0xF;
    // Only colour, alpha or both can be mapped to a stage; any other mask drops the instruction
    // before it takes one.
    ULONG fl = mask == 0x7 ? 1 : mask == 0x8 ? 2 : mask == 0xF ? 3 : 0;
    if (!fl) return;
    const DWORD shift = (ins.dst >> 24) & 0xF;
    const ULONG ulScale = shift == 1 ? 1 : shift == 2 ? 2 : 0;
    // *piStage is the last stage taken, -1 before the first. A co-issued instruction shares its
    // partner's stage, unless none has been taken yet.
    if (!(ins.bCoissue && *piStage >= 0)) ++*piStage;
    const DWORD* s = ins.src;
    ULONG op = 0;
    DWORD args[3] = {};
    switch (ins.op) {
    case kMov: op = D3DTOP_SELECTARG1, args[1] = s[0]; break;
    case kAdd:
        // An argument code carries no bias or sign, so the second source's modifier picks the
        // operation: add r0, t0, -v0 becomes a subtract.
        op = dwModifier(s[1]) == kModBias ? D3DTOP_ADDSIGNED : dwModifier(s[1]) == kModNeg ? D3DTOP_SUBTRACT : D3DTOP_ADD;
        args[1] = s[0], args[2] = s[1];
        break;
    case kSub: op = D3DTOP_SUBTRACT, args[1] = s[0], args[2] = s[1]; break;
    case kMul: op = D3DTOP_MODULATE, args[1] = s[0], args[2] = s[1]; break;
    // The stage operation computes argument 0 + argument 1 * argument 2, so the addend s[2] has to
    // go into slot 0.
    case kMad: op = D3DTOP_MULTIPLYADD, args[0] = s[2], args[1] = s[1], args[2] = s[0]; break;
    case kDp3: op = D3DTOP_DOTPRODUCT3, args[1] = s[0], args[2] = s[1]; break;
    case kLrp: op = D3DTOP_LERP, args[0] = s[0], args[1] = s[1], args[2] = s[2]; break;
    case kTexbem:
    case kTexbeml:
        // The pair names stages: registers past the eighth name none, and arm no bump.
        if (dwRegNum(s[0]) < 8 && dwRegNum(ins.dst) < 8)
            *pb = {TRUE, s[0], ins.dst, ins.op == kTexbem ? ULONG(D3DTOP_BUMPENVMAP) : ULONG(D3DTOP_BUMPENVMAPLUMINANCE)};
        // The destination is loaded as for a plain tex, and the return there keeps this
        // instruction from reaching the bump check below.
        [[fallthrough]];
    case kTex:
        if (*piStage < 8) vTextureLoad(ps, piStage, ins.dst);
        return;
    case kDef:
        if (dwRegType(ins.dst) == kConst && dwRegNum(ins.dst) < 8 && pulDef) {
            float f[4];
            std::memcpy(f, pulDef, sizeof f);
            ps->aulConst[dwRegNum(ins.dst)] = ulPackColor(f[0], f[1], f[2], f[3]);
            ps->abDefined[dwRegNum(ins.dst)] = 1;
        }
        // A definition uses no stage, so the step taken above is undone; the same goes for an
        // operation not handled here.
        --*piStage;
        return;
    default: --*piStage; return;
    }
    if (pb->bArmed) {
        BOOL bReads = FALSE;
        for (ULONG i = 0; i < 3; ++i) bReads = bReads || (s[i] && bSameRegister(s[i], pb->dst));
        // The bump takes a stage of its own ahead of the reader, and the limit keeps one free for
        // the reader itself. After tex t0 and texbem t1, t0, a mul that reads t1 gets the bump in
        // stage 2 and goes to stage 3; lBumpSource is then 0, ulBumpDest 1 and lAfterBump 3.
        if (bReads && *piStage < 7) {
            ULONG* st = ps->aulStage[*piStage];
            st[kCOp] = st[kAOp] = pb->op;
            st[kCArg0 + 1] = st[kAArg0 + 1] = ulPsArgument(st, pb->src, FALSE);
            st[kCArg0 + 2] = st[kAArg0 + 2] = D3DTA_CURRENT;
            ps->lBumpSource = LONG(dwRegNum(pb->src));
            ps->ulBumpDest = dwRegNum(pb->dst);
            ps->lAfterBump = *piStage + 1;
            ++*piStage;
        }
    }
    if (*piStage > 7) return;  // the chip has eight stages
    ULONG* st = ps->aulStage[*piStage];
    vPsSetStage(st, fl, op, args, ins, ulScale);
    if (op == D3DTOP_MULTIPLYADD) {
        // The addend's sign or bias doesn't survive in its argument code, so it is kept as a
        // variant, for the written channels only.
        const DWORD m = dwModifier(s[2]);
        const ULONG variant = m == kModBias ? 1 : m == kModNeg ? 2 : 0;
        if (fl & 1) st[kCVariant] = variant;
        if (fl & 2) st[kAVariant] = variant;
    }
    // Has to follow vPsSetStage, which stores the instruction's own scale in the same word; 2 is
    // also the code used for _x4.
    if (op == D3DTOP_DOTPRODUCT3) st[kCScale] = 2;
}

Instruction insRead(const Tokens& t, ULONG i, ULONG n) {
    Instruction ins{};
    ins.op = t[i] & 0xFFFF;
    ins.bCoissue = (t[i] & kCoissue) != 0;
    if (n > 1) ins.dst = t[i + 1];
    if (ins.op != kDef)
        for (ULONG k = 0; k < 3 && 2 + k < n; ++k) ins.src[k] = t[i + 2 + k];
    return ins;
}

HRESULT hrD3DTranslatePixelShader(D3DPIXELSHADER* ps, const Tokens& t) {
    LONG iStage = -1;
    Bump bump;
    vWalk(t, FALSE, [&](ULONG i, ULONG n) {
        const Instruction ins = insRead(t, i, n);
        if (!(ins.dst & kParam)) return;  // no destination: nothing to write
        DWORD aulDef[4];
        // length gives six for a definition even at the end of the code, so one that is cut short
        // is dropped rather than filled up with end tokens.
        const BOOL bDef = ins.op == kDef && i + 6 <= t.c;
        if (bDef)
            for (ULONG k = 0; k < 4; ++k) aulDef[k] = t[i + 2 + k];
        if (ins.op == kDef && !bDef) return;
        vPsTranslateInstruction(ps, ins, bDef ? aulDef : nullptr, &iStage, &bump);
    });
    return D3D_OK;
}

D3DPIXELSHADER* pGetShader(D3DCONTEXTDATA* ctx, DWORD h) {
    return pD3DTableEntry(&ctx->pPixelShaders, &ctx->cPixelShaders, h, D3D_MAX_PIXEL_SHADERS);
}

// The stage states of the fixed-function program or of a shader's record.
VOID vCopyStages(D3DCONTEXTDATA* ctx, const ULONG (*prog)[14], BOOL bShader) {
    // The two record layouts differ past the colour arguments: the alpha operation is word 7 in a
    // fixed-function record but word 6 in a shader's. A shader's variant, scale and constant words
    // are not copied here and stay in its record.
    static const ULONG kFixed[9] = {0, 1, 2, 3, 7, 8, 9, 10, 13};
    static const ULONG kShader[9] = {kCOp, kCArg0, kCArg0 + 1, kCArg0 + 2, kAOp, kAArg0, kAArg0 + 1, kAArg0 + 2, kResult};
    static const ULONG kState[9] = {D3DTSS_COLOROP, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                    D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_RESULTARG};
    for (ULONG s = 0; s < 8; ++s) {
        for (ULONG k = 0; k < 9; ++k) ctx->aaulStage[s][1 + kState[k]] = prog[s][bShader ? kShader[k] : kFixed[k]];
        ctx->abStageChanged[s] = 1;
    }
}

}  // namespace

ULONG ulPackColor(float r, float g, float b, float a) {
    // A NaN from the application packs as 0.
    auto c = [](float f) { return ULONG((!(f > 0) ? 0.0f : f > 1 ? 1.0f : f) * 255.0f); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Expects one instruction starting at token 0 and gives text such as mad_x2 r0.rgb, t0, v0, -c1.
// The result is cut to cchOut and terminated; with cchOut 0 nothing is written, and with no tokens
// the text is END.
VOID vD3DFormatPsInstruction(CHAR* pszOut, ULONG cchOut, const BYTE* pjTokens, ULONG cTokens) {
    if (!cchOut) return;
    CHAR sz[256] = {};
    Line l{sz, sizeof sz};
    const Tokens t{pjTokens, cTokens};
    const DWORD w = t[0];
    const DWORD op = w & 0xFFFF;
    if (w & kCoissue) l.add("+");
    l.add(pszMnemonic(op));
    const ULONG n = cTokens ? t.length(0) : 0;
    if (n > 1) {
        const DWORD d = t[1];
        static const char* const kShift[16] = {"", "_x2", "_x4", "_x8", "", "", "", "", "", "", "", "", "", "_d8", "_d4", "_d2"};
        l.add(kShift[(d >> 24) & 0xF]);
        if (d & 0x100000) l.add("_sat");
        l.add(dwRegType(d) == kConst ? " c" : dwRegType(d) == kTexture ? " t" : " r", dwRegNum(d));
        const DWORD mask = (d >> 16) & 0xF;
        if (mask != 0xF) {
            l.add(".");
            static const char* const kLetter[4] = {"r", "g", "b", "a"};
            for (ULONG k = 0; k < 4; ++k)
                if (mask & (1u << k)) l.add(kLetter[k]);
        }
    }
    if (op == kDef) {
        for (ULONG k = 0; k < 4 && 2 + k < cTokens; ++k) {
            float f;
            const DWORD v = t[2 + k];
            std::memcpy(&f, &v, 4);
            l.add(", ");
            l.add(double(f));
        }
    } else if (n > 2) {
        l.add(",");
        for (ULONG k = 2; k < n; ++k) {
            const DWORD s = t[k];
            const DWORD m = dwModifier(s);
            l.add(m == kModNeg || m == kModBiasNeg ? " -" : m == kModComp ? " 1-" : " ");
            static const char* const kFile[4] = {"r", "v", "c", "t"};
            if (dwRegType(s) < 4) l.add(kFile[dwRegType(s)], dwRegNum(s));
            if (m == kModBias || m == kModBiasNeg) l.add("_bias");
            if (m == kModSign || m == kModSignNeg) l.add("_sgn");
            if (bReplicateAlpha(s)) l.add(".a");
            if (k + 1 < n) l.add(",");
        }
    }
    std::strncpy(pszOut, sz, cchOut - 1);
    pszOut[cchOut - 1] = 0;
}

VOID vD3DListPixelShader(const BYTE* pjCode, ULONG cjCode) {
    const Tokens t{pjCode, cjCode / 4};
    vWalk(t, TRUE, [&](ULONG i, ULONG n) {
        CHAR sz[256];
        // Clamped because a definition at the end may claim more words than are left.
        vD3DFormatPsInstruction(sz, sizeof sz, pjCode + 4 * i, n < t.c - i ? n : t.c - i);
        vDebugPrint(DL_DECISION, "pixel shader: %s", sz);
    });
}

HRESULT hrD3DCreatePixelShader(D3DCONTEXTDATA* ctx, DWORD dwHandle, ULONG cjCode, const BYTE* pjCode) {
    // Handle 0 is the fixed-function program.
    if (!dwHandle) return D3DERR_INVALIDCALL;
    D3DPIXELSHADER* ps = pGetShader(ctx, dwHandle);
    if (!ps) return E_OUTOFMEMORY;
    vResetShader(ps);
    vD3DListPixelShader(pjCode, cjCode);
    hrD3DTranslatePixelShader(ps, Tokens{pjCode, cjCode / 4});
    ps->bCreated = 1;
    return D3D_OK;
}

HRESULT hrD3DSetPixelShader(D3DCONTEXTDATA* ctx, DWORD h) {
    const BOOL bShader = h != 0;
    // An unknown or deleted handle leaves the current shader in force and still reports success.
    if (bShader && (h >= ctx->cPixelShaders || !ctx->pPixelShaders[h].bCreated)) return D3D_OK;
    ctx->dwPixelShader = h;
    if (bShader) {
        const D3DPIXELSHADER& ps = ctx->pPixelShaders[h];
        // This is a copy, so the selected shader's record outlives the deletion or re-creation of
        // its table entry.
        ctx->psCurrent = ps;
        vCopyStages(ctx, ps.aulStage, TRUE);
        // Defined constants overwrite what vD3DSetPixelShaderConst stored earlier; a later call
        // there replaces them until the shader is selected again.
        for (ULONG r = 0; r < 8; ++r)
            if (ps.abDefined[r]) ctx->aulPsConst[r] = ps.aulConst[r];
        // The shader's specular flag goes where the render state's value would.
        const ULONG ulSaved = ctx->aulRS[D3DRS_SPECULARENABLE];
        ctx->aulRS[D3DRS_SPECULARENABLE] = ps.ulSpecular;
        vApplyRenderState(ctx, D3DRS_SPECULARENABLE);
        ctx->aulRS[D3DRS_SPECULARENABLE] = ulSaved;
        // The shader's bump pair: the stage of the du/dv map it reads, and the one whose coordinates move.
        ctx->iBumpStage = ps.lBumpSource;
    } else {
        vResetShader(&ctx->psCurrent);
        vCopyStages(ctx, ctx->aulProgram, FALSE);
        vApplyRenderState(ctx, D3DRS_SPECULARENABLE);
        vApplyRenderState(ctx, D3DRS_TEXTUREFACTOR);
        ctx->iBumpStage = -1;
        // With no shader the bump stage is found from the states just copied; the lowest stage
        // with a bump operation wins.
        for (ULONG s = 0; s < 8 && ctx->iBumpStage < 0; ++s) {
            const ULONG op = ctx->aaulStage[s][1 + D3DTSS_COLOROP];
            if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) ctx->iBumpStage = LONG(s);
        }
    }
    ctx->lBumpSource = ctx->psCurrent.lBumpSource;
    ctx->ulBumpDest = ctx->psCurrent.ulBumpDest;
    ctx->flDirty |= 0x2000408;
    ctx->ulHwFormat = 0;
    ctx->bTclDirty = TRUE;
    ctx->cStages = ulD3DCompileStages(ctx, 8, 3);
    vD3DBalanceBlendStages(ctx);
    for (ULONG s = 0; s < 8; ++s) vD3DUpdateStageUnit(ctx, s);
    return D3D_OK;
}

VOID vD3DDeletePixelShader(D3DCONTEXTDATA* ctx, DWORD h) {
    if (h && h < ctx->cPixelShaders) ctx->pPixelShaders[h].bCreated = 0;
}

VOID vD3DSetPixelShaderConst(D3DCONTEXTDATA* ctx, DWORD dwRegister, DWORD dwCount, const BYTE* pjValues) {
    // Values for registers past 7 are dropped: a start at register 6 with a count of 4 stores only
    // c6 and c7.
    for (DWORD i = 0; i < dwCount && dwRegister < 8 && dwRegister + i < 8; ++i) {
        float f[4];
        std::memcpy(f, pjValues + 16 * i, sizeof f);
        ctx->aulPsConst[dwRegister + i] = ulPackColor(f[0], f[1], f[2], f[3]);
    }
    ctx->cStages = ulD3DCompileStages(ctx, 8, 3);
}

VOID vD3DFreePixelShaders(D3DCONTEXTDATA* ctx) {
    if (ctx->pPixelShaders) bDdHslSharedMemFree(ctx->pPixelShaders);
    ctx->pPixelShaders = nullptr;
    // With the count at 0, hrD3DSetPixelShader ignores every nonzero handle instead of indexing
    // the null table.
    ctx->cPixelShaders = 0;
}
