// Mapping of errno values onto the system's run-time file error codes.
#pragma once

namespace platform {

enum class IoDirection { Other, Read, Write };

// Maps an errno value onto the run-time file error codes 2 to 162 (positive).
// EIO depends on the direction: 161 on reads, 160 on writes, 154 otherwise.
int IoCodeFromErrno(int err, IoDirection direction = IoDirection::Other);

} // namespace platform
