// The firmware's speech path: a playing channel takes the host's coded samples from the pipe and puts
// them on the line, where the channel at the other end of the call hears them; a recording channel
// hands what it hears to its host behind the events before it, reports silence after its silence
// time and ends with SPEECH_DONE carrying the pad count and the digit that ended it. DTMF digits
// and beeps end with TONE_DONE once their time has passed.
#include "board.h"
#include "sim/clock.h"

namespace sim::kestra {
namespace {

// Newer family.
constexpr uint8_t TONE_LEN = 26, ENABLE_TONE_DET = 36, DIAL_DTMF = 52, PLAY_TONE = 54, DIAGNOS_XMIT = 88,
                  SPEECH_START = 92, SPEECH_ALTER = 93, SPEECH_PARAMS = 94;
constexpr uint8_t TONE_DETECT = 11, TONE_DONE = 15, SILENCE_TIMEOUT = 31, SPEECH_DONE = 56;
// Older family.
constexpr uint8_t O_DTMF_LENGTH = 23, O_ENABLE_TOUCH_TONE = 35, O_DISABLE_TOUCH_TONE = 34, O_PLAY_TONE_E = 78,
                  O_DIAL_D = 80, O_DIAL_C = 95, O_START_PLAYING = 104, O_STOP_PLAYING = 105,
                  O_START_RECORDING = 106, O_STOP_RECORDING = 107, O_STOP_PLAYING_IMMEDIATE = 110;
constexpr uint8_t O_DMA_TO_PC_STOPPED = 20, O_DMA_TO_BOARD_STOPPED = 21, O_SOUND_DONE = 34, O_SILENCE_TIMEOUT = 37;

constexpr uint32_t kReplyMs = 10;
constexpr uint8_t kNoDigit = 255;

bool older(const Board::Channel& ch) { return ch.desc.line_type == 2; }

// The digit code of the newer family's DIAL_DTMF and TONE_DETECT: 1..9, 0xA '0', 0xB '*', 0xC '#',
// 0xD..0xF 'A'..'C', 0 'D'; the older family's DIAL_x commands map onto the same codes.
uint8_t older_digit_code(uint8_t cmd) {
    if (cmd == O_DIAL_D) return 0;
    if (cmd >= 81 && cmd <= 89) return static_cast<uint8_t>(cmd - 80);
    if (cmd == 90) return 0xA;
    return static_cast<uint8_t>(cmd - 91 + 0xB);  // '*', '#', 'A'..'C'
}
char digit_char(uint8_t code) { return "D1234567890*#ABC"[code & 0xF]; }

// The silence time starts again: without sound for that long the recording reports silence.
void arm_silence(Board::State& s, Board::Channel& ch) {
    unsigned generation = ++ch.voice.silence_generation;
    if (ch.voice.silence_units <= 0) return;
    int unit = ch.desc.unit;
    clock().schedule_in(static_cast<Ticks>(ch.voice.silence_units) * 100 * kTicksPerMs,
                        [self = s.weak_from_this(), unit, generation] {
                            auto st = self.lock();
                            Board::Channel* c = st ? st->channel(unit) : nullptr;
                            if (c && c->voice.mode == VoiceLink::kRecording && c->voice.silence_generation == generation)
                                st->queue_event(*c, older(*c) ? O_SILENCE_TIMEOUT : SILENCE_TIMEOUT, 0);
                        });
}

// The end of a play or recording (a stop with nothing running is confirmed as a play's end). A recording's SPEECH_DONE (pad count 0: the blocks are whole, and
// the digit that ended it) comes behind the samples its host has not drained yet.
void speech_done(Board::State& s, Board::Channel& ch, uint8_t digit) {
    VoiceLink& v = ch.voice;
    bool recording = v.mode == VoiceLink::kRecording;
    v.mode = VoiceLink::kIdle;
    if (older(ch)) {
        s.queue_later(ch.desc.unit, kReplyMs, recording ? O_DMA_TO_PC_STOPPED : O_DMA_TO_BOARD_STOPPED, 0);
    } else if (!recording) {
        s.queue_later(ch.desc.unit, kReplyMs, SPEECH_DONE, 0);
    } else if (ch.fax.to_host.empty()) {
        s.queue_event(ch, SPEECH_DONE, 3, {0, 0, digit});
    } else {
        ch.fax.to_host.push_back(HostItem{true, SPEECH_DONE, 3, {0, 0, digit}});
    }
}

}  // namespace

void Board::State::voice_play(Channel& ch) {
    if (ch.pipe.empty()) return;
    std::vector<uint8_t> samples(ch.pipe.begin(), ch.pipe.end());
    ch.pipe.clear();
    ch.voice.played.insert(ch.voice.played.end(), samples.begin(), samples.end());
    if (Channel* peer = ch.peer >= 0 ? channel(ch.peer) : nullptr; peer && peer->peer == ch.desc.unit)
        voice_hear(*peer, samples);
}

void Board::State::voice_hear(Channel& ch, const std::vector<uint8_t>& samples) {
    if (ch.voice.mode != VoiceLink::kRecording || samples.empty()) return;
    auto& q = ch.fax.to_host;
    if (!q.empty() && !q.back().event)
        q.back().bytes.insert(q.back().bytes.end(), samples.begin(), samples.end());
    else
        q.push_back(HostItem{false, 0, 0, samples});
    arm_silence(*this, ch);
    poke();
}

void Board::State::clear_output(Channel& ch) {
    if (ch.download_cmd < 0) ch.pipe.clear();
}

bool Board::State::voice_command(Channel& ch, const Command& cmd) {
    VoiceLink& v = ch.voice;
    int unit = ch.desc.unit;
    auto start = [&](VoiceLink::Mode mode) {
        v.mode = mode;
        if (mode == VoiceLink::kPlaying) {
            voice_play(ch);
        } else {
            ch.fax.to_host.clear();
            arm_silence(*this, ch);
        }
    };
    auto done = [&] { speech_done(*this, ch, kNoDigit); };
    auto tone_done = [&](uint32_t ms, uint8_t code) { queue_later(unit, ms ? ms : kReplyMs, code, 0); };
    // A digit on the line: the far end's recording ends with it, its play too when it is the play's
    // terminating digit, and its tone detection reports it.
    auto send_digit = [&](uint8_t code) {
        Channel* peer = ch.peer >= 0 ? channel(ch.peer) : nullptr;
        if (!peer || peer->peer != unit) return;
        VoiceLink& pv = peer->voice;
        auto digit = static_cast<uint8_t>(digit_char(code));
        if (pv.tone_detect) queue_event(*peer, TONE_DETECT, static_cast<uint8_t>(0x80 | code));
        if (pv.mode == VoiceLink::kPlaying && pv.term_digit == digit) peer->pipe.clear();
        if (pv.mode == VoiceLink::kRecording || (pv.mode == VoiceLink::kPlaying && pv.term_digit == digit))
            speech_done(*this, *peer, digit);
    };

    if (older(ch)) {
        switch (cmd.code) {
        case O_START_PLAYING: start(VoiceLink::kPlaying); return true;
        case O_START_RECORDING: start(VoiceLink::kRecording); return true;
        case O_STOP_PLAYING_IMMEDIATE: ch.pipe.clear(); done(); return true;
        case O_STOP_PLAYING:
        case O_STOP_RECORDING: voice_play(ch); done(); return true;
        case O_DTMF_LENGTH: v.tone_length = cmd.arg; return true;
        case O_ENABLE_TOUCH_TONE: v.tone_detect = true; return true;
        case O_DISABLE_TOUCH_TONE: v.tone_detect = false; return true;
        case O_PLAY_TONE_E: tone_done(cmd.arg * 256u / 3, O_SOUND_DONE); return true;
        default:
            if (cmd.code >= O_DIAL_D && cmd.code <= O_DIAL_C) {
                send_digit(older_digit_code(cmd.code));
                tone_done(v.tone_length * 5u * (cmd.arg ? cmd.arg : 1), O_SOUND_DONE);
                return true;
            }
            return false;
        }
    }
    switch (cmd.code) {
    case SPEECH_PARAMS:
        if (cmd.data.size() >= 11 && cmd.data[0] == 10) v.term_digit = cmd.data[10];
        if (cmd.data.size() >= 16 && cmd.data[0] == 17) v.silence_units = cmd.data[13];
        return true;
    case SPEECH_START: start(cmd.arg == 1 ? VoiceLink::kRecording : VoiceLink::kPlaying); return true;
    case DIAGNOS_XMIT:
        if (cmd.arg == 128) {
            voice_play(ch);
            done();
        } else if (cmd.arg == 68) {
            v.silence_units = 0;
            start(VoiceLink::kRecording);
        } else if (cmd.data.size() >= 2 && cmd.data[1] > 2) {
            start(VoiceLink::kPlaying);
        }
        return true;
    case SPEECH_ALTER:
        if (cmd.arg == 0) {
            if (v.mode == VoiceLink::kPlaying) ch.pipe.clear();
            done();
        } else if (cmd.arg == 1 || cmd.arg == 8) {
            voice_play(ch);
            done();
        }
        return true;
    case TONE_LEN: v.tone_length = cmd.arg; return true;
    case ENABLE_TONE_DET: v.tone_detect = cmd.arg != 0; return true;
    case DIAL_DTMF: {
        int count = cmd.arg >> 4;
        send_digit(cmd.arg & 0xF);
        tone_done(v.tone_length * 5u * static_cast<uint32_t>(count ? count : 15), TONE_DONE);
        return true;
    }
    case PLAY_TONE: tone_done(v.tone_length * 5u, TONE_DONE); return true;
    default: return false;
    }
}

void Board::speak(int unit, std::vector<uint8_t> samples, uint32_t delay_ms) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (delay_ms == 0) {
        if (Channel* ch = state_->channel(unit)) state_->voice_hear(*ch, samples);
        return;
    }
    clock().schedule_in(static_cast<Ticks>(delay_ms) * kTicksPerMs,
                        [self = state_->weak_from_this(), unit, samples = std::move(samples)] {
                            auto s = self.lock();
                            if (Channel* c = s ? s->channel(unit) : nullptr) s->voice_hear(*c, samples);
                        });
}

std::vector<uint8_t> Board::played(int unit) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    return ch ? ch->voice.played : std::vector<uint8_t>{};
}

}  // namespace sim::kestra
