// The library exports its five functions by plain name and nothing else: read
// from the ELF dynamic symbol table on Linux and from the PE export directory
// of the loaded TILTFIX.DLL on Windows. Sessions: made and closed, null taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#ifndef _WIN32
#include <elf.h>

#include <fstream>
#include <iterator>
#include <vector>
#endif

#include "tiltfix.h"

namespace {

// The first test needs an exact match, so any extra or missing name fails it.
const std::set<std::string> kExports = {
    "DESKEW_Init", "DESKEW_Detect", "DESKEW_Correct", "DESKEW_Done", "DESKEW_LastError",
};

#ifdef _WIN32

// Reads the export directory of the module already loaded, in place, since GetModuleHandleA does
// not load it. The headers are read in the 64-bit PE layout.
std::set<std::string> ExportedNames() {
    HMODULE module = GetModuleHandleA("TILTFIX.DLL");
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // AddressOfNames holds module-relative offsets of the name strings, one per named export.
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> out;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        out.insert(reinterpret_cast<const char*>(base + names[i]));
    // More functions than names means some are reachable only by ordinal.
    EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames) << "exports by ordinal only";
    return out;
}

#else

std::string LibraryPath() {
    char exe[4096];
    // readlink does not terminate the buffer, so only n bytes are taken. On failure the path is
    // empty and rfind gives npos; npos + 1 wraps to 0, leaving the bare "libtiltfix.so".
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "libtiltfix.so";
}

// Parses the library file on disk, scanning every SHT_DYNSYM section with names from the string
// table its sh_link points to.
std::set<std::string> ExportedNames() {
    std::ifstream file(LibraryPath(), std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_GT(image.size(), sizeof(Elf64_Ehdr));
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    std::set<std::string> out;
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_DYNSYM) continue;
        const char* strings = image.data() + sections[sections[s].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[s].sh_offset);
        const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i) {
            // Undefined entries are imports and local ones are not visible outside, so only
            // defined global or weak symbols count.
            const int binding = ELF64_ST_BIND(symbols[i].st_info);
            if (symbols[i].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            out.insert(strings + symbols[i].st_name);
        }
    }
    return out;
}

#endif

TEST(Exports, ExactlyTheFiveFunctionsByPlainName) {
    EXPECT_EQ(ExportedNames(), kExports);
}

TEST(Exports, EachNameResolvesAtRunTime) {
    // LoadLibraryA adds a reference that FreeLibrary drops again.
    HMODULE module = LoadLibraryA("TILTFIX.DLL");
    ASSERT_NE(module, nullptr);
    for (const std::string& name : kExports) EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << name;
    FreeLibrary(module);
}

// A new session starts at TILTFIX_OK. A failing Correct is recorded and still reported after a
// Detect given a null bitmap. DESKEW_Done accepts null, and DESKEW_LastError reports
// TILTFIX_E_BAD_ARGUMENT for it.
TEST(Exports, SessionsKeepTheLastResult) {
    TILTFIX_SESSION* session = DESKEW_Init(nullptr, "only the second");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(DESKEW_LastError(session), TILTFIX_OK);
    EXPECT_EQ(DESKEW_Correct(session, nullptr, 1.0, 0, 0, 0), TILTFIX_E_BAD_BITMAP);
    EXPECT_EQ(DESKEW_LastError(session), TILTFIX_E_BAD_BITMAP);
    DESKEW_Detect(session, nullptr, 0.0, 0.1, -1, 0);
    EXPECT_EQ(DESKEW_LastError(session), TILTFIX_E_BAD_BITMAP);
    DESKEW_Done(session);
    DESKEW_Done(nullptr);
    EXPECT_EQ(DESKEW_LastError(nullptr), TILTFIX_E_BAD_ARGUMENT);
}

}  // namespace
