// The topology filter in a test: the miniport behind it, node property requests by the mixer's own
// node numbers, and codecs of the shapes the topology tests need.
#pragma once

#include <cstring>

#include "wave.h"

namespace ambrel_test {

// Supplies the fixture through which topology tests start an adapter and drive its mixer as a
// client would. The helpers take the mixer's own node and pin numbers and translate them through
// the running miniport, so they need a successful start first. Volume and mute setters funnel into
// one request builder, which returns the port class's result. Levels are in 1/65536 dB, so -9 dB
// is -9 * 65536 = -589824.
constexpr LONG kDb = 65536;

inline sim::ambrel::CodecConfig MinimalCodec() {
    sim::ambrel::CodecConfig c;
    c.reset_caps = 0x0001;  // microphone ADC only
    c.ext_audio_id = 0x0001;
    c.headphone = c.mono_out = c.beep = c.phone = c.line_in = c.cd = c.video = c.aux = c.mic2 = false;
    return c;
}

inline sim::ambrel::CodecConfig SixChannelCodec() {
    auto c = PlainCodec();
    c.ext_audio_id |= 0x0040 | 0x0080 | 0x0100;  // center, surround and LFE converters
    return c;
}

class TopologyTest : public WaveMachine {
protected:
    CMiniportTopology* Topology() {
        // The cast is unchecked and relies on the topology being subdevice 0; the port class keeps
        // only the interface pointer.
        auto* m = static_cast<IMiniportTopology*>(static_cast<IMiniport*>(plat::portcls::subdevices(fdo)[0].miniport));
        return static_cast<CMiniportTopology*>(m);
    }
    const PCFILTER_DESCRIPTOR* Filter() { return plat::portcls::filter_descriptor(fdo, "Topology"); }
    // A property request on node `node` (the mixer's own number) and channel.
    plat::portcls::PropertyResult Node(ULONG node, ULONG id, ULONG verb, LONG channel, LONG* value,
                                       size_t instance_size = 4, size_t value_size = 4) {
        // The sizes are separate from the values so that a test can send a short or empty buffer;
        // at most four bytes are ever copied.
        std::vector<uint8_t> instance(instance_size), v(value_size);
        if (instance_size) std::memcpy(instance.data(), &channel, std::min<size_t>(instance_size, 4));
        if (value_size) std::memcpy(v.data(), value, std::min<size_t>(value_size, 4));
        auto r = plat::portcls::property(fdo, "Topology", plat::portcls::Target::Node, Topology()->GetOSNode(node),
                                         KSPROPSETID_Audio, id, verb, instance, &v);
        // Copied back whatever the status, so after a failed request the caller's value is not
        // proof of an answer.
        if (value_size) std::memcpy(value, v.data(), std::min<size_t>(value_size, 4));
        return r;
    }
    // A request with the buffers exactly as given.
    plat::portcls::PropertyResult Raw(ULONG node, ULONG id, ULONG verb, std::vector<uint8_t> instance,
                                      std::vector<uint8_t>* value) {
        return plat::portcls::property(fdo, "Topology", plat::portcls::Target::Node, Topology()->GetOSNode(node),
                                       KSPROPSETID_Audio, id, verb, std::move(instance), value);
    }
    NTSTATUS SetVolume(ULONG node, LONG channel, LONG value) {
        return Node(node, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, channel, &value).status;
    }
    NTSTATUS SetMute(ULONG node, LONG channel, BOOL mute) {
        // Widened to a LONG because the request copies four bytes through a LONG pointer.
        LONG v = mute;
        return Node(node, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_SET, channel, &v).status;
    }
    bool Connected(ULONG from_node, ULONG from_pin, ULONG to_node, ULONG to_pin) {
        const PCFILTER_DESCRIPTOR* d = Filter();
        // Compares the port class's numbers, so callers translate nodes with N and filter pins
        // with P; PCFILTER_NODE stands for the filter itself.
        for (ULONG i = 0; i < d->ConnectionCount; ++i) {
            const auto& c = d->Connections[i];
            if (c.FromNode == from_node && c.FromNodePin == from_pin && c.ToNode == to_node && c.ToNodePin == to_pin)
                return true;
        }
        return false;
    }
    ULONG N(ULONG node) { return Topology()->GetOSNode(node); }
    ULONG P(ULONG pin) { return Topology()->GetOSPin(pin); }
    NTSTATUS StartInMode(ULONG mode, sim::ambrel::CodecConfig codec = SixChannelCodec()) {
        // The mode is written between adding and starting the device, because the topology is
        // built during the start.
        return Start(codec, [this, mode] { SetDword("Settings", "MasterVolumeMode", mode); });
    }
};

}  // namespace ambrel_test
