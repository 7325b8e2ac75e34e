#include "installer/config_record.h"

#include <algorithm>
#include <cerrno>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/program.h"

namespace {
struct FieldLayout {
  std::size_t offset;
  std::size_t width;
  std::string_view default_text;
};

constexpr FieldLayout Layout(RecordField field) {
  switch (field) {
    case RecordField::DataPath:
      return {0, 30, "A:\\"};
    case RecordField::DisplayMode:
      return {30, 7, "640x200"};
    case RecordField::PrinterType:
      return {37, 5, "EPSON"};
  }
  return {0, 0, ""};
}
static_assert(Layout(RecordField::PrinterType).offset + Layout(RecordField::PrinterType).width ==
              ConfigRecord::kLength);

constexpr RecordField kFields[] = {RecordField::DataPath, RecordField::DisplayMode,
                                   RecordField::PrinterType};
}  // namespace

std::string ConfigRecord::Read(RecordField field) const {
  const FieldLayout layout = Layout(field);
  return std::string(bytes.data() + layout.offset, layout.width);
}

void ConfigRecord::AssignField(RecordField field, std::string_view text) {
  const FieldLayout layout = Layout(field);
  const std::size_t kept = std::min(text.size(), layout.width);
  auto first = bytes.begin() + static_cast<std::ptrdiff_t>(layout.offset);
  std::copy_n(text.begin(), kept, first);
  std::fill(first + static_cast<std::ptrdiff_t>(kept),
            first + static_cast<std::ptrdiff_t>(layout.width), ' ');
}

bool ConfigRecord::IsBlank(RecordField field) const {
  return bytes[Layout(field).offset] == 0;
}

void ConfigRecord::ApplyDefaults() {
  for (RecordField field : kFields) {
    if (IsBlank(field)) AssignField(field, Layout(field).default_text);
  }
}

off_t RecordOffset(int number) {
  return static_cast<off_t>(number - 1) * ConfigRecord::kLength;
}

ConfigFile::ConfigFile(FileSystem& files, ConsoleServices& console, std::string path)
    : files_(files), console_(console), path_(std::move(path)) {
  OpenConfigFile();
}

ConfigFile::~ConfigFile() {
  if (fd_ >= 0) files_.Close(fd_);
}

void ConfigFile::Fail(int error, Place place) {
  ErrorReport(console_, ErrorNumberForErrno(error), place);
}

void ConfigFile::OpenConfigFile() {
  fd_ = Call(&FileSystem::OpenExisting, path_);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = Call(&FileSystem::CreateNew, path_);
    if (fd_ < 0) Fail(errno, Place::kCreateFile);
  } else if (fd_ < 0) {
    Fail(errno, Place::kOpenFile);
  }
  const int regular = Call(&FileSystem::IsRegularFile, fd_, &old_length_);
  if (regular == 1) return;
  // A FIFO, device or socket of that name would block the program or take
  // the record somewhere it is not kept; refuse it as a directory is.
  const int error = regular < 0 ? errno : EACCES;
  files_.Close(fd_);
  fd_ = -1;
  Fail(error, Place::kCheckFileType);
}

void ConfigFile::Position(off_t offset, Place place) {
  if (Call(&FileSystem::Position, fd_, offset) < 0) Fail(errno, place);
}

void ConfigFile::ReadConfigRecord(int number) {
  Position(RecordOffset(number), Place::kPositionForRead);
  std::size_t filled = 0;
  while (filled < ConfigRecord::kLength) {
    const ssize_t got =
        Call(&FileSystem::Read, fd_, record.bytes.data() + filled, ConfigRecord::kLength - filled);
    if (got < 0) Fail(errno, Place::kReadRecord);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  std::fill(record.bytes.begin() + static_cast<std::ptrdiff_t>(filled), record.bytes.end(), 0);
  old_head_.assign(record.bytes.data(), filled);
}

void ConfigFile::PutBackOldContent() {
  // Best effort: the failure being reported matters more than this one.
  if (Call(&FileSystem::Position, fd_, 0) < 0) return;
  std::size_t done = 0;
  while (done < old_head_.size()) {
    const ssize_t put =
        Call(&FileSystem::Write, fd_, old_head_.data() + done, old_head_.size() - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (old_length_ < static_cast<off_t>(ConfigRecord::kLength))
    Call(&FileSystem::Truncate, fd_, old_length_);
  Call(&FileSystem::Sync, fd_);
}

void ConfigFile::FailAfterRollback(int error, Place place) {
  PutBackOldContent();
  Fail(error, place);
}

void ConfigFile::WriteConfigRecord(int number) {
  Position(RecordOffset(number), Place::kPositionForWrite);
  std::size_t done = 0;
  while (done < ConfigRecord::kLength) {
    const ssize_t put =
        Call(&FileSystem::Write, fd_, record.bytes.data() + done, ConfigRecord::kLength - done);
    // A write that makes no progress means the disk is full.
    if (put <= 0) FailAfterRollback(put < 0 ? errno : ENOSPC, Place::kWriteRecord);
    done += static_cast<std::size_t>(put);
  }
  if (Call(&FileSystem::Sync, fd_) < 0) FailAfterRollback(errno, Place::kSyncRecord);
}

void ConfigFile::CloseConfigFile() {
  const int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is closed all the same; nothing was lost.
  if (files_.Close(fd) < 0 && errno != EINTR) Fail(errno, Place::kCloseFile);
}
