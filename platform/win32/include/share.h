// The C runtime's shared opening of files (<share.h> and _fsopen of
// <stdio.h> on Windows).
//
// On Windows another program that holds a file open without sharing it makes
// _fsopen fail (errno EACCES). Linux has no share modes; here a deny mode is
// kept with a write lease: a file another process still holds open (for
// reading or writing) cannot be leased, and counts as not shared. File
// systems without leases, and files of another owner, cannot tell, and are
// opened.
#pragma once

#include <cstdio>

#define _SH_DENYRW 0x10  // deny reading and writing by others
#define _SH_DENYWR 0x20  // deny writing by others
#define _SH_DENYRD 0x30  // deny reading by others
#define _SH_DENYNO 0x40  // share everything

std::FILE* _fsopen(const char* fileName, const char* mode, int shareFlag);
