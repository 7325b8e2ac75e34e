#pragma once

// A virtual X server (Xvfb) on a display no other server uses, for as long as
// the object lives.
#include <memory>
#include <string>

#include "tests/x11/background_process.h"

class VirtualDisplay {
 public:
  // Nothing, with the reason, when no X server can start here. Its messages
  // go to error_file.
  static std::unique_ptr<VirtualDisplay> Start(const std::string& error_file, std::string* reason);

  const std::string& name() const { return name_; }  // ":N", for DISPLAY

 private:
  VirtualDisplay(std::unique_ptr<BackgroundProcess> server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}

  std::unique_ptr<BackgroundProcess> server_;
  std::string name_;
};
