// The shared libraries export exactly the WL functions the public header
// declares: nothing missing, nothing internal leaking out.
#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "wlapi.h"

namespace {

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names of the functions declared in the header: an identifier beginning
// with "WL", written in mixed case without underscores (macros are upper
// case), followed by an opening parenthesis. Comments and preprocessor lines
// are removed first so prose and macro definitions cannot add names.
std::set<std::string> DeclaredFunctions(const std::string& headerPath) {
    auto bytes = ReadFile(headerPath);
    const std::string text(bytes.begin(), bytes.end());
    // Blank out comments and preprocessor lines.
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        const bool lineStart = i == 0 || text[i - 1] == '\n';
        if (text.compare(i, 2, "/*") == 0) {
            std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
        } else if (text.compare(i, 2, "//") == 0 || (lineStart && text[i] == '#')) {
            // A macro line continues past a trailing backslash.
            std::size_t end = i;
            do {
                end = text.find('\n', end + 1);
            } while (end != std::string::npos && text[end - 1] == '\\');
            i = end == std::string::npos ? text.size() : end;
        } else {
            code += text[i++];
        }
    }
    std::set<std::string> names;
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t i = 0; i < code.size();) {
        if (!isIdent(code[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < code.size() && isIdent(code[end])) ++end;
        const std::string word = code.substr(i, end - i);
        std::size_t next = end;
        while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next]))) ++next;
        const bool mixedCase = word.find('_') == std::string::npos &&
                               std::any_of(word.begin(), word.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
        if (word.rfind("WL", 0) == 0 && mixedCase && next < code.size() && code[next] == '(') names.insert(word);
        i = end;
    }
    return names;
}

// Defined symbols of the dynamic symbol table of a 64-bit ELF shared object,
// what `nm -D --defined-only` lists, without version-node markers.
std::set<std::string> DynamicExports(const std::string& path, std::string* error) {
    std::set<std::string> names;
    auto image = ReadFile(path);
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        *error = path + ": not a 64-bit ELF file";
        return names;
    }
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh{};
        std::size_t off = eh.e_shoff + i * sizeof(Elf64_Shdr);
        if (off + sizeof sh <= image.size()) std::memcpy(&sh, image.data() + off, sizeof sh);
        return sh;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strtab = section(sh.sh_link);
        if (sh.sh_offset + sh.sh_size > image.size() || strtab.sh_offset + strtab.sh_size > image.size()) {
            *error = path + ": truncated symbol table";
            return names;
        }
        for (std::size_t s = 0; s < sh.sh_size / sizeof(Elf64_Sym); ++s) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + sh.sh_offset + s * sizeof sym, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0 || sym.st_name >= strtab.sh_size) continue;
            if (sym.st_shndx == SHN_ABS && sym.st_value == 0) continue;  // version node
            const char* name = image.data() + strtab.sh_offset + sym.st_name;
            names.insert(std::string(name, strnlen(name, strtab.sh_size - sym.st_name)));
        }
    }
    if (names.empty()) *error = path + ": no dynamic symbols";
    return names;
}

TEST(ExportList, HeaderDeclaresTheWholeInterface) {
    auto declared = DeclaredFunctions(WLAPI_HEADER);
    EXPECT_EQ(declared.size(), 168u);
    // Internal operations stay out of the public interface.
    for (const char* internal : {"WLAPNameGet", "WLIdentityCheck", "WLCompatibilityCheck", "WLLogIsPrintString",
                                 "WLTalliesBufferGet", "WLKeyInfoBufferSet", "WLIdentityBufferGet"}) {
        EXPECT_EQ(declared.count(internal), 0u) << internal;
    }
}

TEST(ExportList, EachLibraryExportsExactlyTheDeclaredFunctions) {
    auto declared = DeclaredFunctions(WLAPI_HEADER);
    for (const char* library : {WLAPI_LIBRARY_48, WLAPI_LIBRARY_41, WLAPI_LIBRARY_52}) {
        SCOPED_TRACE(library);
        std::string error;
        auto exported = DynamicExports(library, &error);
        ASSERT_TRUE(error.empty()) << error;
        std::vector<std::string> missing, extra;
        for (const auto& name : declared)
            if (!exported.count(name)) missing.push_back(name);
        for (const auto& name : exported)
            if (!declared.count(name)) extra.push_back(name);
        EXPECT_TRUE(missing.empty()) << "declared but not exported: " << testing::PrintToString(missing);
        EXPECT_TRUE(extra.empty()) << "exported but not declared: " << testing::PrintToString(extra);
    }
}

// Each library names its own component id in its identity; the rest of the
// identity is the same in all three.
TEST(ExportList, EachLibraryReportsItsComponentId) {
    const struct {
        const char* path;
        std::uint32_t componentId;
    } kLibraries[] = {{WLAPI_LIBRARY_48, 48}, {WLAPI_LIBRARY_41, 41}, {WLAPI_LIBRARY_52, 52}};
    for (const auto& library : kLibraries) {
        SCOPED_TRACE(library.path);
        void* handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        using IdentityGet = int WLAPI_CALL (*)(IdentityBuffer*);
        auto get = reinterpret_cast<IdentityGet>(dlsym(handle, "WLDAIIdentityGet"));
        ASSERT_NE(get, nullptr);
        IdentityBuffer id{};
        id.TS.Type = IdentityBufferType;
        id.TS.Size = sizeof id;
        EXPECT_EQ(get(&id), WL_SUCCESS);
        EXPECT_EQ(id.ComponentId, library.componentId);
        EXPECT_EQ(id.Variant, 1u);
        EXPECT_EQ(id.Major, 7u);
        EXPECT_EQ(id.Minor, 44u);
        dlclose(handle);
    }
}

}  // namespace
