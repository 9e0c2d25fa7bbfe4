// A despeckle library that opens and closes sessions but lacks
// DESPECKLE_RemovePoints: what an incomplete or older DOTPURGE.DLL looks like
// to the plug-in. Its two entries have the real library's types. When
// FAKE_DOTPURGE_LOG names a file, each init appends its two texts there.
#include <dotpurge.h>

#include <cstdio>
#include <cstdlib>

struct TQuillonDespeckle {
    int open = 1;
};

extern "C" {
__attribute__((visibility("default"))) DOTPURGE_SESSION* DESPECKLE_Init(const char* text1, const char* text2) {
    if (const char* log = std::getenv("FAKE_DOTPURGE_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s|%s\n", text1 ? text1 : "(null)", text2 ? text2 : "(null)");
            std::fclose(f);
        }
    }
    return new TQuillonDespeckle;
}
__attribute__((visibility("default"))) void DESPECKLE_Done(DOTPURGE_SESSION* session) { delete session; }
}
