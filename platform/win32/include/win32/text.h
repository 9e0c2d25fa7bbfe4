// Conversion between the system's 8-bit code page and UTF-16.
//
// The system code page here is Windows-1252 (CP_ACP and CP_THREAD_ACP); CP_UTF8
// is also supported. Calls follow Windows: a destination size of 0 asks for the
// size needed, a too small destination fails with ERROR_INSUFFICIENT_BUFFER, a
// source length of -1 includes the terminating zero.
#pragma once

#include "types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
