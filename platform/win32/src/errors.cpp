// Thread last error and the system message texts.
#include <windows.h>

#include <win32/forward.h>

#include <cstring>

namespace {

// There is one value per thread, and each thread starts at 0, so one thread's error never shows in
// another.
thread_local DWORD lastError = 0;

// A message code and its text. FormatMessageA looks codes up in order, so only the codes in the
// table below have texts.
struct SystemText {
    DWORD code;
    const char* text;
};

// The texts of the codes this layer sets, as Windows words them.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NOT_LOCKED, "The segment is already unlocked."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
};

}  // namespace

DWORD GetLastError(void) { return lastError; }

void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// The second names (win32/forward.h): the same functions, not copies.
DWORD pelwin32_GetLastError(void) __attribute__((alias("GetLastError")));
// Because these are aliases, a code set under either name is read back under the other from the
// same thread's variable.
void pelwin32_SetLastError(DWORD) __attribute__((alias("SetLastError")));

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                     void*) {
    // Only system messages written into the caller's buffer are handled. Any other source, and a
    // null buffer, fail with ERROR_INVALID_PARAMETER.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const SystemText& entry : kSystemTexts) {
        if (entry.code != dwMessageId) continue;
        // The count includes the CRLF but not the terminating zero, and it is also the value
        // returned.
        const std::size_t length = std::strlen(entry.text) + 2;  // with "\r\n"
        // nSize must also hold the terminating zero. For example, "Access is denied." has 17
        // characters, giving a length of 19, so nSize must be at least 20.
        if (length + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpBuffer, entry.text, length - 2);
        // The three bytes are CR, LF and the terminating zero.
        std::memcpy(lpBuffer + length - 2, "\r\n", 3);
        return static_cast<DWORD>(length);
    }
    // An unknown code fails with 317. The inserts argument is ignored, so "%1" in a known text is
    // returned as it stands.
    SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
    return 0;
}
