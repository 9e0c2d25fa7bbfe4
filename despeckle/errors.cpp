/*
 * Builds and throws the library's EDotpurge errors. RaiseError wraps a kind and a message, while
 * RaiseLastOSError formats the system's text for the thread's last error code and throws a System
 * error carrying that code.
 */
#include "errors.h"

#include <cstdio>

namespace dotpurge {

const char* const kNeed1BitMessage = "This operation requires 1 bit per pixel bitmap !";
const char* const kNeed8BitMessage = "This operation requires 8 bit per pixel bitmap !";

void RaiseError(ErrorKind kind, const std::string& message) { throw EDotpurge(kind, message); }

void RaiseLastOSError() {
    // This is read first, before FormatMessageA can change the thread's last error.
    const DWORD code = GetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    char message[600];
    std::snprintf(message, sizeof message, "System Error.  Code: %lu.\r\n%s",
                  static_cast<unsigned long>(code), text);
    throw EDotpurge(ErrorKind::System, message, code);
}

}  // namespace dotpurge
