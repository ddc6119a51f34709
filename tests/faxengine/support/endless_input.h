// A modem that streams without end (noise taken for a carrier): once started,
// a chunk of bytes arrives for every period of fake time, each after the
// engine has taken the one before, until the DTE writes anything (when asked)
// or the feed is stopped. The feeding thread waits for its next chunk on the
// fake clock, so the bench's clock cannot run past a chunk that is due.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tests/faxengine/support/engine_fixture.h"

namespace faxtest {

class TEndlessInput {
public:
  TEndlessInput(TEngineBench &bench, std::string chunk, uint64_t periodMs);
  ~TEndlessInput();
  TEndlessInput(const TEndlessInput &) = delete;
  TEndlessInput &operator=(const TEndlessInput &) = delete;

  // From any thread (a responder too): first arrives at once, the chunks follow.
  void Start(const std::string &first, bool untilTheDteWrites);
  void Stop();
  bool Feeding() const { return feeding_; }
  // Fake time of the last Start; bytes fed since.
  uint64_t StartedMs() const { return startedMs_; }
  uint64_t Fed() const { return fed_; }

private:
  void Run();
  void Wake();

  TEngineBench &bench_;
  const std::string chunk_;
  const uint64_t periodMs_;
  std::mutex lock_;
  std::condition_variable wake_; // a start, a stop, or the fake time moved
  std::string first_;            // waits for the feeding thread
  std::atomic<bool> feeding_ = false, fresh_ = false, untilWrite_ = false, stop_ = false;
  std::atomic<uint64_t> startedMs_ = 0, nextMs_ = 0, fed_ = 0;
  std::thread thread_;
};

} // namespace faxtest
