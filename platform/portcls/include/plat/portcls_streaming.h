// Test-facing side of the port class's streaming: a subdevice's filter description, property
// requests to its filter, pins and nodes, wave pins created from a data range or a format, their
// states, positions and cyclic buffers, and device power changes in the port class's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "portcls/portcls.h"

namespace plat::portcls {

// The filter descriptor the subdevice's miniport describes itself with, or null.
const PCFILTER_DESCRIPTOR* filter_descriptor(PDEVICE_OBJECT fdo, std::string_view subdevice);

// What a client hands a wave filter: a PCM data range, and a plain PCM format (82 bytes) with the
// format tag given.
KSDATARANGE_AUDIO pcm_range(ULONG min_rate, ULONG max_rate, ULONG channels, ULONG min_bits = 16, ULONG max_bits = 16);
std::vector<uint8_t> pcm_format(ULONG rate, USHORT channels, USHORT bits = 16, USHORT tag = WAVE_FORMAT_PCM);

enum class Target { Filter, Pin, Node };
struct PropertyResult {
    NTSTATUS status;
    ULONG value_size;          // as the handler left it: bytes written, or needed
    ULONG instance_size;       // as the handler left it
};
// A property request to the filter, to pin `id` or to node `id`, handed to the handler of the matching
// item of that element's automation table. The instance and value buffers are exactly as large as
// given, so a handler that reads or writes past them is caught. A request on a pin instance names
// that instance's stream as its minor target.
PropertyResult property(PDEVICE_OBJECT fdo, std::string_view subdevice, Target target, ULONG id, const GUID& set,
                        ULONG property_id, ULONG verb, std::vector<uint8_t> instance, std::vector<uint8_t>* value,
                        PUNKNOWN minor_target = nullptr);

// An event request to node `id` of the subdevice's filter, handed to the handler of the matching event
// item of the node's automation table (STATUS_NOT_FOUND without one).
NTSTATUS event(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG id, const GUID& set, ULONG event_id, ULONG verb,
               PKSEVENT_ENTRY entry);
// What miniports asked their ports' IPortEvents for: events generated, entries added.
struct GeneratedEvent {
    GUID set;
    ULONG id;
    bool pin_event;
    ULONG pin;
    bool node_event;
    ULONG node;
};
const std::vector<GeneratedEvent>& generated_events();
const std::vector<PKSEVENT_ENTRY>& added_events();

// A pin instance of a wave cyclic filter, as the port keeps it: the miniport's stream, its DMA channel
// and the cyclic buffer the port copies into (render) or out of (capture) at the position the stream
// reports, each time the stream's service group is served.
class WavePin {
public:
    // The format comes from the miniport's intersection of `range` with the pin (the size asked first).
    static NTSTATUS open(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, const KSDATARANGE_AUDIO& range,
                         std::unique_ptr<WavePin>* out);
    // The format as given (FormatSize must lie inside the bytes).
    static NTSTATUS open_format(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin,
                                const std::vector<uint8_t>& format, std::unique_ptr<WavePin>* out);
    ~WavePin();
    WavePin(const WavePin&) = delete;
    WavePin& operator=(const WavePin&) = delete;

    NTSTATUS set_state(KSSTATE state);
    KSSTATE state() const { return state_; }
    NTSTATUS set_format(const std::vector<uint8_t>& format);
    NTSTATUS position(ULONG* position);
    const std::vector<uint8_t>& format() const { return format_; }
    const WAVEFORMATEX& wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format_.data() + sizeof(KSDATAFORMAT)); }
    ULONG buffer_size() const { return dma_ ? dma_->BufferSize() : 0; }
    ULONG framing() const { return framing_; }
    PMINIPORTWAVECYCLICSTREAM stream() const { return stream_; }

    // Render: bytes the port copies into the buffer as the stream frees it (silence when none are left).
    void write(const void* data, size_t bytes);
    size_t queued() const { return queue_.size() - queue_pos_; }
    // Capture: bytes the port copied out of the buffer so far.
    std::vector<uint8_t> take_captured();
    unsigned services() const { return services_; }

    void serve();  // what the port does when the service group is served

private:
    WavePin() = default;
    static NTSTATUS create(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, std::vector<uint8_t> format,
                           std::unique_ptr<WavePin>* out);
    void fill(ULONG from, ULONG to);

    class Sink;
    PDEVICE_OBJECT fdo_ = nullptr;
    ULONG pin_ = 0;
    bool capture_ = false;
    std::vector<uint8_t> format_;
    PMINIPORTWAVECYCLICSTREAM stream_ = nullptr;
    PDMACHANNEL dma_ = nullptr;
    PSERVICEGROUP group_ = nullptr;
    Sink* sink_ = nullptr;
    ULONG framing_ = 0;
    KSSTATE state_ = KSSTATE_STOP;
    ULONG cursor_ = 0;  // where the port writes (render) or reads (capture) next
    std::vector<uint8_t> queue_;
    size_t queue_pos_ = 0;
    std::vector<uint8_t> captured_;
    unsigned services_ = 0;
    bool paused_for_power_ = false;
    friend void set_device_power(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
};

// A device power change as the port class delivers it: running pins pause, the miniports' power
// notifications and the adapter's power interface follow (the adapter first on the way up, last on
// the way down), and the pins paused for it run again once the device is back in D0.
void set_device_power(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);

}  // namespace plat::portcls
