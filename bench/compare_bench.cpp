// The installer beside two programs a user could do the same job with, and
// a floor, each in an 80x25 pseudo-terminal read by libvterm, run in turn
// (A B C D, A B C D, ...). Prints the median of each figure and its ratio to
// the floor's, as a Markdown table, and how the installer stands against its
// goals. Each program runs under measure_run, which reports the peak resident
// set and the CPU time of the whole run as the kernel counted them.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char kTyped[] = "KESTROVADATAQWERTYUI";  // 20 letters every field takes

constexpr char kFloor[] = "floor (one raw write)";
constexpr char kSavingFloor[] = "floor + terminfo + record saved";

struct Subject {
  std::string name;
  std::vector<std::string> command;
  std::string first_frame;  // text that shows the whole first frame is up
  std::string field_label;  // on the row where typed characters appear
  std::vector<std::pair<std::string, std::string>> rest;  // after typing: send, then wait for text
};

struct Figures {
  double first_frame_ms = 0;  // from the program's start to the whole form on the screen
  // The same from before the benchmark forks the session: its fork and the
  // shell that starts the wrapper add the same few milliseconds to everyone.
  double session_first_frame_ms = 0;
  double first_frame_cpu_ms = 0;
  double run_cpu_ms = 0;  // the whole run, start to exit
  double peak_rss_kib = 0;
  double session_bytes = 0;
  double bytes_per_character = 0;
  double idle_cpu_ms_per_s = 0;
  double echo_latency_ms = 0;
};

// What measure_run wrote at the end of the run.
struct RunFigures {
  long long start_ns = 0;
  double peak_rss_kib = 0;
  long long cpu_ns = 0;
};

std::optional<RunFigures> ReadRunFigures(const std::string& path) {
  std::ifstream in(path);
  RunFigures f;
  if (!(in >> f.start_ns >> f.peak_rss_kib >> f.cpu_ns)) return std::nullopt;
  return f;
}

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

pid_t FirstChild(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = pid;
  children >> child;
  return child;
}

// The process that draws the form: measure_run's child, or the shell's child
// when a shell runs it.
pid_t DrawingProcess(pid_t measure_run) {
  const pid_t pid = FirstChild(measure_run);
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  comm >> name;
  return name == "sh" ? FirstChild(pid) : pid;
}

long long CpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

PtySession::Options SessionOptions(const Subject& subject, const std::string& measure_run,
                                   const TempDir& dir, const std::string& figures_file) {
  PtySession::Options options;
  options.directory = dir.path();
  options.shell_command = "exec " + ShellQuoted(measure_run) + " " + ShellQuoted(figures_file);
  for (const std::string& word : subject.command) options.shell_command += " " + ShellQuoted(word);
  options.environment = {{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}};
  return options;
}

std::optional<Figures> Measure(const Subject& subject, const std::string& measure_run,
                               std::chrono::seconds idle) {
  TempDir dir;
  const std::string figures_file = dir.File("run-figures");
  const PtySession::Options options = SessionOptions(subject, measure_run, dir, figures_file);
  Figures f;
  const auto session_start = Clock::now();
  PtySession s(options);
  if (!s.WaitFor([&] { return ScreenHas(s, subject.first_frame); }, 10s)) return std::nullopt;
  const auto first_frame_at = Clock::now();
  f.session_first_frame_ms = Ms(first_frame_at - session_start);
  const pid_t drawing = DrawingProcess(s.pid());
  f.first_frame_cpu_ms = static_cast<double>(CpuNanoseconds(drawing)) / 1e6;

  s.Pump(100ms);  // let the first frame settle before idling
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
  const std::optional<RunFigures> run = ReadRunFigures(figures_file);
  if (!run) return std::nullopt;
  // Counted from the moment measure_run made the program's process, so the
  // benchmark's own fork and the shell that starts the wrapper are left out.
  f.first_frame_ms =
      static_cast<double>(first_frame_at.time_since_epoch().count() - run->start_ns) / 1e6;
  f.run_cpu_ms = static_cast<double>(run->cpu_ns) / 1e6;
  f.peak_rss_kib = run->peak_rss_kib;
  return f;
}

// A paste into the first field once the form is up: the bytes the terminal
// gets for each byte pasted, and the CPU it costs, until the output is quiet.
struct PasteFigures {
  double bytes_per_byte = 0;
  double cpu_ms = 0;
};

constexpr std::size_t kPasteBytes = 100'000;

std::optional<PasteFigures> MeasurePaste(const Subject& subject, const std::string& measure_run) {
  TempDir dir;
  PtySession s(SessionOptions(subject, measure_run, dir, dir.File("run-figures")));
  if (!s.WaitFor([&] { return ScreenHas(s, subject.first_frame); }, 10s)) return std::nullopt;
  s.Pump(100ms);
  const pid_t drawing = DrawingProcess(s.pid());
  const long long cpu_before = CpuNanoseconds(drawing);
  const std::size_t before = s.Output().size();
  std::string paste;
  while (paste.size() < kPasteBytes) paste += "hello world ";
  paste.resize(kPasteBytes);
  s.Send(paste);
  if (!s.WaitForQuiet(300ms, 60s)) return std::nullopt;
  PasteFigures f;
  f.bytes_per_byte =
      static_cast<double>(s.Output().size() - before) / static_cast<double>(paste.size());
  f.cpu_ms = static_cast<double>(CpuNanoseconds(drawing) - cpu_before) / 1e6;
  return f;
}

void PrintPastes(const std::map<std::string, std::vector<PasteFigures>>& pastes) {
  std::printf("\n| a %zu-byte paste | bytes out per byte in | CPU ms |\n|---|---:|---:|\n",
              kPasteBytes);
  for (const auto& [name, runs] : pastes) {
    std::vector<double> bytes;
    std::vector<double> cpu;
    for (const PasteFigures& f : runs) {
      bytes.push_back(f.bytes_per_byte);
      cpu.push_back(f.cpu_ms);
    }
    std::printf("| %s | %.4f | %.2f |\n", name.c_str(), Median(bytes), Median(cpu));
  }
}

std::vector<Subject> Subjects(const std::string& installer, const std::string& floor,
                              const std::string& saving_floor) {
  const std::string down = "\x1bOB";  // xterm's Down in application mode
  // The installer's keys after the typing, at its pace, for the floors too:
  // the same keys in as many wake-ups. The floors show no prompts to wait
  // for; the pause after each step is the same.
  const std::vector<std::pair<std::string, std::string>> floor_steps = {
      {"\r", ""}, {"  ", ""}, {"\r", ""}, {"\r", ""}, {"\r", ""}};
  return {
      {"kestrova-install",
       {installer},
       "Does your printer use EPSON commands? Y or IBM N ?",
       "Data files:",
       {{"\r", "Enter display pixels"},
        {"  ", "640x480"},
        {"\r", ""},
        {"\r", "Are these correct? Y"},
        {"\r", ""}}},
      {"dialog --form",
       {"/bin/sh", "-c",
        "dialog --form 'KESTROVA configuration' 12 60 3 'Data files:' 1 1 'A:\\' 1 13 31 30 "
        "'Display:' 2 1 '640x200' 2 13 8 7 'Printer:' 3 1 'EPSON' 3 13 6 5 2>/dev/null && "
        "dialog --yesno 'Are these correct?' 6 40"},
       "Cancel",
       "Data files:",
       {{"\r", "Are these correct?"}, {"\r", ""}}},
      {"whiptail",
       {"/bin/sh", "-c",
        "whiptail --inputbox 'Data files:' 8 50 'A:\\' 2>/dev/null && "
        "whiptail --menu 'Display pixels' 16 40 6 640x200 '' 640x350 '' 640x480 '' 720x348 '' "
        "720x350 '' 720x400 '' 2>/dev/null && "
        "whiptail --yesno 'Does your printer use EPSON commands?' 8 50 && "
        "whiptail --yesno 'Are these correct?' 8 40"},
       "Cancel",
       "A:\\",
       {{"\r", "Display pixels"},
        {down + down + "\r", "EPSON commands"},
        {"\r", "Are these correct?"},
        {"\r", ""}}},
      {kSavingFloor,
       {saving_floor},
       "Does your printer use EPSON commands? Y or IBM N ?",
       "Data files:",
       floor_steps},
      {kFloor,
       {floor},
       "Does your printer use EPSON commands? Y or IBM N ?",
       "Data files:",
       floor_steps},
  };
}

using Field = double Figures::*;
using Runs = std::map<std::string, std::vector<Figures>>;

double MedianOf(const Runs& runs, const std::string& name, Field field) {
  std::vector<double> values;
  for (const Figures& f : runs.at(name)) values.push_back(f.*field);
  return Median(values);
}

void PrintTable(const Runs& runs, const std::vector<Subject>& subjects) {
  const std::pair<const char*, Field> columns[] = {
      {"first frame ms", &Figures::first_frame_ms},
      {"from session start ms", &Figures::session_first_frame_ms},
      {"CPU to first frame ms", &Figures::first_frame_cpu_ms},
      {"CPU whole run ms", &Figures::run_cpu_ms},
      {"peak RSS KiB", &Figures::peak_rss_kib},
      {"session bytes", &Figures::session_bytes},
      {"bytes/char", &Figures::bytes_per_character},
      {"idle CPU ms/s", &Figures::idle_cpu_ms_per_s},
      {"echo ms", &Figures::echo_latency_ms},
  };
  std::printf("| program |");
  for (const auto& [title, field] : columns) std::printf(" %s |", title);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < std::size(columns); ++i) std::printf("---:|");
  std::printf("\n");
  for (const Subject& subject : subjects) {
    if (!runs.contains(subject.name)) continue;
    std::printf("| %s |", subject.name.c_str());
    for (const auto& [title, field] : columns) {
      const double value = MedianOf(runs, subject.name, field);
      const double floor = runs.contains(kFloor) ? MedianOf(runs, kFloor, field) : 0;
      if (floor > 0) {
        std::printf(" %.2f (%.2fx) |", value, value / floor);
      } else {
        std::printf(" %.3f |", value);
      }
    }
    std::printf("\n");
  }
}

// The installer's guard rails, as ratios to the floor of the job (the floor
// that loads terminfo and saves the record): where it stands; beside the
// plain floor too.
void PrintGoals(const Runs& runs) {
  if (!runs.contains(kSavingFloor)) return;
  const struct {
    const char* figure;
    Field field;
    double goal;
  } goals[] = {
      {"peak RSS", &Figures::peak_rss_kib, 1.15},
      {"CPU of the whole run", &Figures::run_cpu_ms, 1.45},
      {"first full frame", &Figures::first_frame_ms, 1.35},
  };
  std::printf("\n");
  for (const auto& goal : goals) {
    const double ratio =
        MedianOf(runs, "kestrova-install", goal.field) / MedianOf(runs, kSavingFloor, goal.field);
    std::printf("%s: %.2fx the %s, guard rail at most %.2fx: %s\n", goal.figure, ratio,
                kSavingFloor, goal.goal, ratio <= goal.goal ? "kept" : "NOT KEPT");
  }
  if (!runs.contains(kFloor)) return;
  std::printf("beside the %s:", kFloor);
  for (const auto& goal : goals) {
    std::printf(
        " %s %.2fx", goal.figure,
        MedianOf(runs, "kestrova-install", goal.field) / MedianOf(runs, kFloor, goal.field));
  }
  std::printf("\n");
}
}  // namespace

int main(int argc, char** argv) {
  // The programs run in a directory of their own.
  const auto absolute = [](const char* path) { return std::filesystem::absolute(path).string(); };
  const std::string installer = absolute(argc > 1 ? argv[1] : KESTROVA_BINARY);
  const std::string floor = absolute(argc > 2 ? argv[2] : FLOOR_BINARY);
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 12;
  const auto idle = std::chrono::seconds(argc > 4 ? std::stoi(argv[4]) : 3);
  const std::string measure_run = absolute(argc > 5 ? argv[5] : MEASURE_RUN_BINARY);
  const std::string saving_floor = absolute(argc > 6 ? argv[6] : SAVING_FLOOR_BINARY);
  const std::vector<Subject> subjects = Subjects(installer, floor, saving_floor);

  Runs runs;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    for (const Subject& subject : subjects) {
      if (const auto figures = Measure(subject, measure_run, idle)) {
        runs[subject.name].push_back(*figures);
      } else {
        std::fprintf(stderr, "%s: the session did not complete\n", subject.name.c_str());
        failed = failed || subject.name == "kestrova-install";
      }
    }
  }
  // Pastes, for the installer and the floor that echoes each byte, in turn
  // too: the peers' own fields take a paste a key at a time.
  std::map<std::string, std::vector<PasteFigures>> pastes;
  for (int round = 0; round < rounds; ++round) {
    for (const Subject& subject : subjects) {
      if (subject.name != "kestrova-install" && subject.name != kFloor) continue;
      if (const auto figures = MeasurePaste(subject, measure_run)) {
        pastes[subject.name].push_back(*figures);
      }
    }
  }
  if (failed || !runs.contains("kestrova-install")) return 1;
  std::printf("%d rounds, alternating, medians; in brackets the ratio to the floor\n\n", rounds);
  PrintTable(runs, subjects);
  PrintGoals(runs);
  PrintPastes(pastes);
  return 0;
}
