// A console reporter that also keeps each case's time per iteration, so a benchmark
// prints its ratios against a peer measured in the same run.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

// Starts Google Benchmark with the cases' repetitions interleaved, so a busy
// spell of a shared machine falls on ours and the peer's alike; options given
// on the command line win.
inline void InitializeInterleaved(int argc, char **argv, int repetitions) {
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  static std::string times;
  static std::vector<char *> args;
  times = "--benchmark_repetitions=" + std::to_string(repetitions);
  args.assign(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave.data(), times.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // Fastest repetition of each case, by run name without "/real_time".
  std::map<std::string, double> seconds;

  // Median repetition of a case (0 when it did not run): for cases whose time
  // varies both ways, such as synced writes.
  double Median(const std::string &name) { return MedianOf(times_[name]); }

  // Median CPU time of a case's repetitions (0 when it did not run): for cases
  // that run in this process alone, whatever the neighbours on a shared machine do.
  double CpuMedian(const std::string &name) { return MedianOf(cpuTimes_[name]); }

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        double t = r.real_accumulated_time / double(r.iterations);
        std::string name = r.run_name.str();
        name = name.substr(0, name.find("/real_time"));
        times_[name].push_back(t);
        cpuTimes_[name].push_back(r.cpu_accumulated_time / double(r.iterations));
        auto [it, fresh] = seconds.emplace(name, t);
        if (!fresh)
          it->second = std::min(it->second, t);
      }
    ConsoleReporter::ReportRuns(runs);
  }

private:
  static double MedianOf(std::vector<double> &v) {
    if (v.empty())
      return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

  std::map<std::string, std::vector<double>> times_, cpuTimes_;
};

} // namespace benchutil
