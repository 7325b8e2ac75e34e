#include "tests/x11/virtual_display.h"

#include <chrono>

#include "tests/support/temp_dir.h"

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(const std::string& error_file,
                                                      std::string* reason) {
  const std::string binary = FindProgram("Xvfb");
  if (binary.empty()) {
    *reason = "no X server: Xvfb is not installed (Debian package xvfb)";
    return nullptr;
  }
  // The server picks a free display itself and writes its number on
  // standard output once it takes connections; a number we chose could be
  // taken by another test's server in the meantime.
  auto server = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{binary, "-displayfd", "1", "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"},
      std::vector<std::string>{"PATH=/usr/bin:/bin"}, error_file);
  const auto number = server->ReadLine(std::chrono::seconds(15));
  if (!number || number->empty()) {
    *reason = "no X server: Xvfb did not start: " + ReadWholeFile(error_file);
    return nullptr;
  }
  return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(std::move(server), ":" + *number));
}
