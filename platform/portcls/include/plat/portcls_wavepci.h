// Test-facing side of the port class's wave PCI streaming: a pin instance of a wave PCI filter as the
// port keeps it. The client's data reaches the miniport's stream as scatter-gather mappings that the
// stream takes with GetMapping and gives back with ReleaseMapping; the port serves the stream when its
// service group is notified and revokes mappings when the client cancels.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "portcls/portcls.h"

namespace plat::portcls {

class WavePciPin {
public:
    // The format comes from the miniport's intersection of `range` with the pin (the size asked first).
    static NTSTATUS open(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, const KSDATARANGE_AUDIO& range,
                         std::unique_ptr<WavePciPin>* out);
    // The format as given (FormatSize must lie inside the bytes).
    static NTSTATUS open_format(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin,
                                const std::vector<uint8_t>& format, std::unique_ptr<WavePciPin>* out);
    ~WavePciPin();
    WavePciPin(const WavePciPin&) = delete;
    WavePciPin& operator=(const WavePciPin&) = delete;

    // The port moves through every state in between, as kernel streaming does.
    NTSTATUS set_state(KSSTATE state);
    KSSTATE state() const { return state_; }
    NTSTATUS position(ULONGLONG* position);
    const std::vector<uint8_t>& format() const { return format_; }
    const WAVEFORMATEX& wave() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(format_.data() + sizeof(KSDATAFORMAT));
    }
    PMINIPORTWAVEPCISTREAM stream() const { return stream_; }
    PDMACHANNEL dma_channel() const { return dma_; }
    PSERVICEGROUP service_group() const { return group_; }

    // Bytes of each mapping the port cuts the client's buffers into (a page by default).
    void set_mapping_size(ULONG bytes) { mapping_size_ = bytes ? bytes : 1; }
    // Render: the client's data, cut into mappings. Capture: room for that many bytes.
    void write(const void* data, size_t bytes);
    void read(size_t bytes);
    // Capture: the bytes of the mappings given back so far, in the order they came back.
    std::vector<uint8_t> take_captured();

    size_t mappings_waiting() const { return waiting_.size(); }      // not yet taken
    size_t mappings_held() const { return held_.size(); }            // taken, not given back
    uint64_t bytes_released() const { return bytes_released_; }     // of mappings given back
    unsigned releases() const { return releases_; }
    unsigned services() const { return services_; }
    // Releases of tags the stream did not hold (a fault of the stream).
    unsigned stray_releases() const { return stray_releases_; }
    // The tag of the n-th mapping the stream holds (oldest first), or null.
    PVOID held_tag(size_t n) const { return n < held_.size() ? held_[n].tag : nullptr; }
    // The client cancels: the port revokes the held mappings from `first` to `last` (tags as given to
    // GetMapping) and forgets those it held when it called.
    NTSTATUS revoke(PVOID first, PVOID last, ULONG* revoked);
    // Called (with the mapping's tag) each time the stream gives a mapping back.
    void on_release(std::function<void(PVOID)> hook) { on_release_ = std::move(hook); }

    void serve();  // what the port does when the stream's service group is served

private:
    struct Mapping {
        PVOID tag;
        PUCHAR buffer;  // non-paged pool, so the device reaches it by physical address
        ULONG bytes;
    };
    class PortStream;
    class Sink;
    WavePciPin() = default;
    static NTSTATUS create(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, std::vector<uint8_t> format,
                           std::unique_ptr<WavePciPin>* out);
    void queue(const void* data, size_t bytes);
    NTSTATUS get_mapping(PVOID tag, PPHYSICAL_ADDRESS physical, PVOID* virtual_address, PULONG byte_count);
    NTSTATUS release_mapping(PVOID tag);
    std::deque<Mapping>::iterator newest_held(PVOID tag);
    static void free_mapping(Mapping& m);

    bool capture_ = false;
    std::vector<uint8_t> format_;
    PMINIPORTWAVEPCISTREAM stream_ = nullptr;
    PDMACHANNEL dma_ = nullptr;
    PSERVICEGROUP group_ = nullptr;
    PortStream* port_stream_ = nullptr;
    Sink* sink_ = nullptr;
    KSSTATE state_ = KSSTATE_STOP;
    ULONG mapping_size_ = PAGE_SIZE;
    std::deque<Mapping> waiting_, held_;
    std::vector<uint8_t> captured_;
    uint64_t bytes_released_ = 0;
    unsigned releases_ = 0, services_ = 0, stray_releases_ = 0;
    std::function<void(PVOID)> on_release_;
    PDEVICE_OBJECT fdo_ = nullptr;
    bool paused_for_power_ = false;
    friend void set_device_power(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
};

}  // namespace plat::portcls
