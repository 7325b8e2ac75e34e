/*
 * Gives a screen width of 80, the length of a string of spaces.
 */
#include "platform/screen.h"

#include <dirent.h>
#include <getopt.h>

#include <string>

int ScreenWidth() {
  return static_cast<int>(std::string(80, ' ').size());
}
