// The port class's streaming side as a client reaches it: filter descriptions, property requests,
// wave cyclic pin instances with their cyclic buffers, and device power changes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "internal.h"
#include "pins.h"
#include "plat/portcls_streaming.h"
#include "plat/portcls_wavepci.h"

namespace plat::portcls {

namespace {

// Drives miniports from the client's side: it finds a subdevice's miniport by name, reads its
// filter descriptor, dispatches property and event requests through the automation tables, and
// runs wave cyclic streams. A WavePin owns the stream, DMA channel and service group that
// NewStream returns, and its sink joins that group. serve then moves bytes between the cyclic
// buffer and the pin's queues, with cursor_ marking how far it got. Pins are listed in open_pins
// from the end of create until destruction, so that set_device_power can pause and resume them.
std::vector<WavePin*>& open_pins() {
    static std::vector<WavePin*> pins;
    return pins;
}

// The miniport of a subdevice, as the port was bound to it.
PUNKNOWN miniport_of(PDEVICE_OBJECT fdo, std::string_view name, GUID* port_class = nullptr) {
    // The pointer is borrowed, without a reference of its own. port_class is written only on a
    // match, so callers should initialise it.
    for (const auto& s : subdevices(fdo))
        if (s.name == name) {
            if (port_class) *port_class = s.port_class;
            return s.miniport;
        }
    return nullptr;
}

}  // namespace

KSDATARANGE_AUDIO pcm_range(ULONG min_rate, ULONG max_rate, ULONG channels, ULONG min_bits, ULONG max_bits) {
    KSDATARANGE_AUDIO r{};
    r.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    r.MaximumChannels = channels;
    r.MinimumBitsPerSample = min_bits;
    r.MaximumBitsPerSample = max_bits;
    r.MinimumSampleFrequency = min_rate;
    r.MaximumSampleFrequency = max_rate;
    return r;
}

std::vector<uint8_t> pcm_format(ULONG rate, USHORT channels, USHORT bits, USHORT tag) {
    // The wave format follows the header directly, giving 64 + 18 = 82 bytes, and FormatSize
    // covers both parts.
    std::vector<uint8_t> f(sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    auto* h = reinterpret_cast<KSDATAFORMAT*>(f.data());
    h->FormatSize = (ULONG)f.size();
    h->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    h->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    h->Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // For 44100 Hz, 2 channels and 16 bits this gives 176400 bytes per second and a block of 4
    // bytes. The tag goes in as given, while the SubFormat above stays PCM.
    WAVEFORMATEX w{tag, channels, rate, rate * channels * bits / 8, (WORD)(channels * bits / 8), bits, 0};
    std::memcpy(f.data() + sizeof(KSDATAFORMAT), &w, sizeof w);
    return f;
}

const PCFILTER_DESCRIPTOR* filter_descriptor(PDEVICE_OBJECT fdo, std::string_view subdevice) {
    // The cast is unchecked and relies on the registered unknown being the miniport's IMiniport
    // pointer. A null result of miniport_of stays null and is caught below.
    auto* miniport = static_cast<IMiniport*>(miniport_of(fdo, subdevice));
    PPCFILTER_DESCRIPTOR descriptor = nullptr;
    if (!miniport || !NT_SUCCESS(miniport->GetDescription(&descriptor))) return nullptr;
    return descriptor;
}

// Picks the automation table of the filter, pin or node and calls the first item matching set and
// id. The status tells how far the search came: STATUS_INVALID_PARAMETER for a missing descriptor
// or an id out of range, STATUS_NOT_FOUND for no table or no such property,
// STATUS_INVALID_DEVICE_REQUEST for a property without that verb or a handler, and otherwise the
// handler's own result.
PropertyResult property(PDEVICE_OBJECT fdo, std::string_view subdevice, Target target, ULONG id, const GUID& set,
                        ULONG property_id, ULONG verb, std::vector<uint8_t> instance, std::vector<uint8_t>* value,
                        PUNKNOWN minor_target) {
    PropertyResult result{STATUS_INVALID_PARAMETER, 0, (ULONG)instance.size()};
    PUNKNOWN miniport = miniport_of(fdo, subdevice);
    const PCFILTER_DESCRIPTOR* d = filter_descriptor(fdo, subdevice);
    if (!d) return result;
    const PCAUTOMATION_TABLE* table = d->AutomationTable;
    if (target == Target::Pin) {
        if (id >= d->PinCount) return result;
        table = d->Pins[id].AutomationTable;
    } else if (target == Target::Node) {
        if (id >= d->NodeCount) return result;
        table = d->Nodes[id].AutomationTable;
    }
    result.status = STATUS_NOT_FOUND;
    if (!table) return result;
    for (ULONG i = 0; i < table->PropertyCount; ++i) {
        const PCPROPERTY_ITEM& item = table->Properties[i];
        if (!IsEqualGUID(*item.Set, set) || item.Id != property_id) continue;
        if (!(item.Flags & verb) || !item.Handler) {
            result.status = STATUS_INVALID_DEVICE_REQUEST;
            return result;
        }
        // Exactly the bytes the client gave, so an overrun is seen.
        auto instance_copy = std::make_unique<uint8_t[]>(instance.size() ? instance.size() : 1);
        if (!instance.empty()) std::memcpy(instance_copy.get(), instance.data(), instance.size());
        size_t value_size = value ? value->size() : 0;
        auto value_copy = std::make_unique<uint8_t[]>(value_size ? value_size : 1);
        if (value_size) std::memcpy(value_copy.get(), value->data(), value_size);
        PCPROPERTY_REQUEST request{};
        request.MajorTarget = miniport;
        request.MinorTarget = minor_target;
        // Filter and pin requests carry no node, which is marked by all bits set.
        request.Node = target == Target::Node ? id : (ULONG)-1;
        request.PropertyItem = &item;
        request.Verb = verb;
        request.InstanceSize = (ULONG)instance.size();
        // Empty buffers go in as null with size 0, which lets a client ask for the needed size;
        // the one-byte allocation is never shown to the handler.
        request.Instance = instance.empty() ? nullptr : instance_copy.get();
        request.ValueSize = (ULONG)value_size;
        request.Value = value_size ? value_copy.get() : nullptr;
        result.status = item.Handler(&request);
        // The handler may raise ValueSize to report what it needs, so a request with no value can
        // come back with value_size 4.
        result.value_size = request.ValueSize;
        result.instance_size = request.InstanceSize;
        // Copies by the client's original size, not by request.ValueSize, so a larger reported
        // size cannot run past either buffer. This happens whatever the status is.
        if (value_size) std::memcpy(value->data(), value_copy.get(), value_size);
        return result;
    }
    return result;
}

// Looks at node tables only. Unlike property, it passes over a matching item without a handler, so
// that case ends as STATUS_NOT_FOUND, and the verb is left for the handler to judge.
NTSTATUS event(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG id, const GUID& set, ULONG event_id, ULONG verb,
               PKSEVENT_ENTRY entry) {
    const PCFILTER_DESCRIPTOR* d = filter_descriptor(fdo, subdevice);
    if (!d || id >= d->NodeCount) return STATUS_INVALID_PARAMETER;
    const PCAUTOMATION_TABLE* table = d->Nodes[id].AutomationTable;
    for (ULONG i = 0; table && i < table->EventCount; ++i) {
        const PCEVENT_ITEM& item = table->Events[i];
        if (!IsEqualGUID(*item.Set, set) || item.Id != event_id || !item.Handler) continue;
        PCEVENT_REQUEST request{};
        request.MajorTarget = miniport_of(fdo, subdevice);
        request.Node = id;
        request.EventItem = &item;
        request.EventEntry = entry;
        request.Verb = verb;
        return reinterpret_cast<PCPFNEVENT_HANDLER>(item.Handler)(&request);
    }
    return STATUS_NOT_FOUND;
}

const std::vector<GeneratedEvent>& generated_events() { return detail::state().generated_events; }
const std::vector<PKSEVENT_ENTRY>& added_events() { return detail::state().added_events; }

// The port's member of the stream's service group.
class WavePin::Sink : public detail::PinSink<WavePin> {
public:
    using PinSink::PinSink;
};

// Shares detail::open_pin with the wave PCI pins; the create function passed in is what makes the
// pin a wave cyclic one.
NTSTATUS WavePin::open(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, const KSDATARANGE_AUDIO& range,
                       std::unique_ptr<WavePin>* out) {
    return detail::open_pin(&WavePin::create, fdo, subdevice, pin, range, out);
}

NTSTATUS WavePin::open_format(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin,
                              const std::vector<uint8_t>& format, std::unique_ptr<WavePin>* out) {
    return detail::open_pin(&WavePin::create, fdo, subdevice, pin, format, out);
}

NTSTATUS WavePin::create(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, std::vector<uint8_t> format,
                         std::unique_ptr<WavePin>* out) {
    GUID port_class{};
    PUNKNOWN unknown = miniport_of(fdo, subdevice, &port_class);
    // The port class has to be checked before the static_cast below, which has no runtime check
    // and would treat any other miniport as wave cyclic.
    if (!unknown || !IsEqualGUID(port_class, CLSID_PortWaveCyclic)) return STATUS_INVALID_DEVICE_REQUEST;
    const PCFILTER_DESCRIPTOR* d = filter_descriptor(fdo, subdevice);
    if (!d || pin >= d->PinCount) return STATUS_INVALID_PARAMETER;
    auto* miniport = static_cast<IMiniportWaveCyclic*>(static_cast<IMiniport*>(unknown));
    std::unique_ptr<WavePin> p(new WavePin);
    p->fdo_ = fdo;
    p->pin_ = pin;
    // Data flow is seen from the filter: data going out of it reaches the client, which makes the
    // pin a capture pin.
    p->capture_ = d->Pins[pin].KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
    // Stored in the pin before NewStream, so the pointer handed to the miniport refers to memory
    // that lasts beyond the call.
    p->format_ = std::move(format);
    NTSTATUS status = miniport->NewStream(&p->stream_, nullptr, NonPagedPool, pin, p->capture_,
                                          reinterpret_cast<PKSDATAFORMAT>(p->format_.data()), &p->dma_, &p->group_);
    if (!NT_SUCCESS(status)) {
        // Clears whatever a failed call may have written, because p's destructor runs on return
        // and releases every pointer that is not null.
        p->stream_ = nullptr;
        p->dma_ = nullptr;
        p->group_ = nullptr;
        return status;
    }
    // Asks for a notification every 10 ms and keeps the resulting frame size in framing_.
    p->stream_->SetNotificationFreq(10, &p->framing_);
    p->sink_ = new (NonPagedPool, MakePoolTag("PcSk")) Sink(p.get());
    // This reference belongs to the pin, apart from the one the group takes for its member.
    p->sink_->NonDelegatingAddRef();
    p->group_->AddMember(p->sink_);
    // Listed last, so a pin whose creation failed is never seen by set_device_power.
    open_pins().push_back(p.get());
    *out = std::move(p);
    return STATUS_SUCCESS;
}

WavePin::~WavePin() {
    // Leaves the list before teardown starts. The stream is stopped and released ahead of the DMA
    // channel it works on, and the sink leaves the group while the pin still holds its reference
    // to that group. Null checks cover a pin that create gave up on.
    std::erase(open_pins(), this);
    if (stream_) {
        if (state_ != KSSTATE_STOP) stream_->SetState(KSSTATE_STOP);
        stream_->Release();
    }
    if (sink_) sink_->leave(group_);
    if (group_) group_->Release();
    if (dma_) dma_->Release();
}

// Going from stop to run calls SetState for acquire, pause and run in turn. If one step fails,
// state_ keeps the last state reached and nothing is rolled back.
NTSTATUS WavePin::set_state(KSSTATE state) {
    // The port moves through every state in between, as kernel streaming does.
    while (state_ != state) {
        KSSTATE next = (KSSTATE)(state_ < state ? state_ + 1 : state_ - 1);
        // A render stream gets its whole buffer filled before it can run, so the device starts on
        // client data or silence instead of old contents. Coming back from run to pause does not
        // refill, which keeps the playing position intact.
        if (!capture_ && state_ == KSSTATE_ACQUIRE && next == KSSTATE_PAUSE) {
            cursor_ = 0;
            fill(0, buffer_size());
        }
        NTSTATUS status = stream_->SetState(next);
        if (!NT_SUCCESS(status)) return status;
        if (next == KSSTATE_ACQUIRE && state_ == KSSTATE_STOP) cursor_ = 0;
        state_ = next;
    }
    return STATUS_SUCCESS;
}

NTSTATUS WavePin::set_format(const std::vector<uint8_t>& format) {
    const auto* header = reinterpret_cast<const KSDATAFORMAT*>(format.data());
    // The size test comes first because FormatSize may only be read once a full header is known to
    // be there.
    if (format.size() < sizeof(KSDATAFORMAT) || header->FormatSize < sizeof(KSDATAFORMAT) ||
        header->FormatSize > format.size())
        return STATUS_INVALID_BUFFER_SIZE;
    // Drops bytes beyond FormatSize: a 100-byte vector whose header says 82 is cut to 82. The copy
    // is also writable, as SetFormat's parameter requires.
    std::vector<uint8_t> copy(format.begin(), format.begin() + header->FormatSize);
    NTSTATUS status = stream_->SetFormat(reinterpret_cast<PKSDATAFORMAT>(copy.data()));
    if (NT_SUCCESS(status)) {
        format_ = std::move(copy);
        // The number of bytes in 10 ms depends on the format: 1764 at 44100 Hz stereo 16-bit, 1920
        // at 48000 Hz. After a failed change both format_ and framing_ stay as they were.
        stream_->SetNotificationFreq(10, &framing_);
    }
    return status;
}

NTSTATUS WavePin::position(ULONG* position) { return stream_->GetPosition(position); }

// Only queues a copy; the bytes reach the cyclic buffer in a later fill.
void WavePin::write(const void* data, size_t bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    queue_.insert(queue_.end(), p, p + bytes);
}

std::vector<uint8_t> WavePin::take_captured() { return std::exchange(captured_, {}); }

// Render: the bytes from the cursor up to `to` (wrapping) take the next queued data, or silence.
void WavePin::fill(ULONG from, ULONG to) {
    ULONG size = buffer_size();
    auto* base = static_cast<uint8_t*>(dma_->SystemAddress());
    if (!size || !base) return;
    // Equal ends mean nothing to do, so a full fill passes the buffer size as `to`, not 0. With
    // size 4096, fill(3000, 1000) handles 1096 bytes up to the end, wraps from to 0, and then
    // handles 1000 more.
    while (from != to) {
        ULONG end = to > from ? to : size;
        ULONG count = end - from;
        ULONG have = (ULONG)std::min<size_t>(count, queued());
        if (have) dma_->CopyTo(base + from, queue_.data() + queue_pos_, have);
        queue_pos_ += have;
        // Covers the shortfall: with 600 bytes queued for a span of 1000, 600 are copied and the
        // remaining 400 are silenced.
        if (have < count) stream_->Silence(base + from + have, count - have);
        from = end % size;
        // After a full fill from has wrapped to 0, so to has to become 0 as well or the loop would
        // go round again.
        if (to == size) to = 0;
    }
}

void WavePin::serve() {
    ++services_;
    ULONG size = buffer_size();
    ULONG pos = 0;
    if (!size || !NT_SUCCESS(stream_->GetPosition(&pos))) return;
    // Folds a position equal to the buffer size back to 0, the form cursor_ is kept in; otherwise
    // the capture loop could never meet it.
    pos %= size;
    if (capture_) {
        auto* base = static_cast<uint8_t*>(dma_->SystemAddress());
        // Takes at most two pieces: from cursor_ to the buffer end if the position has wrapped,
        // then from 0 to the position.
        while (cursor_ != pos) {
            ULONG end = pos > cursor_ ? pos : size;
            size_t at = captured_.size();
            captured_.resize(at + (end - cursor_));
            dma_->CopyFrom(captured_.data() + at, base + cursor_, end - cursor_);
            cursor_ = end % size;
        }
    } else {
        // The span behind the play position has been played, so it is refilled with the data for
        // the next lap.
        fill(cursor_, pos);
        cursor_ = pos;
    }
}

void set_device_power(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state) {
    POWER_STATE ps;
    ps.DeviceState = state;
    std::vector<PPOWERNOTIFY> notify;
    for (const auto& s : subdevices(fdo)) {
        PPOWERNOTIFY p = nullptr;
        // A successful query adds a reference, which the loop at the end of the function drops.
        if (s.miniport && NT_SUCCESS(s.miniport->QueryInterface(IID_IPowerNotify, reinterpret_cast<PVOID*>(&p))))
            notify.push_back(p);
    }
    PADAPTERPOWERMANAGEMENT adapter = power_management(fdo);
    // Running pins of either kind pause before the device leaves D0 and run again once it is back.
    auto pause = [fdo](const auto& pins) {
        for (auto* pin : pins)
            if (pin->fdo_ == fdo && pin->state_ == KSSTATE_RUN && NT_SUCCESS(pin->set_state(KSSTATE_PAUSE)))
                pin->paused_for_power_ = true;
    };
    auto resume = [fdo](const auto& pins) {
        for (auto* pin : pins)
            if (pin->fdo_ == fdo && pin->paused_for_power_) {
                pin->paused_for_power_ = false;
                pin->set_state(KSSTATE_RUN);
            }
    };
    // The two orders mirror each other: going down, streams stop before the miniports and then the
    // adapter hear of it; coming up, the adapter and miniports are told before any stream runs.
    if (state != PowerDeviceD0) {
        pause(open_pins());
        pause(detail::open_pci_pins());
        for (PPOWERNOTIFY p : notify) p->PowerChangeNotify(ps);
        if (adapter) adapter->PowerChangeState(ps);
    } else {
        if (adapter) adapter->PowerChangeState(ps);
        for (PPOWERNOTIFY p : notify) p->PowerChangeNotify(ps);
        resume(open_pins());
        resume(detail::open_pci_pins());
    }
    for (PPOWERNOTIFY p : notify) p->Release();
}

namespace detail {

NTSTATUS intersect_pin(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, const KSDATARANGE_AUDIO& range,
                       std::vector<uint8_t>* format) {
    auto* miniport = static_cast<IMiniport*>(miniport_of(fdo, subdevice));
    const PCFILTER_DESCRIPTOR* d = filter_descriptor(fdo, subdevice);
    if (!miniport || !d) return STATUS_INVALID_DEVICE_REQUEST;
    if (pin >= d->PinCount) return STATUS_INVALID_PARAMETER;
    const auto& ks = d->Pins[pin].KsPinDescriptor;
    // Only the pin's first data range is offered for the intersection, or null when it has none.
    PKSDATARANGE own = ks.DataRangesCount ? ks.DataRanges[0] : nullptr;
    KSDATARANGE_AUDIO client = range;
    ULONG size = 0;
    // The first call passes no buffer and serves to learn the size; STATUS_BUFFER_OVERFLOW is the
    // answer that continues. A plain success brings no format and becomes STATUS_NO_MATCH, while
    // other failures pass through.
    NTSTATUS status = miniport->DataRangeIntersection(pin, &client.DataRange, own, 0, nullptr, &size);
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_NO_MATCH : status;
    if (size < sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX)) return STATUS_INVALID_BUFFER_SIZE;
    format->assign(size, 0);
    return miniport->DataRangeIntersection(pin, &client.DataRange, own, size, format->data(), &size);
}

// Applies the same header checks as WavePin::set_format and likewise cuts the result to
// FormatSize. On failure the output is left untouched.
NTSTATUS checked_format(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* format) {
    const auto* header = reinterpret_cast<const KSDATAFORMAT*>(bytes.data());
    if (bytes.size() < sizeof(KSDATAFORMAT) || header->FormatSize < sizeof(KSDATAFORMAT) ||
        header->FormatSize > bytes.size())
        return STATUS_INVALID_BUFFER_SIZE;
    format->assign(bytes.begin(), bytes.begin() + header->FormatSize);
    return STATUS_SUCCESS;
}

}  // namespace detail

}  // namespace plat::portcls
