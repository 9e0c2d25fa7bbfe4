// Errors raised inside the library. Every error carries its message and a
// kind; the exports turn the kind into their negative result.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace dotpurge {

enum class ErrorKind {
    HeaderSize,   // "BMP error: invalid BitmapInfoHeader size !"
    Compression,  // "BMP error: usupported BitmapInfoHeader compression !"
    Need1Bit,     // "This operation requires 1 bit per pixel bitmap !"
    Need8Bit,     // "This operation requires 8 bit per pixel bitmap !"
    System,       // a failed system call; carries its code
    NoMemory,     // an allocation of the library's own
    Division,     // integer division by zero
    BadBitmap,    // a bitmap the library refuses before touching it
    Internal,     // a list index out of range, an unsupported conversion
};

class EDotpurge : public std::runtime_error {
  public:
    EDotpurge(ErrorKind kind, const std::string& message, DWORD systemCode = 0)
        : std::runtime_error(message), FKind(kind), FSystemCode(systemCode) {}
    ErrorKind Kind() const { return FKind; }
    DWORD SystemCode() const { return FSystemCode; }

  private:
    ErrorKind FKind;
    DWORD FSystemCode;
};

[[noreturn]] void RaiseError(ErrorKind kind, const std::string& message);

// The calling thread's last system error, with its code and the system's text:
// "System Error.  Code: 8.\r\nNot enough memory resources ...".
[[noreturn]] void RaiseLastOSError();

// The library's texts, used where more than one place raises them.
extern const char* const kNeed1BitMessage;
extern const char* const kNeed8BitMessage;

}  // namespace dotpurge
