#pragma once

#include <string>

// A field or a row as it reads, without the spaces that fill it to its
// width. The one way they are cut off.
inline std::string WithoutTrailingSpaces(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
