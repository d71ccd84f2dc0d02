// The one notifier of a state directory.  Its lock is a name in the
// kernel's abstract unix socket space, made of the user and the state
// directory's path: it lives in no directory, so it holds while the state
// directory is removed, made again or cannot be written, and no file of
// the notifier stays open inside that directory (an open file there would
// keep the kernel from telling the directory's watch of its removal).  The
// kernel lets go of the name when the holder ends, however it ends; a
// notifier that finds it taken learns the holder's process id from the
// kernel (SO_PEERCRED), not from a file.
#pragma once

#include <string>

#include "store/unique_fd.h"

namespace tulvo {

struct NotifierLock {
    UniqueFd fd;  // held while this is alive
    bool held = false;
    long holder = 0;  // when not held and another notifier has it: its process id (0 when unknown)
    std::string why;  // when not held and no other has it: what failed
};

// The name for the state directory `dir` (absolute): the path itself where
// it fits the socket address, else a hash of it.
std::string notifier_lock_name(const std::string& dir);

// Takes the lock of the state directory `dir` without waiting.
NotifierLock take_notifier_lock(const std::string& dir);

}  // namespace tulvo
