// A despeckle library that opens and closes sessions but lacks
// DESPECKLE_RemovePoints: what an incomplete or older DOTPURGE.DLL looks like
// to the plug-in.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) void* DESPECKLE_Init(const char*, const char*) { return new std::int32_t(1); }
__attribute__((visibility("default"))) void DESPECKLE_Done(void* session) { delete static_cast<std::int32_t*>(session); }
}
