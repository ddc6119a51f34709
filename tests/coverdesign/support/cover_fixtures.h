// Render files for tests: stored records written as they stand (any kind,
// any value), and files in the test's scratch folder.
#pragma once

#include "coverdesign/cover_template.h"
#include "tests/common/file_io.h"

#include <string>
#include <vector>

namespace covertest {

// A stored label: kind 0, the given box (already doubled), caption, "Arial" at
// a stored size, P1..P6 -1.
coverdesign::TStoredCoverRecord StoredLabel(int left, int top, int width, int height,
                                            const std::string &caption, int fontSize = 20);
// A stored record of kind with the box and P1..P6.
coverdesign::TStoredCoverRecord StoredRecord(int kind, int left, int top, int width, int height,
                                             std::vector<int> p);

// Every kind, every fill, every line style and every field, in the bytes of
// a render file.
std::string EveryKindTemplate();

std::string StoredBytes(const std::vector<coverdesign::TStoredCoverRecord> &records);

// Writes bytes to a scratch file and gives its path.
std::string ScratchFile(const std::string &name, const std::string &bytes);
using qvtest::ReadFile;

} // namespace covertest
