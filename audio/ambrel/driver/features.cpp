// Names of the codec features.
#include "ambrel/driver/interfaces.h"

const WCHAR* const FeatureNames[FEATURE_INVALID] = {
    u"Variable sample rate", u"Tone", u"Stereo enhance", u"Stereo enhance bypass", u"Loudness", u"Wideness",
    u"Master msb", u"Bass lsb", u"Treble lsb", u"Variable center", u"Variable depth", u"True line level out",
    u"Headphone", u"Monoout", u"PC beep", u"Phone", u"Mic 1", u"Mic 2", u"Line in", u"CD", u"Video", u"Aux",
    u"Record gain mic", u"SPDIF", u"Dest mic in", u"Headphone msb", u"Monoout msb", u"Surround", u"Center and LFE",
    u"Software SRC",
};
