// A channel's side of a fax call as the board's firmware runs it: the role it took, the parameters
// its host gave, the page being sent, and what waits for its host in arrival order (page data and
// the events that came after it).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace sim::kestra {

struct HostItem {
    bool event = false;
    uint8_t code = 0, data = 0;
    std::vector<uint8_t> bytes;  // the event's data, or page data
};

struct FaxLink {
    enum Role { kNone, kTransmitter, kReceiver };
    Role armed = kNone;
    bool in_page = false;
    int resolution = 0, width = 0;
    int next_resolution = 0;
    int tx_format = 0, rx_format = 0;
    std::array<uint8_t, 20> id{};  // as the host gave it: the characters from the last to the first
    bool id_given = false;
    std::vector<uint8_t> page;  // the data of the page being sent
    int pages = 0;
    size_t sent_bytes = 0;  // page data of the whole call
    std::deque<HostItem> to_host;
    // Scripted behaviour of this channel as a receiver or transmitter.
    int refuse_training = 0;
    std::set<int> rtn_pages;
    long drop_after = -1;
};

}  // namespace sim::kestra
