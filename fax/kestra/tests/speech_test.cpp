// Voice and prompts: speech played from memory, files, streams and prompt files on one channel and
// recorded on the other, each way a play or recording ends, and DTMF digits and beeps.
#include "fax_fixture.h"
#include "kestra/src/fax.h"
#include "kestra/src/speech.h"

using namespace kestra_test;
using namespace kestra;

namespace {

inline sim::kestra::ChannelDesc voice_channel(int unit) {
    sim::kestra::ChannelDesc s = fax_channel(unit);
    s.features[1] = 0x7F;  // every coding
    return s;
}

std::vector<uint8_t> samples(size_t n, uint8_t seed = 3) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 5));
    return v;
}

void record(std::vector<uint8_t>& out, int type, std::initializer_list<uint8_t> body) {
    size_t at = out.size();
    out.resize(at + 4);
    put16(&out[at], static_cast<uint32_t>(type));
    put16(&out[at + 2], static_cast<uint32_t>(4 + body.size()));
    out.insert(out.end(), body);
}
void record(std::vector<uint8_t>& out, int type, const std::vector<uint8_t>& body) {
    size_t at = out.size();
    out.resize(at + 4);
    put16(&out[at], static_cast<uint32_t>(type));
    put16(&out[at + 2], static_cast<uint32_t>(4 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// A prompt file: the table, then each prompt as parameters, samples and an end record.
std::vector<uint8_t> prompt_file(const std::vector<std::vector<uint8_t>>& prompts, int coding = 1) {
    std::vector<uint8_t> f;
    std::vector<uint8_t> table(4 + 8 * prompts.size(), 0);
    put32(table.data(), static_cast<uint32_t>(prompts.size()));
    record(f, IP_PROMPT_TABLE, table);
    for (size_t i = 0; i < prompts.size(); ++i) {
        uint32_t offset = static_cast<uint32_t>(f.size());
        record(f, IP_SPEECH_PARAMETERS, {1, 0, static_cast<uint8_t>(coding), 8, 0, 0, 255});
        for (size_t at = 0; at < prompts[i].size(); at += 1000)
            record(f, IP_SPEECH_SAMPLES,
                   std::vector<uint8_t>(prompts[i].begin() + static_cast<long>(at),
                                        prompts[i].begin() + static_cast<long>(std::min(at + 1000, prompts[i].size()))));
        record(f, IP_SPEECH_END, {});
        put32(&f[8 + 8 * i], static_cast<uint32_t>(f.size() - offset));
        put32(&f[12 + 8 * i], offset);
    }
    return f;
}

class SpeechTest : public FaxTest {
protected:
    void call() {
        connect({}, {voice_channel(0), voice_channel(1)});
        board().clear_log(0);
        board().clear_log(1);
    }

    // Records on channel 1 into memory until the recording ends.
    static std::vector<uint8_t> record_all(VellLine* l, VellSpeechArgs& a) {
        std::vector<uint8_t> got;
        char buf[700];
        a.data = buf;
        a.data_len = sizeof buf;
        int n;
        while ((n = VellSpeechRecordData(l, &a)) > 0) got.insert(got.end(), buf, buf + n);
        return got;
    }

    static VellSpeechArgs recording(int silence_ms = 1000) {
        VellSpeechArgs a{};
        a.coding = 1;
        a.rate = 1;
        a.bps = 8;
        a.silence_time = silence_ms;
        a.silence_detect = 1;
        return a;
    }

    // The play starts once the other end records: what it plays before is not heard.
    void await_recording(int unit) {
        while (!board().sent(unit, NCMD_SPEECH_START)) Sleep(10);
    }

    std::vector<sim::kestra::Command> sent(int unit, uint8_t code) {
        std::vector<sim::kestra::Command> out;
        for (auto& c : board().commands(unit))
            if (c.code == code) out.push_back(c);
        return out;
    }
};

TEST_F(SpeechTest, MemoryPlayIsRecordedByTheOtherEndUntilSilence) {
    call();
    auto played = samples(6000);
    std::vector<uint8_t> got;
    VellSpeechArgs r = recording();
    both(
        [&] {
            await_recording(1);
            VellSpeechArgs p{};
            p.coding = 1;
            p.rate = 1;
            p.bps = 8;
            p.data = reinterpret_cast<char*>(played.data());
            p.data_len = 6000;
            EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
            EXPECT_EQ(p.result.status_class, 0);
            p.rate = VELL_SPEECH_END;
            EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
            EXPECT_TRUE(ok(p.result));
        },
        [&] { got = record_all(rx, r); });
    EXPECT_EQ(got, played);
    EXPECT_EQ(r.result.status_class, WH_STATUS_TIMEOUT);
    EXPECT_EQ(r.result.code, 1);  // silence
    EXPECT_EQ(+tx->Play_rec_state, 0);
    EXPECT_EQ(+tx->Cur_mode, 255);
    EXPECT_EQ(+rx->Cur_mode, 255);
    // The play's parameters, its start once the driver was full, and the end with the pad count.
    auto params = sent(0, NCMD_SPEECH_PARAMS);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].data, (std::vector<uint8_t>{10, 0, 1, 4, 1, 8, 0, 1, 0, 7, 255}));
    ASSERT_EQ(sent(0, NCMD_SPEECH_START).size(), 1u);
    auto end = sent(0, NCMD_SPEECH_ALTER);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_TRUE(end[0].sync);
    EXPECT_EQ(end[0].arg, 1);  // no pad-count form on this board
    auto rec = sent(1, NCMD_SPEECH_PARAMS);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].data[0], 17);
    EXPECT_EQ(rec[0].data[13], 10);  // 1,000 ms in 100-ms units
    EXPECT_EQ(sent(1, NCMD_SPEECH_START)[0].arg, 1);
}

TEST_F(SpeechTest, RefusalsOfAPlay) {
    call();
    struct Case {
        int coding, rate;
        uint8_t cap4, cap5;
        int line_state, code;
    } cases[] = {
        {7, 1, 0xC0, 0x7F, LS_CONNECTED, APIERR_BOARDCAPABILITY},
        {1, 1, 0xC0, 0x00, LS_CONNECTED, APIERR_BOARDCAPABILITY},  // coding bit missing
        {1, 1, 0x80, 0x7F, LS_CONNECTED, APIERR_BOARDCAPABILITY},  // no play capability
        {1, 1, 0xC0, 0x7F, LS_IDLE, APIERR_NOTCONNECTED},
        {1, VELL_SPEECH_END, 0xC0, 0x7F, LS_CONNECTED, APIERR_BADPARAMETER},  // the end of nothing
        {1, 9, 0xC0, 0x7F, LS_CONNECTED, APIERR_BADPARAMETER},                // no such rate index
    };
    uint8_t saved4 = tx->Capabilities[4], saved5 = tx->Capabilities[5];
    for (auto& c : cases) {
        tx->Capabilities[4] = c.cap4;
        tx->Capabilities[5] = c.cap5;
        tx->Line_state = c.line_state;
        VellSpeechArgs p{};
        p.coding = c.coding;
        p.rate = c.rate;
        char d[4] = {};
        p.data = d;
        p.data_len = 4;
        EXPECT_EQ(VellSpeechPlayData(tx, &p), -1) << c.coding << " " << c.rate;
        EXPECT_EQ(p.result.code, c.code) << c.coding << " " << c.rate;
        EXPECT_EQ(+tx->Play_rec_state, 0);
    }
    tx->Capabilities[4] = saved4;
    tx->Capabilities[5] = saved5;
    tx->Line_state = LS_CONNECTED;
}

TEST_F(SpeechTest, PlayStoppedByTheCallerOrByVoxLink) {
    struct Case {
        bool voxlink;
        int status;
    } cases[] = {{false, WH_STATUS_USER_TERMINATED}, {true, WH_STATUS_VV}};
    for (auto& c : cases) {
        call();
        board().set_pipe_capacity(1024);
        auto played = samples(4000);
        VellSpeechArgs p{};
        p.coding = 1;
        p.rate = 1;
        p.data = reinterpret_cast<char*>(played.data());
        p.data_len = 4000;
        static int pieces;
        pieces = 0;
        if (c.voxlink)
            board().raise(0, NINT_TONE_DETECT, 0x80 | 124);
        else
            p.stop_func = [](VellLine*, int) { return ++pieces > 3 ? 1 : 0; };
        EXPECT_EQ(VellSpeechPlayData(tx, &p), -1);
        EXPECT_EQ(p.result.status_class, c.status);
        EXPECT_EQ(+tx->Line_state, LS_CONNECTED);
        EXPECT_EQ(+tx->Play_rec_state, 0);
        EXPECT_LT(board().played(0).size(), 4000u);
        // The stop went to the board through the discarding of what the driver still held.
        auto end = sent(0, NCMD_SPEECH_ALTER);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0].arg, 0);
        EXPECT_FALSE(end[0].sync);
    }
}

TEST_F(SpeechTest, PadCountFormAtTheEndWhenTheBoardOffersIt) {
    call();
    tx->Capabilities[8] |= 0x01;
    auto played = samples(700);
    VellSpeechArgs p{};
    p.coding = 1;
    p.rate = 1;
    p.data = reinterpret_cast<char*>(played.data());
    p.data_len = 700;
    EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
    p.rate = VELL_SPEECH_END;
    EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
    auto end = sent(0, NCMD_SPEECH_ALTER);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].arg, 8);
    EXPECT_EQ(end[0].data, (std::vector<uint8_t>{700 >> 8, 700 & 0xFF}));
    EXPECT_EQ(board().played(0), played);
}

TEST_F(SpeechTest, ChangedParametersEndThePlayAndStartANewOne) {
    call();
    auto first = samples(300), second = samples(200, 9);
    VellSpeechArgs p{};
    p.coding = 1;
    p.rate = 1;
    p.data = reinterpret_cast<char*>(first.data());
    p.data_len = 300;
    EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
    p.coding = 2;
    p.data = reinterpret_cast<char*>(second.data());
    p.data_len = 200;
    EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
    p.rate = VELL_SPEECH_END;
    EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
    auto params = sent(0, NCMD_SPEECH_PARAMS);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1].data[2], 2);
    EXPECT_EQ(sent(0, NCMD_SPEECH_START).size(), 2u);
    auto all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(board().played(0), all);
}

TEST_F(SpeechTest, EachWayARecordingEnds) {
    struct Case {
        const char* name;
        int max_time;
        bool stop;
        bool caller_end;
        bool digit;
        bool alert;
        int status, code;
        const char* trace;
    } cases[] = {
        {"silence", 0, false, false, false, false, WH_STATUS_TIMEOUT, 1, "record silence timeout"},
        {"time", 1500, false, false, false, false, WH_STATUS_TIMEOUT, 0, "record timeout"},
        {"stop function", 0, true, false, false, false, WH_STATUS_USER_TERMINATED, 0, "record user termination"},
        {"caller", 0, false, true, false, false, 0, 0, "record done"},
        {"digit", 0, false, false, true, false, 0, 0, "record done"},
        {"alert", 0, false, false, false, true, WH_STATUS_ALERT, 7, "record done"},
    };
    for (auto& c : cases) {
        call();
        trace_lines().clear();
        auto heard = samples(1500);
        board().speak(1, std::vector<uint8_t>(heard.begin(), heard.begin() + 1000), 100);
        board().speak(1, std::vector<uint8_t>(heard.begin() + 1000, heard.end()), 400);
        VellSpeechArgs r = recording(c.max_time || c.stop || c.caller_end || c.digit || c.alert ? 0 : 2000);
        r.max_time = c.max_time;
        static int polls;
        polls = 0;
        if (c.stop) r.stop_func = [](VellLine*, int) { return ++polls > 8 ? 1 : 0; };
        if (c.alert) rx->Alert_ctl = 1;
        std::vector<uint8_t> got;
        char buf[600];
        r.data = buf;
        r.data_len = sizeof buf;
        int n;
        while ((n = VellSpeechRecordData(rx, &r)) > 0) {
            got.insert(got.end(), buf, buf + n);
            if (got.size() < heard.size()) continue;
            if (c.caller_end) r.rate = VELL_SPEECH_END;
            if (c.digit) {
                VellToneArgs t{};
                t.tone = '#';
                t.timeout = 100;
                t.tone_kind = 90;
                EXPECT_EQ(VellTonePlay(tx, &t), 0);
            }
            if (c.alert) {
                VellLineArgs a{};
                a.unit = 1;
                a.alert_value = 7;
                VellLineAlert(&a);
            }
        }
        EXPECT_EQ(n, 0) << c.name;
        if (!c.stop && !c.max_time) {
            EXPECT_EQ(got, heard) << c.name;
        }
        EXPECT_EQ(r.result.status_class, c.status) << c.name;
        EXPECT_EQ(r.result.code, c.code) << c.name;
        EXPECT_EQ(r.term_digit, c.digit ? '#' : 255) << c.name;
        EXPECT_TRUE(traced(c.trace)) << c.name;
        EXPECT_EQ(+rx->Play_rec_state, 0) << c.name;
        EXPECT_EQ(+rx->Line_state, LS_CONNECTED) << c.name;
    }
}

TEST_F(SpeechTest, RecordingSilenceTimeFollowsTheCountryLimit) {
    call();
    struct Case {
        int silence_time, max_sil, code;
    } cases[] = {{0, 5, 5}, {9000, 5, 5}, {300, 5, 3}, {30000, 0, 255}, {1001, 0, 11}};
    for (auto& c : cases) {
        board().clear_log(1);
        rx->country.max_sil_timeout = static_cast<uint8_t>(c.max_sil);
        VellSpeechArgs r = recording(c.silence_time);
        char buf[16];
        r.data = buf;
        r.data_len = sizeof buf;
        board().speak(1, {1, 2, 3}, 50);
        EXPECT_EQ(VellSpeechRecordData(rx, &r), 3);
        auto params = sent(1, NCMD_SPEECH_PARAMS);
        ASSERT_EQ(params.size(), 1u);
        EXPECT_EQ(params[0].data[13], c.code) << c.silence_time;
        r.rate = VELL_SPEECH_END;
        while (VellSpeechRecordData(rx, &r) > 0) {
        }
    }
}

TEST_F(SpeechTest, FilesAndStreamsCarryThePlayToTheRecording) {
    call();
    auto played = samples(2500);
    sim::kestra::write_file("hello.raw", played);
    // Channel 1 records into a stream of speech records; channel 0 plays the file, then a '5' ends
    // the recording, whose digit goes back into the stream's parameters.
    VellInfopktArgs open{};
    open.path = const_cast<char*>("recorded.ipk");
    open.mode = const_cast<char*>("w");
    VellInfopkt* out = VellInfopktOpen(&open);
    ASSERT_NE(out, nullptr);
    VellSpeechArgs r = recording(0);
    r.stream = out;
    both(
        [&] {
            await_recording(1);
            VellSpeechArgs p{};
            p.coding = 1;
            p.rate = 1;
            p.file = const_cast<char*>("hello.raw");
            EXPECT_EQ(VellSpeechPlayFile(tx, &p), 0);
            EXPECT_TRUE(ok(p.result));
            VellToneArgs t{};
            t.tone = '5';
            t.timeout = 100;
            t.tone_kind = 90;
            EXPECT_EQ(VellTonePlay(tx, &t), 0);
        },
        [&] { EXPECT_EQ(VellSpeechRecord(rx, &r), 0); });
    EXPECT_TRUE(ok(r.result));
    EXPECT_EQ(r.term_digit, '5');
    open.stream = out;
    VellInfopktClose(&open);
    EXPECT_EQ(board().played(0), played);
    EXPECT_TRUE(traced("play 2500"));

    // The stream plays back on channel 1 and channel 0 records it into a file.
    open = {};
    open.path = const_cast<char*>("recorded.ipk");
    open.mode = const_cast<char*>("r");
    VellInfopkt* in = VellInfopktOpen(&open);
    ASSERT_NE(in, nullptr);
    VellInfopktArgs g{};
    g.stream = in;
    char* first = VellInfopktGet(&g);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(le16(first), IP_SPEECH_PARAMETERS);
    EXPECT_EQ(static_cast<uint8_t>(first[10]), '5');
    g.offset = 0;
    g.whence = SEEK_SET;
    VellInfopktFseek(&g);
    VellSpeechArgs back = recording(1000);
    back.file = const_cast<char*>("back.raw");
    VellSpeechArgs p{};
    p.stream = in;
    p.coding = 1;
    board().clear_log(0);
    both(
        [&] {
            await_recording(0);
            EXPECT_EQ(VellSpeechPlay(rx, &p), 0);
        },
        [&] { EXPECT_EQ(VellSpeechRecordFile(tx, &back), 0); });
    EXPECT_TRUE(ok(p.result));
    open.stream = in;
    VellInfopktClose(&open);
    std::ifstream f("back.raw", std::ios::binary);
    std::vector<uint8_t> again((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(again, played);
}

TEST_F(SpeechTest, PromptsPlayByIndex) {
    call();
    auto one = samples(1200, 1), two = samples(2100, 2);
    sim::kestra::write_file("menu.ipk", prompt_file({one, two}));
    VellInfopktArgs o{};
    o.path = const_cast<char*>("menu.ipk");
    o.mode = const_cast<char*>("r");
    void* prompt = VellPromptOpen(&o);
    ASSERT_NE(prompt, nullptr);
    VellSpeechArgs p{};
    p.prompt = prompt;
    p.prompt_index = 1;
    EXPECT_EQ(VellPromptPlay(tx, &p), 0);
    EXPECT_TRUE(ok(p.result));
    EXPECT_EQ(board().played(0), two);
    p.prompt_index = 2;  // the count
    EXPECT_EQ(VellPromptPlay(tx, &p), -1);
    EXPECT_EQ(p.result.code, APIERR_BADPARAMETER);
    o.prompt = prompt;
    EXPECT_EQ(VellPromptClose(&o), 0);
}

TEST_F(SpeechTest, PromptFilesThatAreNotPromptTables) {
    std::vector<uint8_t> lying;  // a table that claims more entries than its record holds
    std::vector<uint8_t> table(12, 0);
    put32(table.data(), 1000);
    record(lying, IP_PROMPT_TABLE, table);
    std::vector<uint8_t> other;
    record(other, IP_SPEECH_END, {});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"lying", lying}, {"other", other}, {"empty", {}}};
    for (auto& c : cases) {
        sim::kestra::write_file("bad.ipk", c.bytes);
        VellInfopktArgs o{};
        o.path = const_cast<char*>("bad.ipk");
        o.mode = const_cast<char*>("r");
        EXPECT_EQ(VellPromptOpen(&o), nullptr) << c.name;
        EXPECT_EQ(o.result.code, APIERR_FILEFORMAT) << c.name;
    }
}

TEST_F(SpeechTest, DtmfDigitsSplitTheirLengthAndEndWithToneDone) {
    call();
    struct Case {
        int tone, ms;
        int length;
        int code;
    } cases[] = {{'5', 100, 20, 0x15}, {'0', 1000, 200, 0x1A}, {'#', 2000, 200, 0x2C}, {'D', 5, 1, 0x10},
                 {'A', 19200, 255, 0xFD}};
    for (auto& c : cases) {
        board().clear_log(0);
        VellToneArgs t{};
        t.tone = c.tone;
        t.timeout = c.ms;
        t.tone_kind = 90;
        DWORD start = GetTickCount();
        EXPECT_EQ(VellTonePlay(tx, &t), 0) << c.ms;
        EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(c.ms < 19126 ? c.ms : 19125)) << c.ms;
        auto len = sent(0, NCMD_TONE_LEN);
        ASSERT_EQ(len.size(), 2u);
        EXPECT_EQ(len[0].arg, c.length) << c.ms;
        EXPECT_EQ(len[1].arg, tx->country.Tone_length);
        auto dial = sent(0, NCMD_DIAL_DTMF);
        ASSERT_EQ(dial.size(), 1u);
        EXPECT_EQ(dial[0].arg, c.code) << c.ms;
    }
    VellToneArgs bad{};
    bad.tone = 'x';
    bad.timeout = 100;
    bad.tone_kind = 90;
    EXPECT_EQ(VellTonePlay(tx, &bad), -1);
    EXPECT_EQ(bad.result.code, APIERR_BADPARAMETER);
    bad = {};
    bad.tone_kind = 90;
    EXPECT_EQ(VellTonePlay(tx, &bad), -1);  // no duration
}

TEST_F(SpeechTest, BeepIsCutToItsLongestAndRestoresTheLevels) {
    call();
    VellToneArgs t{};
    t.timeout = 2000;
    t.beep_tone = 40;
    t.beep_level = -30;
    EXPECT_EQ(VellTonePlayBeep(tx, &t), 0);
    auto len = sent(0, NCMD_TONE_LEN);
    ASSERT_EQ(len.size(), 2u);
    EXPECT_EQ(len[0].arg, 255);  // 1,275 ms
    auto levels = sent(0, NCMD_TRANSMIT_LEVELS);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].data, (std::vector<uint8_t>{static_cast<uint8_t>(-40), static_cast<uint8_t>(-40),
                                                    static_cast<uint8_t>(-40)}));
    EXPECT_EQ(sent(0, NCMD_PLAY_TONE)[0].arg, 0);  // no tone 40
}

TEST_F(SpeechTest, OlderFamilyRecordsWithItsOwnCommands) {
    board({channel(0, 2)});
    VellLine* l = attach(0);
    l->Line_state = LS_CONNECTED;
    l->Capabilities[4] |= 0xC0;
    l->Capabilities[5] |= 0x04;
    l->config.v_silence_thresh = 9;
    l->config.v_silence_wait = 4;
    VellSpeechArgs r = recording(2000);
    r.rate = 1;
    char buf[64];
    r.data = buf;
    r.data_len = sizeof buf;
    board().speak(0, {5, 6, 7, 8}, 20);
    EXPECT_EQ(VellSpeechRecordData(l, &r), 4);
    std::vector<std::pair<int, int>> got;
    for (auto& c : board().commands(0)) got.emplace_back(c.code, c.arg);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{OCMD_BIT_RATE, (1790000 / 8000) & 0xFF},
                                                     {OCMD_SILENCE_THRESHHOLD, 9},
                                                     {OCMD_SET_SILENCE_TIMEOUT, 6},
                                                     {OCMD_SET_SILENCE_WAIT, 4},
                                                     {OCMD_ENABLE_SILENCE_REMOVAL, 0},
                                                     {OCMD_START_RECORDING, 0}}));
    r.rate = VELL_SPEECH_END;
    EXPECT_EQ(VellSpeechRecordData(l, &r), 0);
    EXPECT_TRUE(board().sent(0, OCMD_STOP_RECORDING));
}

}  // namespace

namespace {

TEST_F(SpeechTest, DigitsDuringAPlayReachTheToneBuffer) {
    call();
    VellToneArgs on{};
    on.detect_mode = 1;
    VellToneDetectEnable(tx, &on);
    auto played = samples(5000);
    VellSpeechArgs p{};
    p.coding = 1;
    p.rate = 1;
    p.data = reinterpret_cast<char*>(played.data());
    p.data_len = 5000;
    both([&] { EXPECT_EQ(VellSpeechPlayData(tx, &p), 0); },
         [&] {
             VellToneArgs t{};
             t.tone = '7';
             t.timeout = 50;
             t.tone_kind = 90;
             EXPECT_EQ(VellTonePlay(rx, &t), 0);
         });
    p.rate = VELL_SPEECH_END;
    EXPECT_EQ(VellSpeechPlayData(tx, &p), 0);
    EXPECT_TRUE(ok(p.result));
    VellToneArgs get{};
    get.timeout = 100;
    EXPECT_EQ(VellToneGet(tx, &get), '7');
}

}  // namespace
