/*
 * Gathers bytes in a fixed buffer, written out on Flush or when more come than fit.
 */
#include "system/brief_writes.h"

#include <algorithm>

void BriefWrites::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    // Room is made first, so part is never zero and the loop ends.
    if (used_ == buffer_.size()) Flush();
    const std::size_t part = std::min(bytes.size(), buffer_.size() - used_);
    std::copy_n(bytes.begin(), part, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += part;
    bytes.remove_prefix(part);
  }
}

void BriefWrites::Flush() {
  output_.WriteBriefly(std::string_view(buffer_.data(), used_));
  used_ = 0;
}
