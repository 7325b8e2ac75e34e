// The command line beside a plain `cat` of the record: --show, --show --json
// and an unchanged set, each started as a script starts it (no terminal,
// standard input and output on /dev/null, no TERM), run in turn
// (A B C D, A B C D, ...). Prints the median wall time and CPU time of each
// and its ratio to cat's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// wall_ms and cpu_ms grow together, one entry for each successful run, so the same index in both
// is the same run.
struct Subject {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;
};

// Keeps the fraction: 0 s and 2500 us give 2.5 ms.
double Milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// One run: spawn, wait, and the child's own CPU time.
void RunOnce(Subject& subject) {
  // These pointers borrow the strings in subject.argv, which must stay unchanged until the spawn.
  // The list needs a closing null pointer, and its first entry is the program to start.
  std::vector<char*> argv;
  argv.reserve(subject.argv.size() + 1);
  for (std::string& argument : subject.argv) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // PATH is the child's whole environment, so TERM is absent whatever the caller has set.
  // posix_spawn does not search PATH, so argv[0] has to be a path itself.
  char path_variable[] = "PATH=/usr/bin:/bin";
  char* envp[] = {path_variable, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error is not redirected, so a failing child's message still reaches the user.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so making the process and loading the program count for cat
  // as much as for the others.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) != 0) {
    throw std::runtime_error("cannot start " + subject.argv[0]);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child; RUSAGE_CHILDREN would add up all the runs so far.
  wait4(pid, &status, 0, &usage);
  const auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  // A failed or killed run throws before the figures are stored, so it cannot enter a median.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(subject.name + " failed");
  }
  subject.wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  subject.cpu_ms.push_back(Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime));
}

// Sorts its own copy, so the caller's run order stays. An even count averages the middle two: 1,
// 2, 4, 9 gives 3. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::filesystem::file_time_type ModificationTime(const std::string& path) {
  return std::filesystem::last_write_time(path);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s KESTROVA-INSTALL [ROUNDS] [CAT]\n", argv[0]);
    return 2;
  }
  const std::string binary = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::string cat = argc > 3 ? argv[3] : "/bin/cat";

  char pattern[] = "/tmp/kestrova-cli-bench-XXXXXX";
  // mkdtemp fills in the X's in place, so the name is copied only afterwards.
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string record = dir + "/CONFIG.KST";
  // 8 + 22 + 12 characters make a 42-byte record. The temporary stream closes at the end of the
  // statement, so the bytes are in the file before its time is read.
  std::ofstream(record, std::ios::binary) << "C:\\DATA\\" << std::string(22, ' ') << "720x348IBM  ";

  std::vector<Subject> subjects = {
      {"cat CONFIG.KST", {cat, record}, {}, {}},
      {"--show", {binary, "-C", dir, "--show"}, {}, {}},
      {"--show --json", {binary, "-C", dir, "--show", "--json"}, {}, {}},
      {"unchanged set", {binary, "-C", dir, "--data-dir=c:\\data", "--printer=ibm"}, {}, {}},
  };
  // Taken before the warm-up, so those runs are covered by the check too.
  const auto before = ModificationTime(record);
  try {
    for (Subject& subject : subjects) RunOnce(subject);  // warm the caches
    for (Subject& subject : subjects) {
      subject.wall_ms.clear();
      subject.cpu_ms.clear();
    }
    for (int round = 0; round < rounds; ++round) {
      // Taking turns spreads a passing load on the machine over all the subjects.
      for (Subject& subject : subjects) RunOnce(subject);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  // Must come before the directory is removed, as the time of a missing file cannot be read.
  const bool untouched = ModificationTime(record) == before;
  std::filesystem::remove_all(dir);

  // The ratios rest on cat being the first subject; its own row shows 1.00x for wall time.
  const double cat_wall = Median(subjects[0].wall_ms);
  const double cat_cpu = Median(subjects[0].cpu_ms);
  std::printf("%-20s %22s %22s\n", "command", "wall ms (median)", "CPU ms (median)");
  for (const Subject& subject : subjects) {
    const double wall = Median(subject.wall_ms);
    const double cpu = Median(subject.cpu_ms);
    // A cat CPU median of zero prints 0.00x instead of dividing by it.
    std::printf("%-20s %12.3f (%5.2fx) %12.3f (%5.2fx)\n", subject.name.c_str(), wall,
                wall / cat_wall, cpu, cat_cpu > 0 ? cpu / cat_cpu : 0.0);
  }
  std::printf("%d rounds; the unchanged set %s the file\n", rounds,
              untouched ? "never wrote" : "WROTE");
  return untouched ? 0 : 1;
}
