// The installer beside two programs a user could do the same job with, and
// a floor, each in an 80x25 pseudo-terminal read by libvterm, run in turn
// (A B C D, A B C D, ...). Prints the median of each figure and its ratio to
// the installer's.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char kTyped[] = "KESTROVADATAQWERTYUI";  // 20 letters every field takes

struct Subject {
  std::string name;
  std::string command;      // run through /bin/sh -c
  std::string first_frame;  // text that shows the whole first frame is up
  std::string field_label;  // on the row where typed characters appear
  std::vector<std::pair<std::string, std::string>> rest;  // after typing: send, then wait for text
};

struct Figures {
  double first_frame_ms = 0;
  double session_bytes = 0;
  double bytes_per_character = 0;
  double idle_cpu_ms_per_s = 0;
  double peak_rss_kib = 0;
  double echo_latency_ms = 0;
};

bool ScreenHas(const PtySession& s, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string RowWith(const PtySession& s, const std::string& label) {
  for (int row = 1; row <= 25; ++row) {
    if (s.Row(row).find(label) != std::string::npos) return s.Row(row);
  }
  return {};
}

// The process that draws the form: the shell's child when a shell runs it.
pid_t DrawingProcess(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  comm >> name;
  if (name != "sh") return pid;
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = pid;
  children >> child;
  return child;
}

long long CpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

double PeakRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  return -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::optional<Figures> Measure(const Subject& subject, std::chrono::seconds idle) {
  TempDir dir;
  PtySession::Options options;
  options.directory = dir.path();
  options.shell_command = subject.command;
  options.environment = {{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}};
  Figures f;
  const auto start = Clock::now();
  PtySession s(options);
  if (!s.WaitFor([&] { return ScreenHas(s, subject.first_frame); }, 10s)) return std::nullopt;
  f.first_frame_ms = Ms(Clock::now() - start);

  s.Pump(100ms);  // let the first frame settle before idling
  const pid_t drawing = DrawingProcess(s.pid());
  const long long cpu_before = CpuNanoseconds(drawing);
  s.Pump(idle);
  f.idle_cpu_ms_per_s = (CpuNanoseconds(drawing) - cpu_before) / 1e6 / idle.count();

  std::vector<double> latencies;
  const std::size_t before_typing = s.Output().size();
  std::string typed;
  for (char c : std::string(kTyped)) {
    typed += c;
    const auto sent = Clock::now();
    s.Send(std::string(1, c));
    if (!s.WaitFor([&] { return RowWith(s, subject.field_label).find(typed) != std::string::npos; },
                   5s)) {
      return std::nullopt;
    }
    latencies.push_back(Ms(Clock::now() - sent));
  }
  s.Pump(50ms);
  f.bytes_per_character =
      static_cast<double>(s.Output().size() - before_typing) / static_cast<double>(typed.size());
  f.echo_latency_ms = Median(latencies);
  f.peak_rss_kib = PeakRssKiB(drawing);

  for (const auto& step : subject.rest) {
    const std::string& wait_for = step.second;
    s.Send(step.first);
    if (!wait_for.empty() && !s.WaitFor([&] { return ScreenHas(s, wait_for); }, 10s)) {
      return std::nullopt;
    }
    s.Pump(30ms);
  }
  const auto status = s.WaitForExit(10s);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  f.session_bytes = static_cast<double>(s.Output().size());
  return f;
}

std::vector<Subject> Subjects(const std::string& installer, const std::string& floor) {
  const std::string down = "\x1bOB";  // xterm's Down in application mode
  return {
      {"kestrova-install",
       "exec " + installer,
       "Does your printer use EPSON commands? Y or IBM N ?",
       "Data files:",
       {{"\r", "Enter display pixels"},
        {"  ", "640x480"},
        {"\r", ""},
        {"\r", "Are these correct? Y"},
        {"\r", ""}}},
      {"dialog --form",
       "dialog --form 'KESTROVA configuration' 12 60 3 'Data files:' 1 1 'A:\\' 1 13 31 30 "
       "'Display:' 2 1 '640x200' 2 13 8 7 'Printer:' 3 1 'EPSON' 3 13 6 5 2>/dev/null && "
       "dialog --yesno 'Are these correct?' 6 40",
       "Cancel",
       "Data files:",
       {{"\r", "Are these correct?"}, {"\r", ""}}},
      {"whiptail",
       "whiptail --inputbox 'Data files:' 8 50 'A:\\' 2>/dev/null && "
       "whiptail --menu 'Display pixels' 16 40 6 640x200 '' 640x350 '' 640x480 '' 720x348 '' "
       "720x350 '' 720x400 '' 2>/dev/null && "
       "whiptail --yesno 'Does your printer use EPSON commands?' 8 50 && "
       "whiptail --yesno 'Are these correct?' 8 40",
       "Cancel",
       "A:\\",
       {{"\r", "Display pixels"},
        {down + down + "\r", "EPSON commands"},
        {"\r", "Are these correct?"},
        {"\r", ""}}},
      {"floor (one raw write)",
       "exec " + floor,
       "Does your printer use EPSON commands? Y or IBM N ?",
       "Data files:",
       {{"\r\r\r\r", ""}}},
  };
}
}  // namespace

int main(int argc, char** argv) {
  const std::string installer = argc > 1 ? argv[1] : KESTROVA_BINARY;
  const std::string floor = argc > 2 ? argv[2] : FLOOR_BINARY;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
  const auto idle = std::chrono::seconds(argc > 4 ? std::stoi(argv[4]) : 3);
  const std::vector<Subject> subjects = Subjects(installer, floor);

  std::map<std::string, std::vector<Figures>> runs;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    for (const Subject& subject : subjects) {
      if (const auto figures = Measure(subject, idle)) {
        runs[subject.name].push_back(*figures);
      } else {
        std::fprintf(stderr, "%s: the session did not complete\n", subject.name.c_str());
        failed = failed || subject.name == "kestrova-install";
      }
    }
  }
  if (failed || runs["kestrova-install"].empty()) return 1;

  using Field = double Figures::*;
  const std::pair<const char*, Field> columns[] = {
      {"first frame ms", &Figures::first_frame_ms},  {"session bytes", &Figures::session_bytes},
      {"bytes/char", &Figures::bytes_per_character}, {"idle CPU ms/s", &Figures::idle_cpu_ms_per_s},
      {"peak RSS KiB", &Figures::peak_rss_kib},      {"echo ms", &Figures::echo_latency_ms},
  };
  auto median_of = [&](const std::string& name, Field field) {
    std::vector<double> values;
    for (const Figures& f : runs[name]) values.push_back(f.*field);
    return Median(values);
  };
  std::printf("%d rounds, medians; in brackets the ratio to kestrova-install\n\n", rounds);
  std::printf("%-22s", "program");
  for (const auto& [title, field] : columns) std::printf(" %20s", title);
  std::printf("\n");
  for (const Subject& subject : subjects) {
    if (runs[subject.name].empty()) continue;
    std::printf("%-22s", subject.name.c_str());
    for (const auto& [title, field] : columns) {
      const double value = median_of(subject.name, field);
      const double base = median_of("kestrova-install", field);
      char cell[64];
      if (base > 0) {
        std::snprintf(cell, sizeof cell, "%.2f (%.2fx)", value, value / base);
      } else {
        std::snprintf(cell, sizeof cell, "%.3f", value);
      }
      std::printf(" %20s", cell);
    }
    std::printf("\n");
  }
  return 0;
}
