// Letting the calling thread's messages run during long image work.
#pragma once

namespace faximage {

// Handles at most one pending message of the calling thread; ecGotQuitMessage when a quit
// is pending (the quit stays pending so the program still ends), else 0.
int YieldOneMessage();

} // namespace faximage
