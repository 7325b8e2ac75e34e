#include "platform/error_numbers.h"

#include <cerrno>
#include <cstring>

ErrorNumber ErrorNumberForSystemError(int error) {
  switch (error) {
    case ENOENT:
      return ErrorNumber::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorNumber::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrorNumber::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
    case ETIMEDOUT:
    case EAGAIN:
      return ErrorNumber::kAccessDenied;
    case ENOMEM:
      return ErrorNumber::kNotEnoughMemory;
    case EXDEV:
      return ErrorNumber::kNotSameDevice;
    case EROFS:
      return ErrorNumber::kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return ErrorNumber::kDriveNotReady;
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ESPIPE:
      return ErrorNumber::kMediumError;
    default:
      return ErrorNumber::kOtherSystemError;
  }
}

bool IsInterrupted(int error) {
  return error == EINTR;
}

bool IsMissing(int error) {
  return error == ENOENT;
}

int DiskFullError() {
  return ENOSPC;
}

int DeniedError() {
  return EACCES;
}

int DirectoryError() {
  return EISDIR;
}

int ExistsError() {
  return EEXIST;
}

int LoopError() {
  return ELOOP;
}

bool IsTimedOut(int error) {
  return error == ETIMEDOUT || error == EAGAIN;
}

bool IsAlreadyThere(int error) {
  return error == EEXIST;
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

namespace {
std::string NumberAndPlace(const Failure& failure) {
  return "(error " + std::to_string(static_cast<int>(failure.number)) + " at " +
         std::to_string(static_cast<int>(failure.place)) + ")";
}

std::string Reason(const Failure& failure) {
  if (!failure.reason.empty()) return failure.reason;
  if (failure.system_error != 0) return SystemErrorText(failure.system_error);
  return {};
}
}  // namespace

std::string FailureText(const Failure& failure) {
  std::string text = failure.subject;
  const std::string reason = Reason(failure);
  if (!text.empty() && !reason.empty()) text += ": ";
  text += reason;
  if (!text.empty()) text += ' ';
  return text + NumberAndPlace(failure);
}
