// The reason of a failed system call as a person reads it in a message: Japanese for the
// failures a user can meet and act on (a full disk, a read-only or protected target), the
// system's own words for the rest. Any thread.
#pragma once

#include <string>

namespace kestrel {

// UTF-8 text for the errno value.
std::string ErrorText(int error);

}  // namespace kestrel
