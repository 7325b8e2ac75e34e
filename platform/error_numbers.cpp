/*
 * Turns operating system errors and the program's own refusals into error numbers and one line of
 * text. SystemFailure and RefusalFailure each build a Failure, the first from an errno value by
 * way of a switch and two corrections that depend on the place, the second from the table in
 * EntryOf. FailureText later reads such a Failure back and picks its words from whichever field
 * explains it. The small predicates let callers ask about an error without naming errno constants.
 * Nothing here keeps state between calls.
 */
#include "platform/error_numbers.h"

#include <cerrno>
#include <cstring>
#include <utility>

// Many errors share one number, so the number alone does not tell the cause; SystemFailure keeps
// the raw errno value beside it for the words. Any value not listed, 0 included, comes out as
// kOtherSystemError.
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
    // Not a POSIX name, so the case exists only where the system's headers define it.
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

namespace {
// The words are a view that owns nothing: each entry must point at a string literal, which lives
// as long as the program.
struct RefusalEntry {
  ErrorNumber number;
  std::string_view words;
};

// The directory and the loop say what the system would have said.
RefusalEntry EntryOf(PolicyRefusal refusal) {
  // There is no default, so a compiler that warns about unhandled enumerators can point at a
  // refusal added without an entry.
  switch (refusal) {
    case PolicyRefusal::kNone:
      break;
    case PolicyRefusal::kDirectory:
      return {ErrorNumber::kAccessDenied, "Is a directory"};
    case PolicyRefusal::kNotRegularFile:
      return {ErrorNumber::kAccessDenied, "not a regular file"};
    case PolicyRefusal::kPlantedLink:
      return {ErrorNumber::kAccessDenied, "a symbolic link planted by another user"};
    // Who made a second name, or a link in another user's directory, no
    // one can tell: the words say where it stands, not who put it there.
    case PolicyRefusal::kSharedLinkSecondName:
      return {ErrorNumber::kAccessDenied,
              "a symbolic link with a second name in a directory others can write"};
    case PolicyRefusal::kLinkToOthersFile:
      return {ErrorNumber::kAccessDenied,
              "a symbolic link in another user's directory to a file he does not own"};
    case PolicyRefusal::kLinkToNothing:
      return {ErrorNumber::kAccessDenied,
              "a symbolic link in another user's directory to a file that does not exist"};
    case PolicyRefusal::kForeignHardLink:
      return {ErrorNumber::kAccessDenied, "a hard link to another user's file"};
    case PolicyRefusal::kOthersDirectoryHardLink:
      return {ErrorNumber::kAccessDenied,
              "a hard link in another user's directory to a file he does not own"};
    case PolicyRefusal::kSharedHardLink:
      return {ErrorNumber::kAccessDenied, "a hard link in a directory others can write"};
    case PolicyRefusal::kPlantedFile:
      return {ErrorNumber::kAccessDenied, "a file planted by another user"};
    // The one refusal numbered kPathNotFound, the same number the switch above gives ELOOP.
    case PolicyRefusal::kTooManyLinks:
      return {ErrorNumber::kPathNotFound, "Too many levels of symbolic links"};
    case PolicyRefusal::kNameTakenAgain:
      return {ErrorNumber::kAccessDenied, "made and removed by another program meanwhile"};
    case PolicyRefusal::kChangedWhileOpening:
      return {ErrorNumber::kAccessDenied, "changed while it was being opened"};
    case PolicyRefusal::kReplacedWhileOpen:
      return {ErrorNumber::kAccessDenied, "replaced or removed while it was open"};
    case PolicyRefusal::kLockNotHad:
      return {ErrorNumber::kAccessDenied, "in use by another program"};
    case PolicyRefusal::kRecordChangedMeanwhile:
      return {ErrorNumber::kAccessDenied,
              "the record was changed by another program while the form was open; nothing "
              "was written"};
    case PolicyRefusal::kWritableByNobody:
      // What any other user is told of the same file.
      return {ErrorNumber::kAccessDenied, "Permission denied"};
    case PolicyRefusal::kModeNotTaken:
      return {ErrorNumber::kAccessDenied, "the system did not give it the mode asked"};
  }
  // Reached for kNone, which has no words of its own.
  return {ErrorNumber::kOtherSystemError, ""};
}
}  // namespace

ErrorNumber ErrorNumberForRefusal(PolicyRefusal refusal) {
  return EntryOf(refusal).number;
}

bool IsInterrupted(int error) {
  return error == EINTR;
}

bool IsMissing(int error) {
  return error == ENOENT;
}

bool IsAlreadyThere(int error) {
  return error == EEXIST;
}

bool IsLinkRefused(int error) {
  return error == ELOOP;
}

// POSIX lets a lock call report a conflict with either value. Ask this only about a lock call's
// error: from an open, EACCES means missing permission.
bool IsLockedByAnother(int error) {
  return error == EAGAIN || error == EACCES;
}

bool HasNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

// A write that returns 0 sets no errno; this value stands in for it, and passes through
// SystemFailure like a real one.
int DiskFullError() {
  return ENOSPC;
}

// Copied into a string at once, since a later strerror call may overwrite the text it returned.
std::string SystemErrorText(int error) {
  return std::strerror(error);
}

namespace {
// Where a file is to be made, a missing name is the directory: the path is
// what was not found.
bool MissingMeansNoPath(Place place) {
  return place == Place::kCreateFile || place == Place::kDirectoryMissing ||
         place == Place::kOpenDirectoryForSync;
}

// A new name that finds no room (no free inode, a full directory) is a
// file that cannot be created; a full disk later on is the medium's.
bool NoRoomForTheName(Place place, int error) {
  return place == Place::kCreateFile && error == ENOSPC;
}
}  // namespace

Failure SystemFailure(int error, Place place, std::string subject, std::string reason) {
  Failure failure{ErrorNumberForSystemError(error), place, error, std::move(subject),
                  std::move(reason)};
  // ENOENT at kCreateFile becomes 76 instead of 53; at kOpenFile it stays 53. Only the number
  // changes, so the words still come from the errno value.
  if (MissingMeansNoPath(place) && IsMissing(error)) failure.number = ErrorNumber::kPathNotFound;
  // ENOSPC at kCreateFile becomes 75, while at kWriteRecord it stays 72.
  if (NoRoomForTheName(place, error)) failure.number = ErrorNumber::kAccessDenied;
  return failure;
}

Failure RefusalFailure(PolicyRefusal refusal, Place place, std::string subject) {
  // The system error stays 0, because no call failed; the words come from the refusal set next.
  Failure failure{ErrorNumberForRefusal(refusal), place, 0, std::move(subject), {}};
  failure.refusal = refusal;
  return failure;
}

namespace {
std::string NumberAndPlace(const Failure& failure) {
  return "(error " + std::to_string(static_cast<int>(failure.number)) + " at " +
         std::to_string(static_cast<int>(failure.place)) + ")";
}

// The most specific source wins: a reason given by the caller, then the refusal's words, then the
// system's. With none of them the result is empty, and FailureText leaves out the colon.
std::string Reason(const Failure& failure) {
  if (!failure.reason.empty()) return failure.reason;
  if (failure.refusal != PolicyRefusal::kNone) return std::string(EntryOf(failure.refusal).words);
  if (failure.system_error != 0) return SystemErrorText(failure.system_error);
  return {};
}
}  // namespace

// Separators appear only between parts that are there: a default Failure gives just "(error 51 at
// 216)", and a subject without a reason is followed by a single space.
std::string FailureText(const Failure& failure) {
  std::string text = failure.subject;
  const std::string reason = Reason(failure);
  if (!text.empty() && !reason.empty()) text += ": ";
  text += reason;
  if (!text.empty()) text += ' ';
  return text + NumberAndPlace(failure);
}
