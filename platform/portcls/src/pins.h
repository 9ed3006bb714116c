// What the port's wave pins of either kind share: the member each puts in its stream's service group,
// and the two ways a client opens one (from a data range, or from a format as given).
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "internal.h"

namespace plat::portcls {
class WavePciPin;
}  // namespace plat::portcls

namespace plat::portcls::detail {

// Wave PCI pins open now, for device power changes.
std::vector<WavePciPin*>& open_pci_pins();

// The port's member of a stream's service group: a service request serves the pin until the pin
// lets go of it.
template <typename Pin>
class PinSink : public IServiceSink, public CUnknown {
public:
    explicit PinSink(Pin* pin) : CUnknown(nullptr), pin_(pin) {}
    DECLARE_STD_UNKNOWN()
    void RequestService() override {
        if (pin_) pin_->serve();
    }
    // The pin goes away: a service still under way finds no pin, the group (if any) drops this
    // member, and the pin's reference is given back.
    void leave(PSERVICEGROUP group) {
        pin_ = nullptr;
        if (group) group->RemoveMember(this);
        Release();
    }
    Pin* pin_;
};

template <typename Pin>
NTSTATUS PinSink<Pin>::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IServiceSink)) {
        *object = static_cast<IServiceSink*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// A pin's own creation from a format already checked.
template <typename Pin>
using CreatePin = NTSTATUS (*)(PDEVICE_OBJECT, std::string_view, ULONG, std::vector<uint8_t>, std::unique_ptr<Pin>*);

template <typename Pin>
NTSTATUS open_pin(CreatePin<Pin> create, PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin,
                  const KSDATARANGE_AUDIO& range, std::unique_ptr<Pin>* out) {
    std::vector<uint8_t> format;
    NTSTATUS status = intersect_pin(fdo, subdevice, pin, range, &format);
    return NT_SUCCESS(status) ? create(fdo, subdevice, pin, std::move(format), out) : status;
}

template <typename Pin>
NTSTATUS open_pin(CreatePin<Pin> create, PDEVICE_OBJECT fdo, std::string_view subdevice, ULONG pin,
                  const std::vector<uint8_t>& format, std::unique_ptr<Pin>* out) {
    std::vector<uint8_t> copy;
    NTSTATUS status = checked_format(format, &copy);
    return NT_SUCCESS(status) ? create(fdo, subdevice, pin, std::move(copy), out) : status;
}

}  // namespace plat::portcls::detail
