#pragma once

#include <string>
#include <string_view>

// The numbers an error report shows, and the place numbers that tell which
// call failed. A leaf: everything that reports an error includes this.
enum class ErrorNumber : int {
  kConsoleArgument = 5,
  kNotEnoughMemory = 7,
  kOtherSystemError = 51,
  kFileNotFound = 53,
  kGeneralFailure = 57,
  kTooManyFiles = 67,
  kWriteProtected = 70,
  kDriveNotReady = 71,
  kMediumError = 72,
  kNotSameDevice = 74,
  kAccessDenied = 75,
  kPathNotFound = 76,
};

// One place number for every operation that can fail, so a report tells
// which call it was: each is reported from one spot in the code. The
// manual's table lists them all.
enum class Place : int {
  kMoveCursor = 101,
  kReadCell = 102,
  kTabTo = 103,
  kFieldRequest = 104,
  kAllocate = 105,         // memory ran out with the form up
  kRefuseDirectory = 201,  // CONFIG.KST is a directory
  kCreateFile = 202,
  kCheckFileType = 203,  // a FIFO, device or socket is refused
  kPositionForRead = 204,
  kReadRecord = 205,
  kPositionForWrite = 206,
  kWriteRecord = 207,
  kSyncRecord = 208,
  kCloseFile = 209,
  kCheckFileIdentity = 210,  // the name no longer leads to the open file
  kLockRecord = 211,         // another program held the lock past the deadline
  kRollBack = 212,           // writing the old bytes back
  kSyncDirectory = 213,
  kRefuseLink = 214,  // anything another user may have planted on the path
  kCompareRecord = 215,
  kOpenFile = 216,          // the system refused to open the existing file
  kDirectoryMissing = 217,  // a directory on the path is not there
  kNameTakenAgain = 218,
  kCheckOpenedFile = 219,  // the status of the file just opened
  kChangedWhileOpening = 220,
  kOpenDirectoryForSync = 221,
  kStatPathName = 222,   // the status of a name of the path
  kOpenPathStart = 223,  // "/", "." or ".." of the path
  kOpenPathName = 224,
  kTooManyLinks = 225,
  kReadLink = 226,
  kStatLinkTarget = 227,
  kRecordLength = 228,        // the file's length, read with the record
  kPositionForCompare = 229,  // the record read again under the lock before the write
  kReadForCompare = 230,
  kStatOpenForCommit = 231,
  kRollBackPosition = 232,
  kRollBackLength = 233,
  kRollBackSync = 234,
  kLockCall = 235,  // the lock call itself failed (no locks on the file system, say)
  kChangeOwner = 236,
  kChangeMode = 237,
  kStatForAttributes = 238,  // the owner, group and mode of the open record
  kCreateBackup = 239,
  kPositionForBackup = 240,
  kReadForBackup = 241,
  kWriteBackup = 242,
  kSyncBackup = 243,
  kSyncBackupName = 244,  // the directory, for the backup's new name
  kModeNotTaken = 245,    // the system gave the record another mode than the one asked
  kBackupLength = 246,    // the backup given the record's length, a hole at its end included
};

// Refusals that are the program's own rule, not an answer of the operating
// system; each has its error number and its words below, beside the system's.
enum class PolicyRefusal : int {
  kNone,
  kDirectory,                // CONFIG.KST is a directory
  kNotRegularFile,           // a FIFO, device or socket
  kPlantedLink,              // another user's link in a directory others can write
  kSharedLinkSecondName,     // a link with a second name in a directory others can write
  kLinkToOthersFile,         // a link in another user's directory to a file that is not his
  kLinkToNothing,            // a link in another user's directory to a name that does not exist
  kForeignHardLink,          // a second name of another user's file in a directory others can write
  kOthersDirectoryHardLink,  // a second name, in another user's directory, of a file not his
  kSharedHardLink,           // a second name of the user's file in a directory others can write
  kPlantedFile,              // another user's file in a directory others can write
  kTooManyLinks,             // a chain of links longer than the kernel follows
  kNameTakenAgain,           // another program made the name first, again and again
  kChangedWhileOpening,      // another file was put under the name during the open
  kReplacedWhileOpen,        // the name no longer leads to the open file
  kLockNotHad,               // another program held the record lock past the deadline
  kRecordChangedMeanwhile,   // another program wrote the record while the form was open
  kWritableByNobody,         // no one may write the record, root included
  kModeNotTaken,             // the system dropped a bit of the mode asked (set-group-ID, say)
};

// The program's error number for an operating-system error (errno's value).
ErrorNumber ErrorNumberForSystemError(int error);
ErrorNumber ErrorNumberForRefusal(PolicyRefusal refusal);
// Ask these instead of comparing with the operating system's constants.
bool IsInterrupted(int error);
bool IsMissing(int error);
bool IsAlreadyThere(int error);
// An open that does not follow links met one.
bool IsLinkRefused(int error);
// A non-blocking lock call found another program's lock in the way.
bool IsLockedByAnother(int error);
// The file system keeps no record locks (some network and FUSE ones).
bool HasNoLocks(int error);
// What a write that makes no progress means: the disk is full.
int DiskFullError();
// The operating system's words for an error ("Is a directory").
std::string SystemErrorText(int error);

// What failed, for a line in a Unix program's words after the report.
struct Failure {
  ErrorNumber number = ErrorNumber::kOtherSystemError;
  Place place = Place::kOpenFile;
  int system_error = 0;  // errno's value as the operating system gave it, or 0
  std::string subject;   // the file concerned, as the program was given it; may be empty
  std::string reason;    // when set, said instead of the operating system's words
  PolicyRefusal refusal = PolicyRefusal::kNone;
};

// A failure with the system's reason, or a refusal of the program's own,
// each with the error number the table above gives it.
Failure SystemFailure(int error, Place place, std::string subject, std::string reason = {});
Failure RefusalFailure(PolicyRefusal refusal, Place place, std::string subject);

// "CONFIG.KST: Is a directory (error 75 at 201)".
std::string FailureText(const Failure& failure);
