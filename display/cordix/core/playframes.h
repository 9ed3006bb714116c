// The play-frames state of the device record: the frame countdown the private control interface sets
// and DirectDraw counts down.
#pragma once

#define PF_COUNTDOWN 0
#define PF_FLAGS 1
#define PF_ANSWER 2
#define PF_START 3  // 64-bit, low word first
#define PF_END 5
#define PF_CAPTURE_TARGET 7
#define PF_CAPTURE_SOURCE 8
#define PF_DIRECTDRAW 9

#define PLAYFRAMES_CAPTURED 0x1
#define PLAYFRAMES_PAUSED 0x2
#define PLAYFRAMES_START_PENDING 0x4
#define PLAYFRAMES_ARM_TARGET 0x100
#define PLAYFRAMES_RECORD_TARGET 0x40000
#define PLAYFRAMES_COUNT_DRAWN 0x100000
