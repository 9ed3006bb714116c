// Wave PCI pin instances: the port's stream object that hands the client's buffers to the miniport's
// stream as mappings, the member of the stream's service group, and the state, position and
// cancellation requests a client makes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "internal.h"
#include "pins.h"
#include "plat/portcls_streaming.h"
#include "plat/portcls_wavepci.h"

namespace plat::portcls {

namespace {
// Moves data between a client and a wave PCI stream in pool blocks called mappings. write and read
// put blocks in waiting_, the stream takes them through its port stream into held_, and releasing
// one frees it, first appending its bytes to captured_ on a capture pin. revoke takes back a range
// of held blocks without counting them as released. Every block is allocated and freed under this
// one tag.
constexpr ULONG kMappingTag = MakePoolTag("PcMp");
}  // namespace

// Pins enter at the end of create and leave first thing in the destructor; set_device_power walks
// this list beside the wave cyclic one.
std::vector<WavePciPin*>& detail::open_pci_pins() {
    static std::vector<WavePciPin*> pins;
    return pins;
}

class WavePciPin::PortStream : public IPortWavePciStream, public CUnknown {
public:
    explicit PortStream(WavePciPin* pin) : CUnknown(nullptr), pin_(pin) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS GetMapping(PVOID tag, PPHYSICAL_ADDRESS physical, PVOID* virtual_address, PULONG byte_count,
                        PULONG flags) override {
        if (flags) *flags = 0;
        // The object is reference counted and may outlive its pin, whose destructor clears pin_;
        // calls after that fail here instead of reaching a destroyed pin.
        if (!pin_) return STATUS_UNSUCCESSFUL;
        return pin_->get_mapping(tag, physical, virtual_address, byte_count);
    }
    NTSTATUS ReleaseMapping(PVOID tag) override { return pin_ ? pin_->release_mapping(tag) : STATUS_UNSUCCESSFUL; }
    NTSTATUS TerminatePacket() override { return STATUS_NOT_SUPPORTED; }
    WavePciPin* pin_;
};

NTSTATUS WavePciPin::PortStream::NonDelegatingQueryInterface(REFIID, PVOID* object) {
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;  // the port hands this object out by its interface only
}

class WavePciPin::Sink : public detail::PinSink<WavePciPin> {
public:
    using PinSink::PinSink;
};

NTSTATUS WavePciPin::open(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, const KSDATARANGE_AUDIO& range,
                          std::unique_ptr<WavePciPin>* out) {
    return detail::open_pin(&WavePciPin::create, fdo, subdevice, pin, range, out);
}

NTSTATUS WavePciPin::open_format(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin,
                                 const std::vector<uint8_t>& format, std::unique_ptr<WavePciPin>* out) {
    return detail::open_pin(&WavePciPin::create, fdo, subdevice, pin, format, out);
}

NTSTATUS WavePciPin::create(PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin, std::vector<uint8_t> format,
                            std::unique_ptr<WavePciPin>* out) {
    PUNKNOWN unknown = nullptr;
    // Name and port class must both match, which is what the unchecked cast to IMiniportWavePci
    // below relies on.
    for (const auto& s : subdevices(fdo))
        if (s.name == subdevice && IsEqualGUID(s.port_class, CLSID_PortWavePci)) unknown = s.miniport;
    const PCFILTER_DESCRIPTOR* d = filter_descriptor(fdo, subdevice);
    if (!unknown || !d) return STATUS_INVALID_DEVICE_REQUEST;
    if (pin >= d->PinCount) return STATUS_INVALID_PARAMETER;
    auto* miniport = static_cast<IMiniportWavePci*>(static_cast<IMiniport*>(unknown));
    std::unique_ptr<WavePciPin> p(new WavePciPin);
    p->capture_ = d->Pins[pin].KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
    p->format_ = std::move(format);
    // Created ahead of the stream because NewStream takes it as an argument.
    p->port_stream_ = new (NonPagedPool, MakePoolTag("PcPs")) PortStream(p.get());
    p->port_stream_->NonDelegatingAddRef();
    NTSTATUS status = miniport->NewStream(&p->stream_, nullptr, NonPagedPool, p->port_stream_, pin, p->capture_,
                                          reinterpret_cast<PKSDATAFORMAT>(p->format_.data()), &p->dma_, &p->group_);
    if (!NT_SUCCESS(status)) {
        // Cleared so that p's destructor does not release pointers left by a failed call; it still
        // drops the port stream.
        p->stream_ = nullptr;
        p->dma_ = nullptr;
        p->group_ = nullptr;
        return status;
    }
    p->sink_ = new (NonPagedPool, MakePoolTag("PcSk")) Sink(p.get());
    p->sink_->NonDelegatingAddRef();
    if (p->group_) p->group_->AddMember(p->sink_);
    p->fdo_ = fdo;
    detail::open_pci_pins().push_back(p.get());
    *out = std::move(p);
    return STATUS_SUCCESS;
}

WavePciPin::~WavePciPin() {
    std::erase(detail::open_pci_pins(), this);
    // The stream is stopped and released while the mappings still exist, since it may hand some
    // back on the way down. Only then are the blocks in both lists freed.
    if (stream_) {
        if (state_ != KSSTATE_STOP) set_state(KSSTATE_STOP);
        stream_->Release();
    }
    if (sink_) sink_->leave(group_);
    if (group_) group_->Release();
    if (dma_) dma_->Release();
    for (auto* list : {&waiting_, &held_})
        for (Mapping& m : *list) free_mapping(m);
    if (port_stream_) {
        // Cuts the link before the release, as other references may keep the port stream alive.
        port_stream_->pin_ = nullptr;
        port_stream_->Release();
    }
}

// Steps through each state between the current one and the target, and on failure stays at the
// last one reached.
NTSTATUS WavePciPin::set_state(KSSTATE state) {
    while (state_ != state) {
        KSSTATE next = (KSSTATE)(state_ < state ? state_ + 1 : state_ - 1);
        NTSTATUS status = stream_->SetState(next);
        if (!NT_SUCCESS(status)) return status;
        state_ = next;
    }
    return STATUS_SUCCESS;
}

NTSTATUS WavePciPin::position(ULONGLONG* position) { return stream_->GetPosition(position); }

// Splits the data into blocks of at most mapping_size_: with 4096, a request for 10000 bytes gives
// 4096, 4096 and 1808. Null data asks for capture room.
void WavePciPin::queue(const void* data, size_t bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        ULONG n = (ULONG)std::min<size_t>(bytes, mapping_size_);
        auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, n, kMappingTag));
        if (!buffer) return;
        if (p) {
            std::memcpy(buffer, p, n);
            p += n;
        } else {
            std::memset(buffer, 0xCD, n);  // capture room: stale bytes, so unwritten ones show
        }
        waiting_.push_back({nullptr, buffer, n});
        bytes -= n;
    }
    // The port tells a running stream that mappings are there.
    if (state_ == KSSTATE_RUN) stream_->MappingAvailable();
}

void WavePciPin::write(const void* data, size_t bytes) {
    // Null is filtered out here because queue would take it as a request for capture room.
    if (data) queue(data, bytes);
}
// Only supplies room; the recorded bytes show up in take_captured once the stream releases the
// mappings.
void WavePciPin::read(size_t bytes) { queue(nullptr, bytes); }

std::vector<uint8_t> WavePciPin::take_captured() { return std::exchange(captured_, {}); }

// Hands out blocks first in, first out and appends them to held_, so held_ keeps the order of
// handing out that revoke's ranges depend on. With nothing waiting, the outputs are left
// untouched.
NTSTATUS WavePciPin::get_mapping(PVOID tag, PPHYSICAL_ADDRESS physical, PVOID* virtual_address, PULONG byte_count) {
    if (waiting_.empty()) return STATUS_UNSUCCESSFUL;
    Mapping m = waiting_.front();
    waiting_.pop_front();
    m.tag = tag;
    held_.push_back(m);
    *physical = MmGetPhysicalAddress(m.buffer);
    *virtual_address = m.buffer;
    *byte_count = m.bytes;
    return STATUS_SUCCESS;
}

// A revocation naming tags the port does not hold may leave mappings the stream revoked behind, and
// the stream hands their tags out again: a tag means its newest mapping.
std::deque<WavePciPin::Mapping>::iterator WavePciPin::newest_held(PVOID tag) {
    auto it = std::find_if(held_.rbegin(), held_.rend(), [&](const Mapping& m) { return m.tag == tag; });
    // A reverse iterator's base() lies one past its element, hence the step. With tags A, B, A
    // held, a search for A stops at index 2, where base() is 3 and next(it).base() is 2. rend has
    // to be tested first, as it cannot be stepped.
    return it == held_.rend() ? held_.end() : std::next(it).base();
}

NTSTATUS WavePciPin::release_mapping(PVOID tag) {
    auto it = newest_held(tag);
    if (it == held_.end()) {
        // Counts releases of tags that are not held, such as one released twice.
        ++stray_releases_;
        return STATUS_INVALID_PARAMETER;
    }
    Mapping m = *it;
    held_.erase(it);
    // Must precede free_mapping, which frees the buffer. Whole blocks are appended, in the order
    // of release.
    if (capture_) captured_.insert(captured_.end(), m.buffer, m.buffer + m.bytes);
    bytes_released_ += m.bytes;
    ++releases_;
    free_mapping(m);
    // Runs last, when the lists and counters are up to date, and receives only the tag because the
    // block is gone.
    if (on_release_) on_release_(tag);
    return STATUS_SUCCESS;
}

void WavePciPin::free_mapping(Mapping& m) {
    if (m.buffer) ExFreePoolWithTag(m.buffer, kMappingTag);
    m.buffer = nullptr;
}

NTSTATUS WavePciPin::revoke(PVOID first, PVOID last, ULONG* revoked) {
    // Picked before the call and known by their blocks: a service run while the stream dropped its
    // lock may release some of them and hand out new mappings, whose tags a range naming a tag not
    // held yet would take in afterwards.
    std::vector<PUCHAR> picked;
    // Both tags must be held and in order, otherwise nothing is picked and no block is removed
    // later. With tags 1 to 5 held, a range of 2 to 4 picks three buffers.
    auto begin = newest_held(first), end = newest_held(last);
    if (begin != held_.end() && end != held_.end() && begin <= end)
        for (auto it = begin; it <= end; ++it) picked.push_back(it->buffer);
    ULONG count = 0;
    NTSTATUS status = stream_->RevokeMappings(first, last, &count);
    // Reports the stream's own count, which may differ from the number of blocks removed here.
    if (revoked) *revoked = count;
    if (NT_SUCCESS(status))
        std::erase_if(held_, [&](Mapping& m) {
            // Matches by buffer because releases during the call can invalidate iterators into
            // held_. If tag 3 of a picked range 2 to 4 was released meanwhile, only 2 and 4 are
            // freed.
            if (std::find(picked.begin(), picked.end(), m.buffer) == picked.end()) return false;
            free_mapping(m);
            return true;
        });
    return status;
}

// Moves no data itself: the stream's Service does the work and comes back through get_mapping and
// release_mapping.
void WavePciPin::serve() {
    ++services_;
    stream_->Service();
}

}  // namespace plat::portcls
