// Measures the real binary in an 80x25 pseudo-terminal: time to the first
// full form, bytes sent to the terminal, CPU used while idle, peak memory.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// TERM decides which escape sequences a program sends, so it is set here to keep the byte counts
// comparable.
PtySession::Options Options(const std::string& binary, const TempDir& dir) {
  PtySession::Options options;
  options.binary = binary;
  options.directory = dir.path();
  options.environment = {{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}};
  return options;
}

// The last prompt alone is not enough: the form counts as ready once the cursor also stands in the
// first field, at row 14, column 22. Each wait has its own 10 s limit.
bool FormShown(PtySession& s) {
  return s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?", 10s) &&
         s.WaitFor([&] { return s.CursorRow() == 14 && s.CursorColumn() == 22; }, 10s);
}

// CPU time the process has used, in nanoseconds.
long long CpuNanoseconds(pid_t pid) {
  // The first number in schedstat is the time spent on the CPU; the rest is not read.
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

long PeakRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // stol skips the padding and stops at the unit, so "VmHWM:   3456 kB" gives 3456.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// An even count takes the upper of the middle two: 1, 2, 3, 4 gives 3. The default of 15 runs has
// a true middle.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times one start in a fresh directory, with the making of the session included. -1 means the form
// did not appear in time.
double FirstFormMs(const std::string& binary) {
  TempDir dir;
  const auto start = Clock::now();
  PtySession s(Options(binary, dir));
  if (!FormShown(s)) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The figures count only when ok is true, which is set last, after a clean exit.
struct RoadFigures {
  std::size_t session_bytes = 0;
  double bytes_per_character = 0;
  double idle_cpu_ms_per_s = 0;
  long peak_rss_kib = 0;
  bool ok = false;
};

RoadFigures RoadOfOneRun(const std::string& binary) {
  RoadFigures figures;
  TempDir dir;
  PtySession s(Options(binary, dir));
  if (!FormShown(s)) return figures;

  // No key is sent during these 3 s. A difference of 600000 ns is 0.6 ms, or 0.2 ms per second.
  const long long cpu_before = CpuNanoseconds(s.pid());
  s.Pump(3s);
  figures.idle_cpu_ms_per_s = (CpuNanoseconds(s.pid()) - cpu_before) / 1e6 / 3.0;

  // Typed characters, each waited for, so every echo is counted alone.
  const std::string typed = "C:\\KESTROVA\\DATA";
  const std::size_t before_typing = s.Output().size();
  for (std::size_t i = 0; i < typed.size(); ++i) {
    s.Send(std::string(1, typed[i]));
    // The first character lands in column 22 and leaves the cursor in 23; the sixteenth lands in
    // 37.
    s.WaitForText(14, 22 + static_cast<int>(i), std::string(1, typed[i]), 5s);
    s.WaitFor([&] { return s.CursorColumn() == 23 + static_cast<int>(i); }, 5s);
  }
  // With 16 characters, 32 bytes of output would give 2.00.
  figures.bytes_per_character =
      static_cast<double>(s.Output().size() - before_typing) / static_cast<double>(typed.size());

  // From here each key waits for the effect of the one before, so none is sent ahead of its
  // prompt.
  s.Send("\r");
  s.WaitFor([&] { return s.CursorRow() == 16; }, 5s);
  s.Send("  ");
  // Column 54 is where the value starts: the label begins in column 10 and takes 44 cells.
  s.WaitForText(16, 54, "640x480", 5s);
  s.Send("\r");
  s.WaitFor([&] { return s.CursorRow() == 18; }, 5s);
  s.Send("\r");
  s.WaitForText(20, 10, "Are these correct? Y", 5s);
  // Read before the last Enter, because the memory figures in /proc go when the process ends.
  figures.peak_rss_kib = PeakRssKiB(s.pid());
  s.Send("\r");
  const auto status = s.WaitForExit(10s);
  // Taken after the exit, so the bytes sent while closing the screen are counted.
  figures.session_bytes = s.Output().size();
  figures.ok = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  return figures;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : KESTROVA_BINARY;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 15;

  std::vector<double> first_form;
  for (int i = 0; i < runs; ++i) first_form.push_back(FirstFormMs(binary));
  const RoadFigures road = RoadOfOneRun(binary);
  // One failed start makes the minimum -1 and voids the whole report, so no -1 is mixed into the
  // median.
  if (!road.ok || *std::min_element(first_form.begin(), first_form.end()) < 0) {
    std::fprintf(stderr, "the run did not complete\n");
    return 1;
  }
  std::printf("%-44s %10s\n", "figure", "value");
  std::printf("%-44s %10.2f\n", "first full form, median ms", Median(first_form));
  std::printf("%-44s %10zu\n", "bytes to the terminal, road of one run", road.session_bytes);
  std::printf("%-44s %10.2f\n", "bytes per typed character", road.bytes_per_character);
  std::printf("%-44s %10.3f\n", "CPU while idle, ms per second", road.idle_cpu_ms_per_s);
  std::printf("%-44s %10ld\n", "peak RSS, KiB", road.peak_rss_kib);
  return 0;
}
