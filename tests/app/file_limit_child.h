// Kept for tests that still include it here; the helper lives in tests/common/.
#pragma once

#include "tests/common/file_limit_child.h"

namespace apptest {
using qvtest::RunWithFileSizeLimit;
} // namespace apptest
