// The board API of the fax and voice boards: records, argument blocks and entry points that
// applications and the telephony provider use. Every operation returns its outcome in the
// VellResult at the head of the caller's zero-filled argument block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The extern "C" keeps C++ name mangling off the exported symbols, so overloads cannot be exported
// through it. Before a variable without braces it also makes the line a declaration, not a
// definition.
#define VELL_API extern "C" __attribute__((visibility("default")))
// Defines exported data inside an extern "C" block.
#define VELL_DATA __attribute__((visibility("default")))

// Result classes.
enum {
    // Zero is success, so a freshly zero-filled argument block already reads as OK until an
    // operation writes its outcome there.
    WH_STATUS_OK = 0,
    WH_STATUS_ERROR = 2,
    WH_STATUS_ERROR_DIAL = 3,
    WH_STATUS_ERROR_HANGUP = 4,
    WH_STATUS_USER_TERMINATED = 5,
    WH_STATUS_TIMEOUT = 6,
    WH_STATUS_ALERT = 7,
    WH_STATUS_VV = 8,
};

// Codes of class WH_STATUS_ERROR.
enum {
    // Zero is an error code here as well, so success has to be tested on status_class: {2, 0} is
    // an unclassified error, {0, 0} is no error.
    APIERR_UNCLASSIFIED = 0,
    APIERR_FILEIO = 1,
    APIERR_FILEFORMAT = 2,
    APIERR_BOARDCAPABILITY = 3,
    APIERR_NOTCONNECTED = 4,
    APIERR_BADPARAMETER = 5,
    APIERR_MEMORY = 6,
    APIERR_BADSTATE = 7,
    APIERR_TOOSOON = 8,
    APIERR_BUSY = 9,
    APIERR_DRV_OPEN_ERR = 10,
    APIERR_DRV_IOCTL_ERR = 11,
    APIERR_VERSION = 12,
    APIERR_INVALID_PORT = 13,
    APIERR_RINGING = 14,
    APIERR_INFOPKT_NESTING = 15,
    APIERR_MAX_TAGS = 16,
    APIERR_LOCK_FAILED = 17,
};

// Hangup codes set by the library itself (class WH_STATUS_ERROR_HANGUP), and the alert's mark.
enum {
    // These numbers overlap the codes of class WH_STATUS_ERROR. Code 3 is HNG_NO_LOOP_CURRENT in
    // class 4 but APIERR_BOARDCAPABILITY in class 2, so a code means nothing without its class.
    HNG_NORMAL_XMIT = 0,
    HNG_NO_LOOP_CURRENT = 3,
    HNG_ERROR_INTERRUPT = 500,
    HNG_INTERRUPT_OVERRUN = 501,
    HNG_UNEXPECTED_IRSDONE = 502,
    HNG_IOCTL_ERROR = 503,
    HNG_OVERLAY_DLOAD_ERR = 504,
    HNG_MAX_TIMEOUT = 505,
    HNG_ALERTED = 900,
};

// Call outcomes run from 257 to 353, clear of the small API codes and of the library's own hangup
// codes from 500 up, so a logged number from this range cannot be mistaken for one of those.
enum {
    DIAL_OK = 257,
    DIAL_LOCAL_IN_USE = 260,
    FCP_BUSY1 = 301,
    FCP_ANSWER = 317,
    FCP_RNGNOANS = 325,
    FCP_ANSWER_TONE_DETECT = 339,
    FCP_UNKNOWN = 340,
    WAIT_FOR_CALL_OK = 352,
    WAIT_FOR_CALL_TIMEOUT = 353,
};

// Trace categories.
enum {
    // One bit for each category, so that a mask can combine them: commands and errors together are
    // 0x01 | 0x08 = 0x09. A new category needs the next free bit, 0x20.
    VELL_DBG_CMD = 0x01,
    VELL_DBG_INTR = 0x02,
    VELL_DBG_INFO = 0x04,
    VELL_DBG_ERROR = 0x08,
    VELL_DBG_DATA = 0x10,
};

#pragma pack(push, 1)

// Byte packing starts above this struct and covers everything down to the pop. It gives VellResult
// an alignment of 1, so a pointer to one is valid wherever it is embedded. Ordinary int32_t
// members of packed structs may lie at odd addresses: read and write them through the struct, not
// through an int pointer.
struct VellResult {
    int32_t status_class;
    int32_t code;
};
static_assert(sizeof(VellResult) == 8);

// What the remote station told about itself.
struct VellRemoteInfo {
    // T.30 station identifiers have 20 characters, so 21 bytes leave room for exactly one
    // terminating zero.
    char remote_id[21];
    uint8_t nsf_nss_frame[256];
    char subaddress[21];
    char password[21];
    char selective_polling[21];
};
// 21 + 256 + 3 * 21 = 340, with no padding. VellFaxArgs embeds this struct, so any growth here
// moves every member from station on.
static_assert(sizeof(VellRemoteInfo) == 340);

// The configuration in force on a line (see the configuration keys).
struct VellConfig {
    int32_t max_timeout;
    int32_t eff_pt_caps;
    int32_t country_code;
    int32_t max_pagelist;
    int32_t v_timeout;
    int32_t dma;
    int32_t ced_timeout;
    int32_t cabs;
    char id_string[21];
    // Eight words and 21 characters come first, so this pointer array starts at offset 53 and is
    // unaligned. Its 32 entries also make the struct's size depend on the pointer width.
    char* font_file[32];
    uint8_t error_mult;
    uint8_t error_thresh;
    uint8_t error_enable;
    uint8_t v_silence_thresh;
    uint8_t v_silence_wait;
    uint8_t did_start;  // 1 wink, 2 immediate
    uint8_t nrings;
    uint8_t did_digits;
    uint8_t dial_type;  // 0 tone, 1 pulse
    uint8_t switch_hook;
    uint8_t v_loop_break;
    char wh_cparm[64];
    char firm16[64];
    char firm164[64];
    char firm164_2m[64];
    uint8_t ecm_enable;
    uint8_t max_width;
    uint8_t width_res_behavior;
    char digital[64];
    char isdn[64];
    uint8_t did_variable;
    uint8_t line_compression;
    uint8_t bft_rcv_cap;
    uint8_t afe_valid;
    uint8_t afe[3];
    uint8_t nofast;
    uint8_t subpwdsep;
    uint8_t dtmf_playoff;
    uint8_t dtmf_twist;
    // Signed, unlike the bytes around it: copying it through a uint8_t turns -1 into 255.
    int8_t dtmf_thresh;
    uint8_t whnsf;
    uint8_t min_length;
    uint8_t missing_wait;
    uint8_t agc;
    int8_t v_play_gain;
    uint8_t busy_dt_ct;
    uint8_t v_record_gain;
    uint8_t restrict_res;
};

// The phone parameters of one country, as the country parameter file holds them.
struct VellCountry {
    // The members follow the order of the file's bytes, so a new one cannot be slipped in between.
    // The size check below catches an added or lost byte but not two swapped members of the same
    // size.
    uint8_t Country_lead;
    uint8_t Tone_length, Tone_inter_time, Pulse_inter_time, Pulse_make, Pulse_break, Ring_len, Dtone_len;
    // The dial tone timeout is split over two bytes and is put together as high * 256 + low: low
    // 0x2C with high 0x01 gives 300.
    uint8_t Dtone_timeout_lowbyte, Dtone_timeout_highbyte, Loopcur_len, Loopcur_timeout, Loopcur_debounce;
    uint8_t Ring_lower, Ring_upper, Ring_blank;
    // Levels can be negative, so these four are signed. They must be widened from int8_t, not from
    // a raw byte of the file.
    int8_t Data_level, DTMF_low_level, DTMF_high_level, Rec_level;
    uint8_t Enable_loop_cur, Enable_beep, Pulse_line, Dial_tone_min, Drop_out_time, Wait_for_CED_low;
    uint8_t Wait_for_CED_high, Internat_delay, Fixed_id, Cabs, Min_on_hook, Sil_thresh_high, Sil_thresh_low;
    uint8_t Pulse_up_thresh, Pulse_low_thresh, Ring_on_high, Ring_on_low, Ring_off_high, Ring_off_low;
    uint8_t Reorder_busy, Reorder_var, Busy_high_thresh, Busy_low_thresh, Busy_sum, Busy_ratio, Filt_lev;
    uint8_t Agc_min_high, Agc_min_low, Blind_dial;
    uint8_t Int_dial[12], Cp[12], Sit_1st[12], Sit_2nd[12], Sit_3rd[12];
    uint8_t Int_dial_509[8], Cp_509[8], Sit_1st_509[8], Sit_2nd_509[8], Sit_3rd_509[8];
    uint8_t Max_bitrate, Scan_time, gen_ring_on, gen_ring_off, gen_busy_on, gen_busy_off, gen_reorder_on;
    uint8_t gen_reorder_off, fixed_ced, loop_seizure, loop_max_break, pulse_min_break, pulse_max_make;
    uint8_t pulse_min_make, max_interdigit, pre_wink, wink_time;
    int8_t dtmf_thresh_other;
    uint8_t dtmf_len_min, dtmf_interdigit_min, t30_behavior, post_wink, jp_did_oh_time, busy_ratio_lh;
    uint8_t max_sil_timeout, dl_configuration, dl_wrong_limit, dl_unsucc_limit, dl_sum_limit, dl_max_limit;
    // Occupies offset 179, which puts the 16-bit values that follow at the even offset 180.
    // Dropping it would shift them all and shrink the struct to 201 bytes.
    uint8_t reserved;
    uint16_t dl_wr_lmt_time, dl_uns_lmt_time, dl_min_wrong_first, dl_min_wrong, dl_min_unsucc_first, dl_min_unsucc;
    uint8_t v_rec_busy_pow, v_rec_busy_dur, v_rec_busy_diff, v_play_busy_pow, v_play_busy_dur, v_play_busy_int;
    uint8_t v_play_busy_num, v_play_busy_rep, v_rp_jpn_dial, v_rp_cng_pow;
};
static_assert(sizeof(VellCountry) == 202);

// Declared ahead of their use because the callback types below and the argument blocks refer to
// them by pointer.
struct VellLine;
struct VellTiff;
struct VellInfopkt;
// Called on the waiting thread after every event has been folded into the line, and once per alert.
typedef void (*VellIntrFunc)(VellLine* line, int32_t timestamp, uint8_t code, uint8_t data, char* fifo);
// The context argument is an int32_t, so a caller can pass a pointer through it only where
// pointers have 32 bits.
typedef int (*VellHoldupFunc)(VellLine* line, int32_t arg, int data);
typedef int (*VellPriReqFunc)(VellLine* line, int32_t arg);
typedef void (*VellPageCompleteFunc)(VellLine* line, int kind, int32_t arg);

// These constants size arrays inside the packed VellLine. Changing one moves every later member,
// so the library and its callers must be rebuilt together.
enum { VELL_DIS_DTC_VALUES = 68, VELL_DCS_VALUES = 47, VELL_TONE_RING = 50, VELL_CP_QUEUE_BYTES = 128 };

// Everything the library knows about one attached channel.
struct VellLine {
    // Applications that read members directly depend on this exact order and packing, and no size
    // check guards it. A member inserted in the middle shifts all the later ones without a compile
    // error.
    int32_t unit;
    int32_t fd;
    int32_t type;
    uint8_t Cpu_type;
    uint8_t Firm_dloaded;
    uint8_t Firm_type;
    uint8_t Capabilities[9];
    VellIntrFunc Intr_func;
    int32_t Line_state;
    char DID_digits[128];
    uint8_t Call_type;
    VellRemoteInfo Info_res_buf;
    uint8_t Nsf_nss_data_size;
    uint8_t Resolution_file;
    uint8_t Width_file;
    uint8_t Resolution_file_rcv_force;
    uint8_t Confirm;
    uint8_t Confirm_value;
    int32_t Disconnect;
    int32_t Final_call_progress;
    uint8_t Page_complete;
    char Tone_buffer[VELL_TONE_RING];
    // The ring has 50 entries, so an index must be wrapped at VELL_TONE_RING explicitly. Natural
    // uint8_t overflow comes at 256, long after the index has left the array.
    uint8_t Tone_buffer_in;
    uint8_t Tone_buffer_out;
    uint8_t Tone_buffer_unget;
    uint8_t Send_alert;
    int32_t Alert_state;
    uint8_t Last_command;
    uint8_t Last_data;
    uint8_t Last_fifo[128];
    int32_t Interrupt_overrun;
    uint8_t Last_error;
    uint8_t Dma_timeout_ct;
    int32_t Last_timestamp;
    uint8_t Firm_major;
    uint8_t Firm_middle;
    uint8_t Firm_minor;
    char Firm_date[20];
    uint8_t Firm_bitrate;
    char Firm_id[21];
    uint16_t Firm_checksum;
    uint8_t Firm_checksum_ok;
    uint8_t Need_eop;
    uint8_t Silence_timeout;
    uint8_t Sound_done;
    uint8_t Play_rec_stopped;
    int32_t Play_rec_state;
    int32_t Play_rec_rate;
    uint8_t Play_rec_fmt;
    uint8_t Play_rec_bps;
    uint8_t Play_rec_afe;
    uint8_t Play_rec_dfmt;
    uint8_t Dis_dtc_sent;
    uint8_t Dis_dtc[VELL_DIS_DTC_VALUES];
    uint8_t Dcs_sent;
    uint8_t Dcs[VELL_DCS_VALUES];
    uint8_t Fsk_buffer[1024];
    uint8_t Cp_queue[VELL_CP_QUEUE_BYTES];
    int32_t Fsk_length;
    // The queue's indexes are full words over a buffer of 128 bytes, so they too must be brought
    // back into 0..127 before they are used.
    int32_t Cp_queue_in;
    int32_t Cp_queue_out;
    VellConfig config;
    VellCountry country;
    int32_t Cont_page_cnt;
    void* Fax_result;
    uint8_t Last_fmt;
    int8_t Ascii_eof_char;
    int32_t Tonedetect_state;
    uint8_t Line_param_vals[10];
    uint8_t Cur_mode;
    uint8_t Cur_rcv_fmt;
    int32_t Font_downloaded;
    uint16_t Xfer_size;
    uint8_t Mode_switched;
    uint32_t Reset_status;
    // Holdup mode, function and argument mirror the three members of the same names in
    // VellFaxArgs. They belong together: replacing the function alone would hand it an argument
    // meant for another.
    uint8_t Holdup_mode;
    VellHoldupFunc Holdup_func;
    int32_t Holdup_arg;
    uint8_t Cur_bft_file;
    uint8_t Cur_bft_mode;
    uint16_t last_pg_total;
    uint16_t last_pg_bad;
    int32_t Page_ct;
    VellPriReqFunc Pri_req_func;
    int32_t Pri_req_arg;
    uint8_t Cur_pri_val;
    // The C library's errno is overwritten by later calls, so the value of a failed ioctl needs a
    // place of its own on the line.
    int32_t Ioctl_errno;
    int32_t Speech_end_time;
    uint8_t Alert_ctl;
    VellPageCompleteFunc Page_complete_func;
    int32_t Page_complete_arg;
    uint8_t Save_line_compr;
    uint8_t g3_pt_enabled;
    int32_t cur_eff_page_type;
    int8_t overlay_page;
    int32_t Isdn_aoc_kind;
    int32_t Isdn_aoc_value_kind;
    int32_t Isdn_aoc_value;
};

// The result of one page (kind 42) or partial page (kind 43), as the board reported it.
struct PAGE_RES {
    int32_t kind;
    int32_t partial_pages;
    int32_t ascii_bytes;
    int32_t bad_lines;
    int32_t total_lines;
    int32_t alt_total;
    int32_t rate;
    int32_t status;
    uint8_t report[10];
    int32_t line_param01;
    int32_t line_param23;
    int32_t line_param45;
    uint8_t line_params[10];
    uint8_t confirm;
    int32_t cur_mode;
    int32_t dcs_resolution;
    int32_t dcs_width;
    int32_t bft_mode;
    int32_t eff_page_type;
    // Links the results of one report in a chain that starts at VellPageReport's first and ends at
    // its last. Packing leaves this pointer at offset 85, unaligned.
    PAGE_RES* next;
};
// Eight words, ten bytes, three words and ten bytes put confirm at 32 + 10 + 12 + 10 = 64. One
// byte and five words later next is at 85, and a 4-byte pointer completes 89, so the check holds
// only in a 32-bit build.
static_assert(sizeof(PAGE_RES) == 89 && offsetof(PAGE_RES, confirm) == 64 && offsetof(PAGE_RES, next) == 85);

// The fax argument block; its offsets are part of the interface.
struct VellPageReport {
    int32_t pages;
    int32_t bad_pages;
    char remote_id[21];
    // The 21 characters before it put this word at offset 29.
    int32_t timing;
    // Both ends are null in a zero-filled block, which is the empty list. Code that appends a
    // result has to set first as well when the list was empty, and otherwise only the old tail's
    // next and last.
    PAGE_RES* first;
    PAGE_RES* last;
};
static_assert(sizeof(VellPageReport) == 41);

struct VellTiffTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // In a TIFF directory entry this holds the value itself when type and count need at most four
    // bytes, and otherwise the file offset of the data. Type and count therefore have to be looked
    // at before it is used.
    uint32_t value;
};
static_assert(sizeof(VellTiffTag) == 12);

struct VellFaxArgs {
    VellResult result;
    VellInfopkt* send_stream;
    VellInfopkt* rcv_stream;
    char* local_id;
    VellPageReport report;
    VellRemoteInfo remote;
    int32_t station;
    int32_t data_fmt;
    // Image data may contain zero bytes, so its extent comes from data_len and never from a
    // terminator.
    char* data;
    int32_t data_len;
    int32_t resolution;
    int32_t rcv_dcs_resolution;
    int32_t width;
    int32_t bft_file;
    char* file;
    int32_t more_pages;
    int32_t send;
    int32_t receive;
    int32_t font;
    int32_t mode_switch;
    int32_t holdup_mode;
    VellHoldupFunc holdup_func;
    int32_t holdup_arg;
    int32_t turnaround;
    int32_t nsf_kind;
    int32_t subpwdsep_kind;
    int32_t overlay;
    int32_t overlay_mode;
    int32_t space_lines;
    int32_t space_mode;
    int32_t hdr_font;
    int32_t hdr_mode;
    char* hdr_format;
    VellTiff* send_tiff;
    VellTiff* rcv_tiff;
    int32_t first_page;
    FILE* dcx_file;
    // The array carries no end mark; rcv_tag_count gives the number of entries.
    VellTiffTag* rcv_tags;
    int32_t rcv_tag_count;
    int32_t xmit_manual;
    int32_t rcv_manual;
    int32_t confirm_wait;
    int32_t use_open_file;
    int32_t file_len;
    int32_t force_resolution;
    int32_t raw_header;
    int32_t page_flag;
    int32_t width_only;
    int32_t g3_pass_through;
    int32_t bft_flags;
};
// Any member added, removed or resized fails here at compile time, before a caller built with the
// old layout can pass a block that the library would read at wrong offsets.
static_assert(sizeof(VellFaxArgs) == 577);
// Result and three pointers take 20 bytes, the report 41 more, so remote begins at 61. Its 340
// bytes then put station at 401, and every word after that is unaligned.
static_assert(offsetof(VellFaxArgs, remote) == 61 && offsetof(VellFaxArgs, station) == 401);
static_assert(offsetof(VellFaxArgs, file) == 433 && offsetof(VellFaxArgs, font) == 449);
static_assert(offsetof(VellFaxArgs, send_tiff) == 509 && offsetof(VellFaxArgs, rcv_tag_count) == 529);

#pragma pack(pop)

typedef int (*VellTiffTagFunc)(VellTiff* tiff, VellTiffTag* entry, int tag_arg);

// TIFF argument block; its offsets are part of the interface.
struct VellTiffArgs {
    // Packing has ended, so from here on natural alignment applies. In this block all the members
    // are words or pointers, which leaves no padding while pointers have 4 bytes.
    VellResult result;
    char* path;
    char* mode;
    VellTiff* tiff;
    char* buf;
    int32_t len;
    VellTiffTag* ifd_out;
    VellTiffTag* xres_tag;
    VellTiffTag* yres_tag;
    int32_t vres;
    // TIFF stores resolutions as rationals of eight bytes, too long for an entry's value field, so
    // each lies elsewhere in the file and is reached through an offset.
    int32_t xres_offset;
    int32_t yres_offset;
    VellTiffTagFunc tag_func;
    int32_t tag_arg;
    int32_t res_unit;
};
static_assert(sizeof(VellTiffArgs) == 64 && offsetof(VellTiffArgs, tag_func) == 52);

struct VellInfopktMem;
typedef void (*VellInfopktUserFunc)(char* record, VellInfopkt* stream, int user_arg);
// Asked for the next buffer of a memory stream, or for the one that holds offset `to` on a seek.
typedef void (*VellInfopktMemFunc)(VellInfopkt* stream, int from, int to, VellInfopktMem* d, int* size, int arg);

// Infopacket argument block; its offsets are part of the interface.
struct VellInfopktArgs {
    VellResult result;
    VellInfopkt* stream;
    char* path;
    char* mode;
    char* mem;
    int32_t mem_size;
    char* packet;
    int32_t get_mode;
    VellInfopktUserFunc user_func;
    int32_t user_arg;
    int32_t use_file;
    FILE* file_ptr;
    int32_t offset;
    int32_t whence;
    void* prompt;
    // A length of 0 in a zero-filled block cannot be told from one never set, which is why a
    // separate flag says that mem_len counts.
    int32_t mem_len_given;
    int32_t mem_len;
    VellInfopktMemFunc mem_func;
};
static_assert(sizeof(VellInfopktArgs) == 76 && offsetof(VellInfopktArgs, mem_func) == 72);

// A memory stream's window on its data; the memory callback may hand it a new buffer.
struct VellInfopktMem {
    // The stream position is base + offset. With base 4096, offset 100 and limit 4300 the position
    // is 4196 and 104 bytes remain. limit is never compared with offset alone, because the two
    // count from different origins, and a new buffer needs base and offset changed together.
    char* buffer;
    int32_t size;
    int32_t limit;   // end of valid data, in stream offsets
    int32_t offset;  // within the buffer
    int32_t base;    // stream offset of the buffer's first byte
    char* cursor;
    VellInfopktMemFunc func;
    int32_t arg;
};

// Infopacket record types.
enum {
    // Values count up from each explicit number: IP_PAGE_DATA_HDR is 32491 and IP_INDIR 32505. The
    // restarts at 32516 and 32523 leave gaps, and inserting a name in the middle of a run would
    // renumber the record types after it.
    IP_PAGE_DATA = 32490, IP_PAGE_DATA_HDR, IP_ASCII_DATA, IP_SPEECH_DATA, IP_STRIP_PARAMETERS,
    IP_ASCII_PARAMETERS, IP_PAGE_PARAMETERS, IP_SPEECH_FORMAT, IP_T30_PARAMETERS, IP_RESERVED,
    IP_DOCUMENT_PARAMETERS, IP_DATA_FILE, IP_DATA_FILE_HDR, IP_ASCII_FILE, IP_SPEECH_FILE, IP_INDIR,
    IP_TIFF_FILE = 32516, IP_SPEECH_END, IP_SPEECH_PARAMETERS, IP_SPEECH_SAMPLES, IP_SPEECH_SAMPLES_FILE,
    IP_PROMPT_TABLE, IP_HEADER = 32523, IP_PAGE_PARAMETERS_EXT, IP_BFT, IP_DCX_FILE, IP_OVERLAY, IP_SPACE,
    IP_BFT_FLAGS,
};

struct VellT30Args {
    VellResult result;
    int32_t rate;
    int32_t scan;
    int32_t modem;
    int32_t compression;
};
static_assert(sizeof(VellT30Args) == 24);

struct VellPageArgs {
    VellResult result;
    int32_t p[7];
};
static_assert(sizeof(VellPageArgs) == 36);

struct VellStripArgs {
    VellResult result;
    int32_t format;
    int32_t resolution;
    int32_t width;
    // The number in each of these names is the member's byte offset in the block, as is that of
    // s36 below. A member inserted before them would make the names untrue as well as break the
    // size check.
    int32_t s20, s24, s28;
    int32_t eof;
    int32_t s36;
};
static_assert(sizeof(VellStripArgs) == 40);

// Argument block of the line calls.
struct VellLineArgs {
    VellResult result;
    int32_t unit;
    char* file;
    char* config_line;
    uint32_t reset_status;
    int32_t line_type;
    int32_t port;
    // Bus n is at index n - 1 and unit n at index n + 5, so bus 6 is digital[5] and unit 3 is
    // digital[8].
    int32_t digital[10];  // bus values 1..6, then unit values 1..4
    int32_t no_fonts;
    // Separates a reset mode of 0 chosen by the caller from a reset_mode that was left
    // zero-filled.
    int32_t reset_mode_given;
    int32_t reset_mode;
    int32_t use_defaults;
    int32_t port_extra;
    // The order is not numeric: t1 is at index 3 and t3 at index 0. The index for t(n) is (n + 2)
    // % 5.
    char* isdn_text[5];  // t3, t4, t5, t1, t2
    int32_t isdn_bearer;
    int32_t isdn_bchan_pref;
    // A single byte among words. Three bytes of padding follow it, as this block is not packed.
    uint8_t alert_value;
    int32_t retain;
    VellLine* saved_line;
};

// Argument block of the call calls.
struct VellCallArgs {
    VellResult result;
    int32_t call_type;
    // These number and subaddress buffers are fixed, leaving 127 characters and a terminating zero
    // each. Longer input must be cut or refused before it is copied in, unlike dial_string, which
    // is only pointed to.
    char called_number[128];
    char called_subaddress[128];
    char calling_number[128];
    char calling_subaddress[128];
    char redirecting_number[128];
    int32_t redirect_reason;
    char* dial_string;
    int32_t cp_mode;
    int32_t timeout;
    int32_t cp_param;
    int (*abort_func)(VellLine* line, int arg);
    // Supplies the second parameter of abort_func, so the two are to be set together.
    int32_t abort_arg;
    uint8_t cp_class;
    uint8_t cp_code;
    char* db_file;
    void* call_result;
    int32_t wait;
    int32_t reason;
    int (*list_func)(const char* record, int arg);
    char* number;
};

// Tone argument block; its offsets are part of the interface.
struct VellToneArgs {
    VellResult result;
    int32_t tone;
    int32_t timeout;
    int32_t tone_kind;
    int32_t beep_tone;
    int32_t beep_level;
    int32_t cp_gen;
    int32_t cp_gen_adv1;
    int32_t cp_gen_adv2;
    int32_t detect_mode;
    int32_t stop_on_cp;
};
// The result's 8 bytes and ten words make 48. detect_mode is the ninth word, hence 8 + 8 * 4 = 40.
static_assert(sizeof(VellToneArgs) == 48 && offsetof(VellToneArgs, detect_mode) == 40);

// One segment of an advanced call-progress tone: a value and pairs ended by a first value of 0.
struct VellCPGenSegment {
    int32_t value;
    // Only the first value of a pair can end the list. {200, 0, 100, 50, 0} therefore holds two
    // pairs, and since no count is given, leaving out the final 0 would let a reader run off the
    // array.
    int32_t* pairs;
};

struct VellDownloadArgs {
    VellResult result;
    char* data;
    int32_t length;
    char* file;
    int32_t kind;  // argument of the board's DOWNLOAD command, 2 = firmware
    uint8_t reply[128];
};

struct VellHistoryArgs {
    VellResult result;
    FILE* file;
    int32_t unit;
    int32_t last;
    // This switch and the next two have namesakes among the _p_vell_ globals below; here they
    // belong to one request instead of the whole process.
    int32_t print_chan;
    int32_t consec_seq;
    int32_t dont_reduce_fifo;
    int32_t continuous;
};

// Speech argument block; its offsets are part of the interface.
struct VellSpeechArgs {
    VellResult result;
    VellInfopkt* stream;
    // Zero is a valid coding, so a zero-filled block selects coding 0 and does not mean
    // "unspecified".
    int32_t coding;  // 0..6, or 255 for the board's uncoded sample path
    // The ranges are disjoint, so 6 is an index and 8000 a rate. The end mark 0xFFFF is 65535 and
    // passes the >= 1000 test too, so it has to be checked before a value is taken as a rate.
    int32_t rate;    // an index 0..7 or a rate >= 1000; 0xFFFF ends the play or recording
    int32_t bps;
    int32_t afe;
    int32_t dfmt;
    int32_t max_time;
    int32_t silence_time;
    int32_t silence_detect;
    int (*stop_func)(VellLine* line, int stop_arg);
    int32_t stop_arg;
    char* data;
    int32_t data_len;
    int32_t modify;
    char* file;
    void* prompt;
    int32_t prompt_index;
    int32_t term_digit;
    // Says whether term_digit applies at all, since its zero-filled value could otherwise pass for
    // a chosen digit.
    int32_t use_term_digit;
    int32_t chained;
};
static_assert(sizeof(VellSpeechArgs) == 88 && offsetof(VellSpeechArgs, stop_func) == 44);
static_assert(offsetof(VellSpeechArgs, prompt) == 68 && offsetof(VellSpeechArgs, chained) == 84);

enum { VELL_SPEECH_END = 0xFFFF };

// T.434 argument block; its offsets are part of the interface.
typedef int (*VellT434ParseFunc)(int tag, int kind, int len, const void* value, int user_arg);
// The callback returns the value's address and reports its length through len, because the bytes
// may include zeros.
typedef void* (*VellT434EmitFunc)(int tag, int kind, void* file, int* len, int user_arg);
struct VellT434Args {
    VellResult result;
    FILE* file;
    VellT434ParseFunc parse_func;
    VellT434EmitFunc emit_func;
    int32_t user_arg;
    int32_t tag;
    int32_t version;
    int32_t raw_content;
    int32_t content_raw_kind;
    int32_t short_year;
};
static_assert(sizeof(VellT434Args) == 44 && offsetof(VellT434Args, short_year) == 40);

// A date and time of a T.434 attribute.
struct VellT434Time {
    // Subtract the zone to get UTC: 14:30 with zone 60 is 13:30. Test for 32000 first, since as an
    // offset it would move the time by more than 22 days.
    int32_t zone;  // minutes east; 0 for "Z", 32000 when the value has no zone
    int32_t reserved;
    // Month and year count as in the C library's struct tm, so March 1998 is month 2, year 98. The
    // members do not follow that struct's full layout, so copy them one by one.
    int32_t minute, hour, day, month, year;  // month 0..11, year - 1900
};

// One record of the dial database.
struct VellDialDBRecord {
    char key[80];
    int32_t next_allowed;
    int32_t window_start;
    uint16_t wrong;
    uint16_t unsuccessful;
    uint16_t total;
    uint16_t flags;
};
// 80 + 2 * 4 + 4 * 2 = 96 without padding. In an array of records, number 2 starts at byte 192.
static_assert(sizeof(VellDialDBRecord) == 96);

// The two callbacks form a pair: memory from one allocator has to go back to its own release
// function, with unit and tag passed to both.
typedef void* (*VellAllocFunc)(int size, int unit, int tag);
typedef void (*VellFreeFunc)(void* p, int unit, int tag);
typedef int (*VellDebugFunc)(const char* line);

// Host I/O and services.
VELL_API int wfax_open(const char* path, int flags);
VELL_API int wfax_close(int handle);
VELL_API int wfax_read(int handle, void* buf, int len);
VELL_API int wfax_write(int handle, const void* buf, int len);
VELL_API int wfax_ioctl(int handle, int command, void* arg);
VELL_API int _wh_ioctl(VellLine* line, int command, void* arg);
VELL_API void _wh_p_e(VellLine* line, const char* name);
VELL_API void _wh_set_direction(VellLine* line, int value);
VELL_API void _wh_set_sync_ints(VellLine* line, int value);
// Both functions are replaced in one call. Switching while blocks from the earlier allocator are
// still in use would send them to the wrong release function.
VELL_API VellFreeFunc VellMemAllocFuncsSet(VellAllocFunc alloc, VellFreeFunc release);
VELL_API void* _wh_alloc_func(int size, int unit, int tag);
VELL_API void _wh_free_func(void* p, int unit, int tag);
// The returned handle has to be kept for _wfax_leave_crit_sec, and each path out of the section,
// error returns included, needs that call.
VELL_API void* _wfax_enter_crit_sec(void);
VELL_API void _wfax_leave_crit_sec(void* handle);
VELL_API FILE* wfax_fopen(const char* path, const char* mode, int binary);
VELL_API int wfax_fclose(FILE* fp);
VELL_API int32_t _wh_millitime(void);
// Counted in milliseconds, an int32_t runs out after about 24.8 days. Elapsed time is best taken
// as the unsigned difference of two readings, not by comparing them.
VELL_API int32_t _wh_times(void);
VELL_API void _wfax_short_sleep(void);
VELL_API void _wfax_prio_change(void);
VELL_API FILE* _vdll_fopen(const char* path, const char* mode);
VELL_API int _vdll_fclose(FILE* fp);
VELL_API int _vdll_fseek(FILE* fp, long offset, int whence);
VELL_API long _vdll_ftell(FILE* fp);
VELL_API size_t _vdll_fread(void* buf, size_t size, size_t count, FILE* fp);
VELL_API size_t _vdll_fwrite(const void* buf, size_t size, size_t count, FILE* fp);
VELL_API void* _vdll_malloc(size_t size);
VELL_API void _vdll_free(void* p);
VELL_API int _vell_getopt(int argc, char** argv, const char* optstring);
// Declares the variable without defining it, as the one-line extern "C" form does. The definition
// has to sit inside a braced extern "C" block, which is the use of VELL_DATA.
VELL_API int32_t _p_vell_priority;
// This index, like the other option-parsing variables here, is one for the whole process, so two
// threads cannot parse argument lists at the same time.
VELL_API int32_t _p_vell_optind;
VELL_API int32_t _p_vell_opterr;
VELL_API char* _p_vell_optarg;
VELL_API int32_t _p_vell_debug_mode;
VELL_API int32_t _p_vell_print_chan;
VELL_API int32_t _p_vell_consec_seq;
VELL_API int32_t _p_vell_dont_reduce_fifo;
VELL_API int32_t _p_vell_continuous_output;

// Lines.
VELL_API VellLine* VellLineAttach(VellLineArgs* a);
VELL_API char* VellLinesAvail(VellLineArgs* a);
VELL_API int VellLineInfo(VellLineArgs* a);
VELL_API void VellLineDetach(VellLine* line, VellLineArgs* a);
VELL_API int VellLineReset(VellLine* line, VellLineArgs* a);
VELL_API int VellLineConfig(VellLine* line, VellLineArgs* a);

// Events and board commands.
VELL_API int VellLineCheckState(VellLine* line, int block);
VELL_API int VellLineCheckStateTimeout(VellLine* line, int ms);
VELL_API void _wh_set_res_hangup(VellLine* line, VellResult* r);
VELL_API void VellLineAlert(VellLineArgs* a);
VELL_API void VellLineInterruptLimit(VellLine* line, VellLineArgs* a);
VELL_API int VellLineSendCmd(VellLine* line, int cmd, int arg, int len, char* data);
VELL_API int VellLineSendCmdSync(VellLine* line, int cmd, int arg, int len, char* data);

// Identification, firmware and fonts.
VELL_API int VellDownload(VellLine* line, VellDownloadArgs* a);
VELL_API int VellDownloadData(VellLine* line, VellDownloadArgs* a);
VELL_API int VellFaxDownloadFont(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxDownloadFontData(VellLine* line, VellFaxArgs* a);

// Fax sessions.
VELL_API int VellFaxBeginRaw(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxBeginSendRaw(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxBeginReceive(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxBeginTiff(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxBegin(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxBeginSend(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxT30Params(VellLine* line, VellT30Args* a);
VELL_API int VellFaxT30Holdup(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSetLocalId(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSetNSF(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSetSubPwdSep(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxHeader(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxOverlay(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxPageParams(VellLine* line, VellPageArgs* a);
VELL_API int VellFaxStripParams(VellLine* line, VellStripArgs* a);
VELL_API int VellFaxSpace(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSetModeSwitch(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxCheckModeSwitch(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxTurnaround(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxWaitForTraining(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxGetRemoteInfo(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxEndOfDocument(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxEndReception(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxAbort(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSend(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxReceive(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxPoll(VellLine* line, VellFaxArgs* a);

// Fax transmission.
VELL_API int VellFaxNextPage(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxNextPageRaw(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSendPage(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSendData(VellLine* line, VellFaxArgs* a);
VELL_API int _wh_fax_send_data(VellLine* line, int len, unsigned char* data);
VELL_API int VellFaxSendFile(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxNextPageDCX(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSendPageDCX(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxBeginSendTiff(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxNextPageTiff(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxSendPageTiff(VellLine* line, VellFaxArgs* a);

// Fax reception.
VELL_API int VellFaxSetReceiveFmt(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxReceiveData(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxReceiveFile(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxRcvPageDCX(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxRcvPageTiff(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxReceivePage(VellLine* line, VellFaxArgs* a);
VELL_API int VellFaxReceivePages(VellLine* line, VellFaxArgs* a);

// TIFF class F files.
VELL_API VellTiff* VellTiffOpen(VellTiffArgs* a);
VELL_API int VellTiffClose(VellTiffArgs* a);
VELL_API int VellTiffReadIFD(VellTiffArgs* a);
VELL_API int VellTiffReadImage(VellTiffArgs* a);
VELL_API int VellTiffReadRes(VellTiffArgs* a);
VELL_API int VellTiffWriteIFD(VellTiffArgs* a);
VELL_API int VellTiffWriteImage(VellTiffArgs* a);
VELL_API int VellTiffWriteRes(VellTiffArgs* a);

// Infopacket streams.
VELL_API VellInfopkt* VellInfopktOpen(VellInfopktArgs* a);
VELL_API VellInfopkt* VellInfopktOpenMem(VellInfopktArgs* a);
VELL_API int VellInfopktClose(VellInfopktArgs* a);
VELL_API char* VellInfopktGet(VellInfopktArgs* a);
VELL_API int VellInfopktUnget(VellInfopktArgs* a);
VELL_API int VellInfopktPut(VellInfopktArgs* a);
VELL_API int VellInfopktFtell(VellInfopktArgs* a);
VELL_API int VellInfopktFseek(VellInfopktArgs* a);
VELL_API int VellInfopktUser(VellInfopktArgs* a);

// Calls.
VELL_API int VellLineWaitForCall(VellLine* line, VellCallArgs* a);
// Returns nothing, so its outcome can be read only from a->result, as for the other void calls
// that take an argument block.
VELL_API void VellLineAnswer(VellLine* line, VellCallArgs* a);
VELL_API int VellLineDialString(VellLine* line, VellCallArgs* a);
VELL_API void VellLineOriginateCall(VellLine* line, VellCallArgs* a);
VELL_API void VellLineTerminateCall(VellLine* line, VellCallArgs* a);
VELL_API int VellLineCallProgressEnable(VellLine* line, VellCallArgs* a);
VELL_API int VellLineCallProgressDisable(VellLine* line, VellCallArgs* a);
VELL_API int VellDataCP(VellLine* line, VellCallArgs* a);
VELL_API int VellDataFSK(VellLine* line, VellFaxArgs* a);
VELL_API void VellLoopCurrentDetectEnable(VellLine* line, VellCallArgs* a);
VELL_API void VellLoopCurrentDetectDisable(VellLine* line, VellCallArgs* a);
VELL_API int VellCPGen(VellLine* line, VellToneArgs* a);
VELL_API int VellCPGenAdv(VellLine* line, VellToneArgs* a);
VELL_API int VellLineDigitalInit(VellLine* line, VellLineArgs* a);
VELL_API int VellLineDigitalInitData(VellLine* line, VellLineArgs* a);
VELL_API int VellLineISDNInit(VellLine* line, VellLineArgs* a);
VELL_API int VellLineISDNInitData(VellLine* line, VellLineArgs* a);

// Voice and prompts.
VELL_API int VellSpeechPlayData(VellLine* line, VellSpeechArgs* a);
VELL_API int VellSpeechPlayFile(VellLine* line, VellSpeechArgs* a);
VELL_API int VellSpeechPlay(VellLine* line, VellSpeechArgs* a);
VELL_API int VellSpeechRecordData(VellLine* line, VellSpeechArgs* a);
VELL_API int VellSpeechRecordFile(VellLine* line, VellSpeechArgs* a);
VELL_API int VellSpeechRecord(VellLine* line, VellSpeechArgs* a);
VELL_API int VellSpeechModify(VellLine* line, VellSpeechArgs* a);
// The prompt handle is a void pointer, like the prompt members of VellInfopktArgs and
// VellSpeechArgs. The compiler therefore cannot notice an infopacket stream passed in its place.
VELL_API void* VellPromptOpen(VellInfopktArgs* a);
VELL_API int VellPromptClose(VellInfopktArgs* a);
VELL_API int VellPromptPlay(VellLine* line, VellSpeechArgs* a);
VELL_API int VellTonePlay(VellLine* line, VellToneArgs* a);
VELL_API int VellTonePlayBeep(VellLine* line, VellToneArgs* a);

// The dial database.
VELL_API int VellDialDBCheck(VellLine* line, VellCallArgs* a);
VELL_API int VellDialDBUpdate(VellLine* line, VellCallArgs* a);
VELL_API int VellDialDBList(VellCallArgs* a);
VELL_API void VellLineOrigCallDB(VellLine* line, VellCallArgs* a);

// T.434 binary file transfer attributes.
VELL_API const char* VellT434TagName(VellT434Args* a);
VELL_API int VellT434ParseFile(VellT434Args* a);
VELL_API int VellT434EmitFile(VellT434Args* a);

// Tones.
VELL_API int VellToneDetectEnable(VellLine* line, VellToneArgs* a);
VELL_API int VellToneDetectDisable(VellLine* line, VellToneArgs* a);
VELL_API int VellToneGet(VellLine* line, VellToneArgs* a);
VELL_API int VellTonePeek(VellLine* line, VellToneArgs* a);
VELL_API void VellToneUnget(VellLine* line, VellToneArgs* a);
VELL_API void VellToneFlush(VellLine* line, VellToneArgs* a);

// Diagnostics.
VELL_API void _wh_debug(VellLine* line, int category, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
VELL_API void _wh_debug_fifo(VellLine* line, int category, const uint8_t* data, int len);
VELL_API void _wh_debug_send_cmd(VellLine* line, int cmd, int arg, int len, const char* data, int sync);
VELL_API void _wh_debug_intr(VellLine* line, int code, int data);
VELL_API int VellDebugModeSet(int mask);
VELL_API VellDebugFunc VellDebugFuncSet(VellDebugFunc hook);
// No size is passed, so buf must have VELL_ERROR_BUFFER bytes. With the text at 31, the name has
// 31 bytes and the text 160 - 31 = 129, terminators included.
VELL_API void VellErrorMessage(VellLine* line, const VellResult* r, char* buf);
VELL_API void VellHistoryDumpUnit(VellHistoryArgs* h);
VELL_API void VellHistoryDump(int* unit, VellHistoryArgs* h);
VELL_API void VellHistoryDumpAll(VellHistoryArgs* h);
VELL_API void VellHistoryClearUnit(VellHistoryArgs* h);
VELL_API void VellHistoryClear(int* unit, VellHistoryArgs* h);
VELL_API void VellHistoryClearAll(VellHistoryArgs* h);
VELL_API void VellLineDumpStructure(VellLine* line, FILE* file);

// The buffer VellErrorMessage fills: the name at 0, the text at VELL_ERROR_TEXT.
enum { VELL_ERROR_TEXT = 31, VELL_ERROR_BUFFER = 160 };
