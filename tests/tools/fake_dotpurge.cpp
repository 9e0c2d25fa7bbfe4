// A despeckle library that opens and closes sessions but lacks
// DESPECKLE_RemovePoints: what an incomplete or older DOTPURGE.DLL looks like
// to the plug-in. Its two entries have the real library's types.
#include <dotpurge.h>

struct TQuillonDespeckle {
    int open = 1;
};

extern "C" {
__attribute__((visibility("default"))) DOTPURGE_SESSION* DESPECKLE_Init(const char*, const char*) {
    return new TQuillonDespeckle;
}
__attribute__((visibility("default"))) void DESPECKLE_Done(DOTPURGE_SESSION* session) { delete session; }
}
