// kestra: the board API library on a simulated two-channel board. Channel 0 calls channel 1: both
// are attached, reset and configured (the firmware and a font go down by blocks), channel 0 dials,
// channel 1 answers, channel 0 sends a two-page fax that channel 1 receives into received.tif, and
// the negotiated parameters, the page results and the driver's history of both channels are printed.
// The call's outcome goes into the dial database, which then refuses an immediate redial; a second
// call is made through the entry points of interface version 3.7, in which channel 0 plays two
// prompts of a prompt file while channel 1 records them into recorded.ul (8-bit mu-law, as the
// board codes coding 4) with a decoded copy in recorded.wav. The library runs in inputs/, where the
// scenario makes the files it reads (firmware, font, configuration, country parameters, the pages
// and the prompt file).
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestra/vell.h"
#include "kestra/vell37.h"
#include "plat/nt.h"
#include "plat/win32.h"
#include "faxpages.h"
#include "scenario.h"
#include "sim/kestra.h"

namespace {

// The library's entry points this scenario calls, bound by the ordinals of its export table.
struct Kestra {
    // This has to stay the first member: the initialisers below call at(), which reads module, and
    // members are initialised in the order of their declaration. Kestra{module} therefore binds
    // the whole table in one step.
    HMODULE module;
    template <typename F>
    F at(WORD ordinal) const {
        // GetProcAddress takes an ordinal in place of a name when it comes through
        // MAKEINTRESOURCEA. The cast accepts whatever comes back, so the number and the declared
        // type of each member must be kept in step by hand; the compiler cannot notice a mismatch.
        return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    }
    decltype(&VellLineAttach) attach = at<decltype(&VellLineAttach)>(217);
    decltype(&VellLineReset) reset = at<decltype(&VellLineReset)>(229);
    decltype(&VellLineDetach) detach = at<decltype(&VellLineDetach)>(221);
    decltype(&VellLineWaitForCall) wait_for_call = at<decltype(&VellLineWaitForCall)>(231);
    decltype(&VellLineAnswer) answer = at<decltype(&VellLineAnswer)>(216);
    decltype(&VellLineOriginateCall) originate = at<decltype(&VellLineOriginateCall)>(228);
    decltype(&VellDebugFuncSet) debug_func = at<decltype(&VellDebugFuncSet)>(103);
    decltype(&VellDebugModeSet) debug_mode = at<decltype(&VellDebugModeSet)>(264);
    decltype(&VellErrorMessage) error_message = at<decltype(&VellErrorMessage)>(117);
    decltype(&VellHistoryDumpUnit) history_unit = at<decltype(&VellHistoryDumpUnit)>(301);
    using Fax = decltype(&VellFaxSend);
    // The fax calls from here to end_reception share one signature, so a single alias serves for
    // them.
    Fax send = at<Fax>(189);
    Fax set_receive_fmt = at<Fax>(198);
    Fax set_local_id = at<Fax>(195);
    Fax begin_receive = at<Fax>(163);
    Fax remote_info = at<Fax>(173);
    Fax wait_training = at<Fax>(205);
    Fax rcv_page_tiff = at<Fax>(183);
    Fax end_reception = at<Fax>(172);
    decltype(&VellTiffOpen) tiff_open = at<decltype(&VellTiffOpen)>(249);
    decltype(&VellTiffClose) tiff_close = at<decltype(&VellTiffClose)>(248);
    decltype(&VellInfopktOpenMem) ipk_open_mem = at<decltype(&VellInfopktOpenMem)>(211);
    decltype(&VellInfopktClose) ipk_close = at<decltype(&VellInfopktClose)>(206);
    decltype(&_wh_free_func) free_func = at<decltype(&_wh_free_func)>(288);
    decltype(&VellDialDBUpdate) db_update = at<decltype(&VellDialDBUpdate)>(157);
    decltype(&VellLineOrigCallDB) orig_call_db = at<decltype(&VellLineOrigCallDB)>(227);
    decltype(&VellPromptOpen) prompt_open = at<decltype(&VellPromptOpen)>(236);
    decltype(&VellPromptClose) prompt_close = at<decltype(&VellPromptClose)>(235);
    decltype(&VellPromptPlay) prompt_play = at<decltype(&VellPromptPlay)>(237);
    decltype(&VellSpeechRecordFile) record_file = at<decltype(&VellSpeechRecordFile)>(244);
    // Interface version 3.7.
    decltype(&_37_VellLineOriginateCall) originate37 = at<decltype(&_37_VellLineOriginateCall)>(65);
    decltype(&_37_VellLineWaitForCall) wait_for_call37 = at<decltype(&_37_VellLineWaitForCall)>(70);
    decltype(&_37_VellLineAnswer) answer37 = at<decltype(&_37_VellLineAnswer)>(52);
    decltype(&_37_VellLineTerminateCall) terminate37 = at<decltype(&_37_VellLineTerminateCall)>(69);
};

// The debug callback is a plain function pointer and cannot carry a stream with it, so run leaves
// the stream here. It must be set before the callback is installed and cleared only after the
// callback is removed, since trace_line dereferences it without a test.
std::ofstream* g_trace = nullptr;
int trace_line(const char* line) {
    *g_trace << line << "\n";
    return 0;
}

std::string text_of(const Kestra& k, const VellResult& r) {
    // The library fills one buffer with two strings, the first at its start and the second at
    // VELL_ERROR_TEXT; they are joined here as "first: second".
    char buf[VELL_ERROR_BUFFER] = {};
    k.error_message(nullptr, &r, buf);
    return std::string(buf) + ": " + (buf + VELL_ERROR_TEXT);
}

const char* rate_text(int code) {
    static const char* kRates[] = {"2400", "4800", "7200", "9600", "7200 (V.17)", "9600 (V.17)", "12000 (V.17)",
                                   "14400 (V.17)", "12000 (V.33)", "14400 (V.33)"};
    // The code is an index into the table, so the order of the entries matters: 3 gives "9600" and
    // 7 gives "14400 (V.17)". The range test keeps a negative or larger code from reading outside
    // it.
    return code >= 0 && code < 10 ? kRates[code] : "unknown";
}
const char* resolution_text(int code) {
    static const char* kRes[] = {"204 x 98 dpi", "204 x 196 dpi", "204 x 400 dpi", "300 x 300 dpi", "400 x 400 dpi"};
    return code >= 0 && code < 5 ? kRes[code] : "other";
}

// Channel 0 sends pages.tif through the whole-call send; channel 1 receives it the way the
// telephony provider does, page by page into received.tif. True when both ends succeeded.
bool fax(drvhost::Context& ctx, const Kestra& k, VellLine* sender, VellLine* receiver) {
    if (!drvhost::write_pages("pages.tif")) {
        ctx.report << "cannot write pages.tif\n";
        return false;
    }
    // The document as an infopacket stream in memory: its parameters, then the TIFF file.
    char doc[64] = {};
    // Two little-endian headers of type and length, where the length counts the header itself, as
    // in record() below. The first record is 7 bytes long (4 of header, 3 of body); the second is
    // 14, its 4 header bytes here and 10 for the file name.
    const uint8_t head[] = {0xF4, 0x7E, 7, 0, 0, 0, 0, 0x04, 0x7F, 14, 0};
    std::memcpy(doc, head, sizeof head);
    // Ten bytes take in the terminating zero of the nine-character name and complete the second
    // record's length of 14.
    std::memcpy(doc + 11, "pages.tif", 10);
    VellInfopktArgs mem{};
    mem.mem = doc;
    // Both records together: 7 + 14 bytes. The rest of doc is padding and is not part of the
    // stream.
    mem.mem_size = 21;
    mem.stream = k.ipk_open_mem(&mem);
    VellFaxArgs s{}, r{};
    s.send_stream = mem.stream;
    s.local_id = const_cast<char*>("+1 555 0100");
    int sent = -1, pages = 0;
    std::vector<std::string> lines;
    // The receiver runs on its own thread because the send below occupies this one until the call
    // is over. The thread writes r, pages and lines, and this function reads them only after the
    // join; the page lines are collected rather than reported at once, so that ctx.report is used
    // from one thread.
    plat::win32::Thread rx([&] {
        VellTiffArgs t{};
        // The current directory is inputs/, so the parent is the output directory whose path the
        // report prints.
        t.path = const_cast<char*>("../received.tif");
        t.mode = const_cast<char*>("w");
        r.rcv_tiff = t.tiff = k.tiff_open(&t);
        r.data_fmt = 17;  // T.6, first pel in the low bit, as the telephony provider asks: the board re-codes
        k.set_receive_fmt(receiver, &r);
        r.local_id = const_cast<char*>("+1 555 0101");
        k.set_local_id(receiver, &r);
        // The steps run in this order and the first failure skips the rest, page loop included.
        // The file handle is tested first, so nothing is received without a file to put it in.
        if (r.rcv_tiff && k.begin_receive(receiver, &r) == 0 && k.remote_info(receiver, &r) == 0 &&
            k.wait_training(receiver, &r) == 0) {
            lines.push_back(std::string("channel 1 receives from \"") + r.remote.remote_id + "\"");
            int more;
            do {
                // The result is negative on failure, positive when another page follows and zero
                // after the last one. Two pages give a positive value and then zero, leaving pages
                // at 2; a failed page is not counted.
                more = k.rcv_page_tiff(receiver, &r);
                if (more < 0) break;
                ++pages;
                lines.push_back("channel 1 page " + std::to_string(pages) + ": DCS resolution " +
                                resolution_text(r.rcv_dcs_resolution) + ", width code " + std::to_string(r.width) +
                                (more ? ", another page follows" : ", last page"));
            } while (more > 0);
        }
        VellFaxArgs end{};
        // After a failure the closing call gets fresh arguments, so that r.result still holds the
        // original error for the report. After a good reception it gets r itself, and an error
        // stored there by the closing call then counts as well.
        k.end_reception(receiver, r.result.status_class ? &end : &r);
        if (t.tiff) k.tiff_close(&t);
    });
    sent = k.send(sender, &s);
    // From here on r, pages and lines belong to this thread again.
    rx.join();
    ctx.report << "channel 0 sends pages.tif (2 pages, G3 1-D, normal then fine) to \"" << s.report.remote_id << "\": "
               << (sent == 0 ? "sent" : text_of(k, s.result)) << "\n";
    for (auto& l : lines) ctx.report << l << "\n";
    ctx.report << "channel 1 reception: " << (r.result.status_class ? text_of(k, r.result) : "complete") << ", " << pages
               << " pages in " << (ctx.out / "received.tif").string() << "\n";
    ctx.report << "page results of channel 0 (" << s.report.pages << " pages, " << s.report.bad_pages << " bad):\n";
    // The page results are a linked list that the caller releases through the library's own free
    // function. The next pointer is read before the node is freed, since it lies inside the node.
    for (PAGE_RES* p = s.report.first; p;) {
        ctx.report << "  page: " << p->total_lines << " lines, " << rate_text(p->rate) << " bit/s, "
                   << resolution_text(p->dcs_resolution) << ", width code " << p->dcs_width << ", confirmed "
                   << (p->confirm == 0x8C ? "MCF" : p->confirm == 0x4C ? "RTN" : "?") << "\n";
        PAGE_RES* next = p->next;
        k.free_func(p, 0, 10);
        p = next;
    }
    // The receiver's list is released in the same way, without being printed.
    for (PAGE_RES* p = r.report.first; p;) {
        PAGE_RES* next = p->next;
        k.free_func(p, 1, 10);
        p = next;
    }
    mem.stream = s.send_stream;
    k.ipk_close(&mem);
    // The page count is checked as well as the two results, so a call that ends without error
    // after one page still fails.
    return sent == 0 && pages == 2 && r.result.status_class == 0;
}

// ---- voice

constexpr int kMulaw = 4;  // the coding the board model plays and records as 8-bit mu-law
constexpr int kRate8000 = 1;

// Encodes by sign, exponent and mantissa, then inverts the bits. For 1000: adding 0x84 gives 1132,
// whose highest bit is 0x400, so the exponent is 3; the mantissa is (1132 >> 6) & 15 = 1; the byte
// is the inverse of 0x31, 0xCE.
uint8_t mulaw(int16_t pcm) {
    int sign = pcm < 0 ? 0x80 : 0;
    // The value is widened to int before abs, so -32768 does not overflow. The clip at 32635 makes
    // the largest sum 32767, which still has 0x4000 as its top bit.
    int v = std::min(std::abs(static_cast<int>(pcm)), 32635) + 0x84;
    int exponent = 7;
    // The added 0x84 ensures that a bit at 0x80 or above is set, so the search ends on a set bit
    // at the latest when the exponent reaches 0.
    for (int mask = 0x4000; !(v & mask) && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (v >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

// The inverse of mulaw() up to its rounding: 0xCE inverts to 0x31, (1 << 3) + 0x84 = 140, shifted
// left by 3 is 1120, less 0x84 is 988 for the 1000 that went in. Both 0xFF and 0x7F decode to 0.
int16_t linear(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// A prompt: tones of the given pitches, 0.25 s each, softly faded in and out.
std::vector<uint8_t> chime(std::initializer_list<double> pitches) {
    std::vector<uint8_t> out;
    for (double hz : pitches)
        for (int i = 0; i < 2000; ++i) {
            // The fade rises over the first 200 samples (25 ms) and falls over the last 200: 0 at
            // i = 0, 0.5 at 100, 1 from 200 to 1800. Each tone thus starts and ends near zero and
            // joins the next without a click.
            double fade = std::min({1.0, i / 200.0, (2000 - i) / 200.0});
            out.push_back(mulaw(static_cast<int16_t>(9000 * fade * std::sin(2 * M_PI * hz * i / 8000.0))));
        }
    return out;
}

// Writes the low byte first. The vector is not grown, so the two bytes must already exist.
void put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    // put16 keeps only the low 16 bits of what it is given, so the full value can be passed for
    // the lower half.
    put16(f, at, v);
    put16(f, at + 2, v >> 16);
}
// Appends a record: 16-bit type, 16-bit length, body. The length includes the 4 header bytes, so
// 1000 samples are written as 1004, and a body may have at most 65531 bytes before the field
// overflows.
void record(std::vector<uint8_t>& f, int type, const std::vector<uint8_t>& body) {
    size_t at = f.size();
    f.resize(at + 4);
    put16(f, at, static_cast<uint32_t>(type));
    put16(f, at + 2, static_cast<uint32_t>(4 + body.size()));
    f.insert(f.end(), body.begin(), body.end());
}

// A prompt file: its table, then each prompt as speech parameters, samples and the end record.
std::vector<uint8_t> prompt_file(const std::vector<std::vector<uint8_t>>& prompts) {
    std::vector<uint8_t> f;
    // The table goes first but describes what follows, so it is laid down as zeros and filled in
    // as the prompts are written. For two prompts its body is 4 + 16 bytes and the record 24,
    // which is where the first prompt starts.
    record(f, IP_PROMPT_TABLE, std::vector<uint8_t>(4 + 8 * prompts.size(), 0));
    put32(f, 4, static_cast<uint32_t>(prompts.size()));
    for (size_t i = 0; i < prompts.size(); ++i) {
        size_t start = f.size();
        // Rate, coding and bits per sample agree with those voice() asks of the recorder; its
        // byte-for-byte comparison depends on that.
        record(f, IP_SPEECH_PARAMETERS, {kRate8000, 0, kMulaw, 8, 0, 0, 255});
        // Samples go out in records of up to 1000, the last one shorter if need be, which keeps
        // each length well inside its 16-bit field.
        for (size_t at = 0; at < prompts[i].size(); at += 1000) {
            size_t end = std::min(at + 1000, prompts[i].size());
            record(f, IP_SPEECH_SAMPLES, std::vector<uint8_t>(prompts[i].begin() + static_cast<long>(at),
                                                              prompts[i].begin() + static_cast<long>(end)));
        }
        record(f, IP_SPEECH_END, {});
        // Entry i is the length of the prompt with all its records, then its offset from the start
        // of the file. For 6000 samples the length is 11 + 6 * 1004 + 4 = 6039, so with two
        // prompts the second one starts at 24 + 6039 = 6063.
        put32(f, 8 + 8 * i, static_cast<uint32_t>(f.size() - start));
        put32(f, 12 + 8 * i, static_cast<uint32_t>(start));
    }
    return f;
}

// The recording decoded to 16-bit PCM at 8 kHz.
bool write_wav(const std::filesystem::path& path, const std::vector<uint8_t>& coded) {
    // The fixed 44-byte header comes first and the samples are appended behind it. An empty
    // recording gives a valid file of the header alone.
    std::vector<uint8_t> f(44, 0);
    std::memcpy(&f[0], "RIFF", 4);
    std::memcpy(&f[8], "WAVEfmt ", 8);
    std::memcpy(&f[36], "data", 4);
    uint32_t bytes = static_cast<uint32_t>(coded.size() * 2);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes. For 14000
    // samples the data size is 28000 and this field 28036.
    put32(f, 4, 36 + bytes);
    put32(f, 16, 16);
    put16(f, 20, 1);  // PCM
    put16(f, 22, 1);  // mono
    put32(f, 24, 8000);
    // Bytes per second: 8000 samples of 2 bytes each.
    put32(f, 28, 16000);
    put16(f, 32, 2);
    put16(f, 34, 16);
    put32(f, 40, bytes);
    for (uint8_t u : coded) {
        auto v = static_cast<uint16_t>(linear(u));
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return static_cast<bool>(out);
}

// The fax call's outcome goes into the dial database; redialling the number at once is refused.
bool redial(drvhost::Context& ctx, const Kestra& k, VellLine* line, VellCallArgs& fax_call) {
    std::filesystem::remove("../dial.db");  // a database left by an earlier run would hold its calls too
    VellCallArgs update{};
    update.db_file = const_cast<char*>("../dial.db");
    update.number = const_cast<char*>("555-0101");
    // The library is handed the arguments of the earlier call itself, result included, so they
    // must still hold that call's outcome.
    update.call_result = &fax_call;
    int rc = k.db_update(line, &update);
    ctx.report << "dial database: the call to 555-0101 (" << text_of(k, fax_call.result) << ") recorded: "
               << (rc == 0 ? "ok" : text_of(k, update.result)) << "\n";
    VellCallArgs again{};
    again.db_file = const_cast<char*>("../dial.db");
    again.number = const_cast<char*>("555-0101");
    again.dial_string = const_cast<char*>("5550101");
    again.cp_mode = 2;
    k.orig_call_db(line, &again);
    ctx.report << "channel 0 redials 555-0101 through the dial database: " << text_of(k, again.result) << ", wait "
               << again.wait << " s, reason " << again.reason << "\n";
    // Here the refusal is the success: the redial has to fail with exactly this error and name a
    // positive wait. A call that went through would make the scenario fail.
    return rc == 0 && again.result.status_class == WH_STATUS_ERROR && again.result.code == APIERR_TOOSOON &&
           again.wait > 0;
}

// A call through the 3.7 entry points; in it channel 0 plays the prompts and channel 1 records them.
bool voice(drvhost::Context& ctx, const Kestra& k, sim::kestra::Board& board, VellLine* caller, VellLine* callee) {
    // The prompts have three and four tones, 6000 and 8000 samples, so they differ in length as
    // well as in pitch and a mix-up of the two shows in the comparison.
    std::vector<std::vector<uint8_t>> prompts = {chime({523.25, 659.25, 783.99}), chime({783.99, 659.25, 523.25, 392.0})};
    sim::kestra::write_file("prompts.ipk", prompt_file(prompts));
    VellCallInfo37 answered{}, called{};
    // Channel 1 waits on its own thread while this one dials. It answers only if the wait ended in
    // a call, and answered is read here only after the join.
    plat::win32::Thread pick_up([&] {
        k.wait_for_call37(callee, 30000, &answered);
        if (answered.result.code == WAIT_FOR_CALL_OK) k.answer37(callee);
    });
    int code = k.originate37(caller, const_cast<char*>("5550101"), 2, 0, &called, nullptr, 0);
    pick_up.join();
    ctx.report << "channel 0 calls 5550101 through the 3.7 entry points: " << text_of(k, called.result)
               << " (code " << code << "), channel 1: " << text_of(k, answered.result) << ", call type "
               << answered.call_type << "\n";
    if (code != FCP_ANSWER || answered.result.code != WAIT_FOR_CALL_OK) return false;

    VellSpeechArgs rec{};
    rec.coding = kMulaw;
    rec.rate = kRate8000;
    rec.bps = 8;
    rec.silence_time = 1000;
    // No call below stops the recorder. It is told to detect silence, and the test at the end of
    // this function expects the recording to have ended with a timeout status.
    rec.silence_detect = 1;
    rec.file = const_cast<char*>("../recorded.ul");
    plat::win32::Thread recorder([&] { k.record_file(callee, &rec); });
    while (!board.sent(1, 92)) Sleep(10);  // channel 1 records: the play can start
    VellInfopktArgs open{};
    open.path = const_cast<char*>("prompts.ipk");
    open.mode = const_cast<char*>("r");
    void* prompt = k.prompt_open(&open);
    // If the prompt file does not open, the loop is skipped, but the recorder is still joined and
    // the result reported. A prompt that fails to play ends the loop in the same way.
    bool played = prompt != nullptr;
    for (int i = 0; i < 2 && played; ++i) {
        VellSpeechArgs p{};
        p.prompt = prompt;
        p.prompt_index = i;
        played = k.prompt_play(caller, &p) == 0;
        ctx.report << "channel 0 plays prompt " << i << " (" << prompts[i].size() << " samples): "
                   << (played ? "played" : text_of(k, p.result)) << "\n";
    }
    // The file and rec.result are complete only once the recording call has returned, so both are
    // read after this.
    recorder.join();
    if (prompt) {
        open.prompt = prompt;
        k.prompt_close(&open);
    }
    std::ifstream in("../recorded.ul", std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected recording is the two prompts end to end, 14000 coded bytes, with no gap between
    // them and no silence kept at the end.
    std::vector<uint8_t> want = prompts[0];
    want.insert(want.end(), prompts[1].begin(), prompts[1].end());
    ctx.report << "channel 1 records " << got.size() << " samples into " << (ctx.out / "recorded.ul").string()
               << ", ended by " << text_of(k, rec.result) << "; the recording " << (got == want ? "matches" : "DIFFERS FROM")
               << " the prompts played\n";
    bool wav = write_wav(ctx.out / "recorded.wav", got);
    ctx.report << "decoded copy: " << (ctx.out / "recorded.wav").string() << " (16-bit PCM, 8000 Hz)\n";
    VellResult r0{}, r1{};
    k.terminate37(caller, &r0);
    k.terminate37(callee, &r1);
    ctx.report << "both channels hang up through the 3.7 entry points: " << text_of(k, r0) << "\n";
    return played && got == want && wav && rec.result.status_class == WH_STATUS_TIMEOUT;
}

int run(drvhost::Context& ctx, const Kestra& k) {
    std::ofstream trace(ctx.out / "trace.log");
    g_trace = &trace;
    // Installed before the first call on a channel, so that the trace covers the attach and reset
    // as well.
    k.debug_func(trace_line);
    k.debug_mode(-1);

    std::vector<sim::kestra::ChannelDesc> descs(2);
    for (int unit = 0; unit < 2; ++unit) {
        descs[unit].unit = unit;
        descs[unit].features = {0x7C, 0x08, 0x33, 0x81, 0x01};  // fax with T.6, 2-D, PCX and headers; coding 4
    }
    sim::kestra::Board board(descs);
    // Ties the number to channel 1; the first call and the one through the 3.7 entry points both
    // dial this string.
    board.route("5550101", 1);
    // The files the library reads are made before the attach and reset below, which load firmware
    // and font by way of kestra.cfg. The names are relative to inputs/, the current directory by
    // now.
    sim::kestra::write_file("kt509.pex", sim::kestra::image(65536, 5));
    sim::kestra::write_file("kt509-2m.pex", sim::kestra::image(98304, 6));
    sim::kestra::write_file("sim-font.fz8", sim::kestra::image(4000, 7));
    // One country record of 202 bytes, the same size that is passed to write_country_file. Fields
    // not set below stay zero.
    std::vector<uint8_t> usa(202, 0);
    usa[1] = 18;  // tone length
    usa[offsetof(VellCountry, dl_configuration)] = 1;  // keep records per number
    usa[offsetof(VellCountry, dl_min_wrong_first)] = 60;  // a minute between calls that reached no fax
    sim::kestra::write_country_file("WH_CPARM.CFG", 202, {{0x10, usa}});
    std::filesystem::copy_file(std::string(SIM_KESTRA_FIXTURES) + "/kestra.cfg", "kestra.cfg",
                               std::filesystem::copy_options::overwrite_existing);

    VellLine* line[2] = {};
    bool ok = true;
    for (int unit = 0; unit < 2; ++unit) {
        VellLineArgs a{};
        a.unit = unit;
        line[unit] = k.attach(&a);
        if (!line[unit]) {
            ctx.report << "attach " << unit << ": " << text_of(k, a.result) << "\n";
            return 1;
        }
        // The attach arguments are cleared before the same structure is used for the reset.
        a = {};
        a.file = const_cast<char*>("kestra.cfg");
        int rc = k.reset(line[unit], &a);
        ctx.report << "channel " << unit << ": reset " << (rc == 0 ? "ok" : "FAILED") << ", status 0x" << std::hex
                   << a.reset_status << std::dec << ", firmware " << board.downloaded(unit, 2).size()
                   << " bytes, font " << board.downloaded(unit, 100).size() << " bytes\n";
        ok &= rc == 0;
    }

    // Channel 1 waits for the call and answers on a thread of its own; channel 0 calls.
    VellCallArgs detect{};
    detect.timeout = -1;  // ring detection stays on from here
    // Made on this thread and before the dialling, so ring detection is already on even if the
    // callee thread starts late.
    k.wait_for_call(line[1], &detect);
    VellCallArgs wait{};
    plat::win32::Thread callee([&] {
        wait.timeout = 30000;
        k.wait_for_call(line[1], &wait);
        VellCallArgs answer{};
        // Channel 1 picks up only when the wait ended with a call; a wait that ran out after its
        // 30 seconds leaves the line alone. The same code is required for success below.
        if (wait.result.code == 352) k.answer(line[1], &answer);
    });
    VellCallArgs call{};
    call.dial_string = const_cast<char*>("5550101");
    call.cp_mode = 2;
    k.originate(line[0], &call);
    callee.join();
    ctx.report << "channel 1 waits for a call: " << text_of(k, wait.result) << ", call type " << wait.call_type
               << ", answers: off hook " << (board.off_hook(1) ? "yes" : "no") << "\n";
    ctx.report << "channel 0 calls 5550101: " << text_of(k, call.result) << "\n";
    // A status class of 0 is not enough: the call must also have ended with this particular
    // outcome.
    bool dialled = call.result.status_class == 0 && call.result.code == 317;
    ok &= dialled && wait.result.code == 352;
    // The &= does not short-circuit, so the redial and the voice call are still tried and reported
    // after a failed fax, and one failure anywhere is kept in ok.
    ok &= fax(ctx, k, line[0], line[1]);
    ok &= redial(ctx, k, line[0], call);
    ok &= voice(ctx, k, board, line[0], line[1]);

    std::filesystem::path history = ctx.out / "history.txt";
    FILE* f = std::fopen(history.c_str(), "w");
    // If the file could not be opened, the loop and the close are skipped and the report shows the
    // heading with no new events.
    for (int unit = 0; unit < 2 && f; ++unit) {
        VellHistoryArgs h{};
        h.file = f;
        h.unit = unit;
        k.history_unit(&h);
    }
    // Closed before it is read back below, since buffered lines would otherwise be missing.
    if (f) std::fclose(f);
    ctx.report << "event history (interrupts of both channels; everything in " << history.string() << "):\n";
    std::ifstream in(history);
    // Only lines that begin with "Hist chan" or contain ") < " are copied into the report; rfind
    // with position 0 is a test of the line's start.
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Hist chan", 0) == 0 || l.find(") < ") != std::string::npos) ctx.report << "  " << l << "\n";

    for (VellLine* l : line) {
        VellLineArgs d{};
        k.detach(l, &d);
    }
    // Tracing stays on through the detach and is then taken down in the reverse order of its
    // setup: the callback goes before the pointer it uses, and the stream itself ends with this
    // function.
    k.debug_mode(0);
    k.debug_func(nullptr);
    g_trace = nullptr;
    ctx.report << "trace written to " << (ctx.out / "trace.log").string() << "\n";
    return ok ? 0 : 1;
}

int run_kestra(drvhost::Context& ctx) {
    plat::nt::reset();
    plat::win32::reset();
    // The directory must be set before the load, as the library is asked for by its bare name.
    plat::win32::set_module_dir(ctx.modules.string());
    HMODULE module = LoadLibraryA("kestra.dll");
    if (!module) {
        ctx.report << "cannot load kestra from " << ctx.modules.string() << "\n";
        return 1;
    }
    // The files the library reads stand in inputs/, where it runs; what it writes goes beside.
    auto here = std::filesystem::current_path();
    // This creates the output directory too if need be, where run() opens its trace and the
    // library writes through "../".
    std::filesystem::create_directories(ctx.out / "inputs");
    // The current directory belongs to the whole process, so the old one is kept and put back once
    // the run is over.
    std::filesystem::current_path(ctx.out / "inputs");
    // The table of entry points is built for this one call and is gone before the module is freed,
    // so no pointer into the library outlives it.
    int rc = run(ctx, Kestra{module});
    std::filesystem::current_path(here);
    FreeLibrary(module);
    plat::win32::reset();
    plat::nt::reset();
    return rc;
}

}  // namespace

// The file names are relative to the output directory and repeat the literals used above, so a
// renamed file has to be changed in both places.
DRVHOST_SCENARIO("kestra",
                 "fax board API: two channels reset, loaded with firmware, call each other and fax two pages; a "
                 "refused redial; a call through the 3.7 entry points with prompts played and recorded",
                 run_kestra,
                 {
                  {"received.tif", "the two fax pages as channel 1 received them"},
                  {"recorded.ul", "what channel 1 recorded of the prompts channel 0 played (8-bit mu-law, 8 kHz)"},
                  {"recorded.wav", "the same recording decoded to 16-bit PCM"},
                  {"dial.db", "the dial database the library keeps, holding the fax call's outcome"},
                  {"history.txt", "the board driver's event history of both channels"},
                  {"trace.log", "the library's debug trace of the whole run"},
                  {"inputs/kestra.cfg", "the board configuration the channels are reset with"},
                  {"inputs/kt509.pex", "the firmware image loaded into each channel (a model's pattern, not real code)"},
                  {"inputs/kt509-2m.pex", "the firmware image for boards with 2 MB (not loaded here)"},
                  {"inputs/sim-font.fz8", "the font loaded into each channel (a pattern)"},
                  {"inputs/WH_CPARM.CFG", "the country parameters (binary records) with the dialling rules the redial meets"},
                  {"inputs/pages.tif", "the two pages channel 0 sends, made with libtiff"},
                  {"inputs/prompts.ipk", "the prompt file with the two chimes channel 0 plays"}});
