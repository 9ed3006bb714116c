// Shared by the fax session, transmission, reception, TIFF and infopacket files: the handles, the
// line states of a fax call, the T.30 record indices and the helpers one file offers the others.
#pragma once

#include "kestra/src/kestra.h"

// An open TIFF file. The writer keeps its own values in the places the reader uses for strips.
struct VellTiff {
    FILE* file;
    int32_t big_endian;
    int32_t link;
    int32_t pages_written;
    int32_t strip_offsets;  // writing: image data start
    int32_t offsets_type;   // writing: image bytes written
    int32_t strip_counts;   // writing: pending entry count
    int32_t counts_type;    // writing: trim mode
    int32_t strips_left;
    int32_t format;
    VellTiffTag* pending;
    int32_t strip_left;
    int32_t strip_pos;
    int32_t width_code;
    int32_t res_code;
    // Reading: the count of the StripByteCounts entry, and the directories seen so far (a chain that
    // loops back is refused instead of being read for ever).
    int32_t counts_count;
    int32_t dirs_seen;
    uint32_t dirs[1024];
};

// An infopacket stream: up to three open levels, the record buffer and the one record given back.
struct VellInfopkt {
    void* level[3];
    int32_t depth;
    void* current;
    char* buffer;
    uint16_t buffer_size;
    uint16_t flags;
    char* given_back;
    VellInfopktUserFunc user_func;
    int32_t user_arg;
};
namespace kestra {

// Allocation tags of the fax files.
enum {
    TAG_INFOPKT = 5, TAG_INFOPKT_DATA = 6, TAG_INFOPKT_MEM = 7, TAG_TIFF = 8, TAG_TIFF_IFD = 9, TAG_PAGE_RES = 10,
};

// Line states of a fax call.
enum { LS_PHASE_B = 3, LS_PHASE_B_DONE = 4, LS_PAGE = 5, LS_DIRECTION_CHANGE = 7, LS_HOLDUP = 9 };

// Board commands of the fax paths that kestra.h does not name.
constexpr int NCMD_AUTO_XMIT = 80, NCMD_MAN_XMIT = 81, NCMD_ABORT = 82, NCMD_END_OF_PAGE = 83,
              NCMD_AUTO_RECEIVE = 84, NCMD_MAN_RECEIVE = 85, NCMD_HDR_FMT = 98, NCMD_DATE_TIME = 99;

// Indices into the line's DIS/DTC and DCS records, in the order the line dump names them.
enum DisIndex {
    DIS_TRANSMITTER_T4, DIS_RECEIVER_T4, DIS_RATE, DIS_RESOLUTION, DIS_TWOD, DIS_WIDTH, DIS_LENGTH, DIS_SCAN,
    DIS_HANDSHAKE_2400, DIS_UNCOMPRESSED, DIS_ECM, DIS_ELM, DIS_MMR, DIS_RES_200_400, DIS_RES_300_300,
    DIS_RES_400_400, DIS_RES_UNIT, DIS_MIN_SCAN_HIGHER, DIS_SELECTIVE_POLLING, DIS_SUBADDRESSING, DIS_PASSWORD,
    DIS_DATA_FILE, DIS_BFT, DIS_DTM, DIS_EDIFACT, DIS_BTM, DIS_CHARACTER_FILE, DIS_CHARACTER_MODE, DIS_MIXED_MODE,
    DIS_PROCESSABLE_26, DIS_STORE_FWD, DIS_REAL_TIME, DIS_V8, DIS_PREFERRED_OCTETS, DIS_MULT_SEL_POLLING,
    DIS_POLLED_SUBADDRESS, DIS_LOSSLESS, DIS_PLANE_INTERLEAVE, DIS_ADPCM, DIS_DIGITAL_NETWORK, DIS_FULL_DUPLEX,
    DIS_JPEG, DIS_JPEG_FULL_COLOR, DIS_JPEG_12BIT, DIS_JPEG_NO_SUBSAMPLING, DIS_JPEG_ILLUMINANT, DIS_JPEG_GAMUT,
    DIS_NA_LETTER, DIS_NA_LEGAL, DIS_JBIG, DIS_JBIG_L0, DIS_HKM, DIS_RSA, DIS_OVERRIDE, DIS_HFX40_CIPHER,
    DIS_HFX40_HASHING, DIS_MRC_MODE, DIS_MRC_STRIPS, DIS_COLOR_300_400, DIS_COLOR_100, DIS_PHASEC_BFT, DIS_ISP,
    DIS_IRA, DIS_RES_600_600, DIS_RES_1200_1200, DIS_RES_300_600, DIS_RES_400_800, DIS_RES_600_1200,
};
static_assert(DIS_RES_600_1200 + 1 == VELL_DIS_DTC_VALUES);

enum DcsIndex {
    DCS_RECEIVER_T4, DCS_RATE, DCS_RESOLUTION, DCS_TWOD, DCS_WIDTH, DCS_LENGTH, DCS_SCAN, DCS_HANDSHAKE_2400,
    DCS_UNCOMPRESSED, DCS_ECM, DCS_ELM, DCS_MMR, DCS_RES_UNIT, DCS_BFT, DCS_DTM, DCS_EDIFACT, DCS_BTM,
    DCS_CHARACTER_MODE, DCS_MIXED_MODE, DCS_PROCESSABLE_26, DCS_STORE_FWD, DCS_REAL_TIME, DCS_LOSSLESS,
    DCS_PLANE_INTERLEAVE, DCS_ADPCM, DCS_DIGITAL_NETWORK, DCS_FULL_DUPLEX, DCS_JPEG, DCS_JPEG_FULL_COLOR,
    DCS_JPEG_DEFAULT_TABLES, DCS_JPEG_12BIT, DCS_JPEG_NO_SUBSAMPLING, DCS_JPEG_ILLUMINANT, DCS_JPEG_GAMUT,
    DCS_NA_LETTER, DCS_NA_LEGAL, DCS_JBIG, DCS_JBIG_L0, DCS_HKM, DCS_RSA, DCS_OVERRIDE, DCS_HFX40_CIPHER,
    DCS_HFX40_HASHING, DCS_MRC_MODE, DCS_MRC_STRIPS, DCS_PHASEC_BFT, DCS_IRA,
};
static_assert(DCS_IRA + 1 == VELL_DCS_VALUES);

enum { IPF_UNGOT = 0x1, IPF_MEMORY = 0x2, IPF_CALLER_FILE = 0x4 };

// Record fields, little-endian.
inline uint16_t le16(const void* p) {
    auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t le32(const void* p) {
    auto* b = static_cast<const uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
inline uint8_t reverse_bits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A board command through the sync form while pages are being transferred, else the plain one.
int fax_command(VellLine* line, int cmd, int arg, int len, const uint8_t* data, bool sync);

// The format refused under G3 pass-through; the board capability a data format needs.
bool pass_through_refused(int format);
bool format_supported(const VellLine* line, int format);
// A resolution the board can send (APIERR code, or 0).
int resolution_refusal(const VellLine* line, int resolution, int bft_flags);
// A raw binary-file-transfer, pass-through or effective-page-type mode is in force.
inline bool special_mode(const VellLine* line) {
    return line->Cur_bft_mode || line->g3_pt_enabled || line->cur_eff_page_type;
}
// The 11-byte format parameters of a call start and of a following page.
void format_parameters(VellLine* line, uint8_t (&data)[11], int bft_file, int page_flag, int bft_flags);
// Sends the ASCII end-of-file character when an ASCII page was being sent; -1 when that failed.
int ascii_flush(VellLine* line);
// Ends the page being sent: flags 0 last page, 1 another page, 3 another page with a new resolution.
void end_of_page(VellLine* line, int flags, int wait);
// Blocking fetches until `done` holds; a fetch that changes nothing cannot stretch a dead line's
// wait, because every driver failure takes the line down.
template <typename Done>
void wait_until(VellLine* line, Done done) {
    while (!done())
        if (VellLineCheckState(line, 1) != 0 && line->Line_state == LS_IDLE) break;
}
// The end of an overlay download: waits for the line to go idle, takes the board's verdict and
// puts back the line state saved when it began. 0, or -1 with the result set.
int overlay_done(VellLine* line, VellResult* r);
// The line's hang-up result, or class 2 when the line stayed up.
void fail_from_line(VellLine* line, VellResult* r, int code_if_up);

// The value of a directory entry as a number: BYTE, SHORT and LONG only (else -1, traced).
long tiff_number(const VellTiffTag* e);
// Appends bytes at the word-aligned end of a TIFF being written: their offset, or 0.
long tiff_append(VellTiff* tiff, const void* data, int len);
// The TIFF page check of a send: 1 = a page, 0 = no page, -1 = the check failed (result set).
int tiff_page_check(VellLine* line, VellTiff* tiff, VellResult* r);
// The resolution and width codes of a TIFF file's first page (both 0 when it cannot be read).
struct PageCodes {
    int resolution = 0, width = 0;
};
PageCodes tiff_probe(const char* path);
// The first-page set-up of a send stream (resolution, width and the parameter records before the data).
int fax_doc_setup(VellLine* line, VellFaxArgs* a);
// Raw page header: recognised at the start of a buffer of at least 128 bytes.
constexpr int kRawHeader = 128;
bool raw_header_present(const uint8_t* data, int len);
void raw_header_codes(const uint8_t* header, int* resolution, int* width);
void raw_header_build(uint8_t (&header)[kRawHeader], int resolution, int width);

// The FIF of a DIS/DTC or DCS frame into the line's records.
void decode_dis(VellLine* line, const uint8_t* fif, int length);
void decode_dcs(VellLine* line, const uint8_t* fif, int length);

// The page report decoder, called by the event engine on PAGE_COMPLETE and CONT_PAGE_COMPL.
void fax_page_complete(VellLine* line);
// The confirmation exchanged after a page goes into the page's result record.
void note_confirmation(VellLine* line, uint8_t fcf);

}  // namespace kestra
