// The board's firmware as the model plays it: reset reports, identification, dialling with call
// progress between channels, hanging up, and downloads through the transfer pipe.
#include <algorithm>
#include <cstring>
#include <functional>

#include "board.h"
#include "sim/clock.h"

namespace sim::kestra {
namespace {

// Board commands (newer family) and interrupts the firmware answers with.
constexpr uint8_t
    ROMID = 22, NUM_RINGS = 31, PCM_SETUP = 34, ENA_RING_DET = 39, DIS_RING_DET = 38, ENA_CALL_PROG = 43, DIS_CALL_PROG = 42,
    HANG_UP = 48, PICK_UP = 49, DIAL_STRING = 55, FONT_DOWNLOAD = 89, DOWNLOAD = 97;
constexpr uint8_t IRSDONE = 3, IDREADY = 4, CMD_COMPLETE = 5, DLOAD_DONE = 6, ISTRDNE = 10, IRING = 12, IDISCN = 14, IANSWER = 26,
                  CALL_PROG = 27;
// Older family.
constexpr uint8_t
    O_NRINGS_1 = 49, O_ENABLE_RING_DETECT = 33, O_DISABLE_RING_DETECT = 32, O_ANSWER = 112, O_HANGUP = 113,
    O_ENABLE_CALL_PROGRESS = 115, O_DIAL_STRING = 117;
constexpr uint8_t O_STRING_DIAL_COMPLETE = 57, O_RING_DETECT = 48, O_NO_LOOP_CURRENT = 50, O_CP_RESULT = 59;

// Confirmations go through the queue this long after the command, so a host never finds its answer
// queued while the command is still being carried out.
constexpr uint32_t kReplyMs = 10;
constexpr uint32_t kResetMs = 200;
// With the first ring 1 s after dialling and kMaxRings at 30, the last ring comes at 1 + 29 * 6 =
// 175 s.
constexpr uint32_t kRingCadenceMs = 6000;
constexpr int kMaxRings = 30;
constexpr uint8_t kCpRing = 8, kCpAnswer = 17;
constexpr int kEndOfDownload = 128;

// Line type 2 selects the older family's command and event codes; any other line type gets the
// newer ones.
bool older(const Board::Channel& ch) { return ch.desc.line_type == 2; }

// Fills a 128-byte report whose unset bytes stay zero. The loaded flag in byte 11 comes from the
// caller because firmware may be present from the start or arrive by download.
std::vector<uint8_t> reset_report(const ChannelDesc& sp, bool loaded) {
    std::vector<uint8_t> r(128, 0);
    std::memcpy(r.data(), "KT509", 5);
    r[5] = sp.report_version;
    r[6] = sp.reset_board_type;
    r[7] = sp.country_request;
    r[10] = sp.cpu_type;
    r[11] = loaded ? 1 : 0;
    r[12] = sp.diagnostics;
    // The digits are copied out of order: bytes 21-24 take "0102", 25-26 the day "15", 27-28 the
    // month "06" and 31-32 the year "01". Bytes 29 and 30 stay zero between them.
    const char* boot = "0102061501";  // ROM V01.02, 06/15/01
    std::memcpy(&r[21], boot, 4);
    std::memcpy(&r[25], boot + 6, 2);
    std::memcpy(&r[27], boot + 4, 2);
    std::memcpy(&r[31], boot + 8, 2);
    return r;
}

// Version and date appear twice, packed first and in full later. Version 5 with minor 2 packs into
// byte 0 as 5 * 4 + 2 = 22, and November of year 98 into byte 1 as 0xB8. Only two bits of the
// minor and the last digit of the year fit there, so bytes 28-30 and 39 repeat them whole.
std::vector<uint8_t> identification(const ChannelDesc& sp) {
    std::vector<uint8_t> a(128, 0);
    a[0] = static_cast<uint8_t>(sp.fw_major << 2 | (sp.fw_minor & 3));
    a[1] = static_cast<uint8_t>(sp.fw_month << 4 | sp.fw_year % 10);
    a[2] = sp.fw_day;
    a[3] = sp.modem_code;
    // The ID field is padded with spaces, not zeros, and a longer ID is cut at 20 bytes so that it
    // can't run into the board type at byte 24.
    std::memset(&a[4], ' ', 20);
    std::memcpy(&a[4], sp.firmware_id.data(), std::min<size_t>(sp.firmware_id.size(), 20));
    a[24] = sp.board_type;
    a[25] = static_cast<uint8_t>(sp.checksum >> 8);
    a[26] = static_cast<uint8_t>(sp.checksum);
    a[27] = sp.checksum_ok ? 1 : 0;
    a[28] = sp.fw_major, a[29] = sp.fw_middle, a[30] = sp.fw_minor;
    a[31] = sp.daa_type, a[32] = sp.daa_status, a[33] = sp.daa_third;
    // At most five features fit in bytes 34-38; a sixth would land on the year in byte 39.
    for (size_t i = 0; i < sp.features.size() && i < 5; ++i) a[34 + i] = sp.features[i];
    a[39] = sp.fw_year;
    return a;
}

}  // namespace

// Returns the channel to an idle line with no download open. Downloaded images, the
// firmware_loaded flag and the ring count set by the host are left as they were, so a reset after
// a firmware download reports the firmware as loaded.
void Board::State::reset_channel(Channel& ch) {
    ch.queue.clear();
    ch.overrun = 0;
    ch.off_hook = ch.ring_detect = ch.call_progress = ch.ringing = false;
    if (ch.ring_timer) clock().cancel(ch.ring_timer);
    ch.ring_timer = 0;
    ch.peer = -1;
    ch.rings = ch.rings_sent = 0;
    ch.answered = false;
    ch.ring_reported = false;
    ch.pipe.clear();
    ch.download_cmd = -1;
    ch.fax.armed = FaxLink::kNone;
    ch.fax.in_page = false;
    ch.fax.to_host.clear();
    ch.voice = VoiceLink{};
    if (older(ch) || !ch.desc.answers_reset) return;
    std::vector<uint8_t> report;
    // Only line type 3 sends report bytes; other channels that answer a reset send IRSDONE with an
    // empty report.
    if (ch.desc.line_type == 3) report = reset_report(ch.desc, ch.desc.firmware_present || ch.firmware_loaded);
    queue_later(ch.desc.unit, kResetMs, IRSDONE, ch.desc.reset_ok ? 1 : 0, report);
}

// Pipe bytes have one of three takers, and an open download comes first: its bytes go to the image
// even if the channel is playing. Without a download they are speech while the channel plays, and
// otherwise go to the fax transmitter.
void Board::State::drain_pipe(Channel& ch) {
    if (ch.download_cmd < 0 && ch.voice.mode == VoiceLink::kPlaying) return voice_play(ch);
    if (ch.download_cmd < 0) return fax_transmit(ch);
    if (ch.pipe.empty()) return;
    auto& image = ch.downloads[ch.download_kind];
    image.insert(image.end(), ch.pipe.begin(), ch.pipe.end());
    ch.pipe.clear();
}

void Board::State::board_command(Channel& ch, const Command& cmd) {
    int unit = ch.desc.unit;
    auto ring_peer = [this](int from, int to) {
        // Rings the called channel and rings back to the caller until one of them ends it.
        Channel* callee = channel(to);
        Channel* caller = channel(from);
        if (!caller) return;
        if (callee) {
            callee->ringing = true;
            callee->peer = from;
            caller->peer = to;
            // The board reports the call once it has rung as often as it was told to wait.
            if (++callee->rings >= std::max(callee->nrings, 1) && callee->ring_detect && !callee->ring_reported) {
                // The ring count only has to reach nrings, so a host that enables ring detection
                // late still gets its report at the next ring. The flag then keeps later rings of
                // the same call silent. With nrings at 2 the report comes at the second ring, 7 s
                // after dialling; 0 counts as 1.
                callee->ring_reported = true;
                queue_event(*callee, older(*callee) ? O_RING_DETECT : IRING, 1);
            }
        }
        // The caller hears ringing even when no channel is at the called end.
        if (caller->call_progress) queue_event(*caller, older(*caller) ? O_CP_RESULT : CALL_PROG, kCpRing);
    };
    auto schedule_rings = [this, ring_peer](int from, int to) {
        Channel* caller = channel(from);
        if (!caller) return;
        // The tick reschedules itself, so it refers to itself through a weak pointer; a strong one
        // would be a cycle that is never freed. The channel's ring_tick keeps it alive, and a new
        // dial replaces that and so ends the old chain.
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [self = weak_from_this(), from, to, ring_peer, weak_tick = std::weak_ptr(tick)] {
            // ring_peer uses a plain this, so the state must be locked before it is called.
            auto s = self.lock();
            auto again = weak_tick.lock();
            Channel* c = s ? s->channel(from) : nullptr;
            if (!c || !again || !c->off_hook) return;
            Channel* callee = s->channel(to);
            if (callee && callee->off_hook && callee->peer == from) return;
            ring_peer(from, to);
            // The exchange gives up on an unanswered call after a while.
            if (++c->rings_sent < kMaxRings) c->ring_timer = clock().schedule_in(kRingCadenceMs * kTicksPerMs, *again);
        };
        caller->ring_tick = tick;
        caller->rings_sent = 0;
        caller->ring_timer = clock().schedule_in(1000 * kTicksPerMs, *tick);
    };
    auto hang_up = [this](Channel& c) {
        c.off_hook = false;
        c.voice.mode = VoiceLink::kIdle;
        if (c.ring_timer) clock().cancel(c.ring_timer);
        c.ring_timer = 0;
        // The far end is touched only if it still points back at this channel; it may have moved
        // on to another call. An end that was merely ringing falls quiet, while one that is off
        // hook is told of the disconnect.
        if (Channel* p = c.peer >= 0 ? channel(c.peer) : nullptr) {
            if (p->peer == c.desc.unit) {
                p->peer = -1;
                p->ringing = false;
                p->rings = 0;
                p->ring_reported = false;
                if (p->off_hook) {
                    if (older(*p))
                        queue_event(*p, O_NO_LOOP_CURRENT, 0);
                    else
                        queue_event(*p, IDISCN, p->desc.direct_hangup_codes ? 3 : 143);
                }
            }
        }
        c.peer = -1;
        c.ringing = false;
        c.answered = false;
        c.rings = 0;
        c.ring_reported = false;
        // The board confirms the hang-up with a normal disconnect.
        if (!older(c)) queue_event(c, IDISCN, c.desc.direct_hangup_codes ? 0 : 112);
    };
    auto answer = [this](Channel& c) {
        c.off_hook = true;
        c.ringing = false;
        c.rings = 0;
        c.ring_reported = false;
        if (Channel* p = c.peer >= 0 ? channel(c.peer) : nullptr) {
            if (p->ring_timer) clock().cancel(p->ring_timer);
            p->ring_timer = 0;
            // Remembered even when the caller isn't watching call progress, so that enabling it
            // later can still report the answer.
            p->answered = true;
            if (p->call_progress && c.desc.answers_with_fax_tone && !older(*p))
                queue_event(*p, IANSWER, 0);
            else if (p->call_progress)
                queue_event(*p, older(*p) ? O_CP_RESULT : CALL_PROG, kCpAnswer);
        }
    };
    auto dial = [this, schedule_rings](Channel& c, const Command& cmd) {
        std::string number(cmd.data.begin(), cmd.data.end());
        // Cuts the number at its first zero byte, since the command data may be padded: "555"
        // followed by two zeros becomes "555".
        number = number.c_str();
        c.off_hook = true;
        c.answered = false;
        queue_later(c.desc.unit, kReplyMs, older(c) ? O_STRING_DIAL_COMPLETE : ISTRDNE, c.dial_result);
        // A failed dial is reported in the completion's data byte and starts no ringing.
        if (c.dial_result) return;
        int to = -1;
        // A key matches anywhere in the number, so "12" matches "9123", and the last match in the
        // map's order wins. Without a match the target stays -1 and the caller just hears ringing.
        for (auto& [prefix, target] : routes)
            if (number.find(prefix) != std::string::npos) to = target;
        schedule_rings(c.desc.unit, to);
    };

    if (voice_command(ch, cmd) || fax_command(ch, cmd)) return;
    // The families reuse code numbers, so each needs its own switch: 49 sets one ring on the older
    // boards and answers the call on the newer ones.
    if (older(ch)) {
        switch (cmd.code) {
        case O_ENABLE_RING_DETECT: ch.ring_detect = true; break;
        case O_DISABLE_RING_DETECT: ch.ring_detect = false; break;
        case O_ENABLE_CALL_PROGRESS:
            ch.call_progress = cmd.arg != 0;
            if (ch.call_progress && ch.answered) queue_later(unit, kReplyMs, O_CP_RESULT, kCpAnswer);
            break;
        case O_DIAL_STRING: dial(ch, cmd); break;
        case O_ANSWER: answer(ch); break;
        case O_HANGUP: hang_up(ch); break;
        default:
            // Codes 49 to 57 stand for 1 to 9 rings, so 51 sets 3.
            if (cmd.code >= O_NRINGS_1 && cmd.code < O_NRINGS_1 + 9) ch.nrings = cmd.code - O_NRINGS_1 + 1;
            break;
        }
        return;
    }
    switch (cmd.code) {
    case ROMID: {
        auto a = identification(ch.desc);
        queue_later(unit, kReplyMs, IDREADY, static_cast<uint8_t>(ch.desc.romid_length), a);
        break;
    }
    case NUM_RINGS: ch.nrings = cmd.arg; break;
    case PCM_SETUP: queue_later(unit, kReplyMs, CMD_COMPLETE, 0); break;  // the interface takes its set-up
    case ENA_RING_DET: ch.ring_detect = true; break;
    case DIS_RING_DET: ch.ring_detect = false; break;
    case ENA_CALL_PROG:
        ch.call_progress = true;
        // Supervision switched on after the far end answered still hears the answer.
        if (ch.answered) queue_later(unit, kReplyMs, CALL_PROG, kCpAnswer);
        break;
    case DIS_CALL_PROG: ch.call_progress = false; break;
    case DIAL_STRING: dial(ch, cmd); break;
    case PICK_UP: answer(ch); break;
    case HANG_UP: hang_up(ch); break;
    case DOWNLOAD:
    case FONT_DOWNLOAD:
        if (cmd.sync && cmd.arg == kEndOfDownload && ch.download_cmd == cmd.code) {
            // The last bytes must be drained while download_cmd is still set, or drain_pipe would
            // hand them to the fax transmitter.
            drain_pipe(ch);
            // Font images are numbered from 100, so kind 2 can't come from a font with argument 2,
            // which is stored as 102.
            if (ch.download_kind == 2 && ch.download_error == 0) ch.firmware_loaded = true;
            queue_later(unit, kReplyMs, DLOAD_DONE, 2, {0, ch.download_error});
            ch.download_cmd = -1;
        } else if (!cmd.sync) {
            ch.download_cmd = cmd.code;
            ch.download_kind = cmd.code == DOWNLOAD ? cmd.arg : 100 + cmd.arg;
            // A new download replaces the earlier image of its kind. Bytes already waiting in the
            // pipe then become the start of the new image.
            ch.downloads[ch.download_kind].clear();
            drain_pipe(ch);
        }
        break;
    default: break;
    }
}

}  // namespace sim::kestra
