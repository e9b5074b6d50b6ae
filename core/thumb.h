// The Thumb interpreter's dispatch tables. emuRunThumb itself is declared in core/emu.h.
#pragma once
#include <array>
#include <cstdint>

#include "core/cpu.h"

// Executes one Thumb instruction (fetched and charged by the loop); returns false when the
// pass must end after it (leaving Thumb state, SWI, unimplemented opcode).
using ThumbHandler = bool (*)(CpuState* c, uint32_t op);
// One of the sixteen register-to-register ALU operations (bits 9-6 of 0x40xx-0x43xx);
// none of them ends the pass, so each returns true.
using ThumbAluHandler = bool (*)(CpuState* c, uint32_t op);

// Indexed by instruction bits 15-8.
extern const std::array<ThumbHandler, 256> thumbDispatchTable;
// Indexed by instruction bits 9-6 of the ALU format.
extern const std::array<ThumbAluHandler, 16> thumbAluTable;
