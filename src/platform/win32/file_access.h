#pragma once

#include <windows.h>

#include <string>

namespace vantrel::platform {

// Who may change a file or directory, as its owner and access list say. Besides the owner, those
// accepted are the user, SYSTEM and the Administrators group (who can take any file anyway), and
// OWNER RIGHTS (the owner); anyone else granted a right to write, append, delete, or change the
// access list or the owner, makes it "writable by others", as a group- or world-writable mode does
// on Linux. Why it is not private in this sense, empty when it is:
//   "no owner: a file system without access control (FAT, exFAT)"
//   "owned by S-1-5-11"                       (an owner that is not accepted)
//   "writable by others (S-1-1-0, S-1-5-11)"  (each SID once, in the list's order)
// With `userOwned` the owner must be the user, or the owner that the user's token gives what it
// creates (the Administrators group when elevated); else any owner that is itself accepted.
std::string DescriptorPrivacyProblem(PSECURITY_DESCRIPTOR descriptor, bool userOwned);

// The same, of the file or directory open as `object` (with READ_CONTROL).
std::string PrivacyProblem(HANDLE object, bool userOwned);

}  // namespace vantrel::platform
