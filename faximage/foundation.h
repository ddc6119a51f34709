#pragma once

namespace faximage {

// Handles at most one pending message of the calling thread; -1003 when a quit
// is pending (the quit stays pending so the program still ends), else 0.
int YieldOneMessage();

} // namespace faximage
