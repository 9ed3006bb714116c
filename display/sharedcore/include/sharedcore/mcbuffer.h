// Compressed buffers a decoder hands RenderMoComp, as every motion-compensation driver reads them.
#pragma once

#include "dx/ddvideo.h"

// The data of a compressed buffer the decoder names, when it lies inside the cjBuffer bytes the
// driver asked the runtime for; NULL otherwise.
const BYTE* pjMoCompBufferData(const DDMCBUFFERINFO& info, ULONG cjBuffer);
