/*
 * Finds which loaded module holds a code address. It walks the dynamic loader's list of loaded
 * objects and checks each loadable segment's address range. The match is then turned into an
 * absolute file path: from the loader's name for a shared library, or from /proc/self/exe for the
 * main program, which has no name in the list.
 */
#include "common/platform/ModulePath.h"

#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace Korvane::Platform {

namespace {

struct AddressSearch {
    std::uintptr_t address = 0;
    bool found = false;
    std::string name;  // as the dynamic loader knows it; empty for the main program
};

// Only PT_LOAD segments are mapped into memory, so only they can hold code.
bool segmentHolds(const dl_phdr_info& module, const ElfW(Phdr) & header, std::uintptr_t address) {
    if (header.p_type != PT_LOAD) {
        return false;
    }
    // p_vaddr is relative to the module's load base, dlpi_addr, so their sum is the segment's real
    // start.
    const std::uintptr_t start = module.dlpi_addr + header.p_vaddr;
    // Comparing address - start with the size avoids computing start + p_memsz, which could wrap
    // around.
    return address >= start && address - start < header.p_memsz;
}

// This is called by dl_iterate_phdr once per loaded module. Returning 1 stops the walk at the
// first match.
int findModule(dl_phdr_info* module, std::size_t, void* data) {
    auto* search = static_cast<AddressSearch*>(data);
    for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i) {
        if (segmentHolds(*module, module->dlpi_phdr[i], search->address)) {
            search->found = true;
            // A null name is stored as empty, so it is handled like the main program.
            search->name = module->dlpi_name != nullptr ? module->dlpi_name : "";
            return 1;
        }
    }
    return 0;
}

std::optional<std::string> mainProgramPath(int& error) {
    std::error_code failure;
    // The kernel keeps the executable's path as the /proc/self/exe symbolic link.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        error = failure.value();
        return std::nullopt;
    }
    return path.string();
}

std::optional<std::string> absolutePath(const std::string& name, int& error) {
    std::error_code failure;
    // A relative loader name is resolved against the current directory, and "." and ".." parts are
    // then removed as text only.
    std::filesystem::path path = std::filesystem::absolute(name, failure);
    if (failure) {
        error = failure.value();
        return std::nullopt;
    }
    return path.lexically_normal().string();
}

}  // namespace

ModulePathLookup lookUpModulePath(const void* address) {
    ModulePathLookup lookup;
    AddressSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(address);
    ::dl_iterate_phdr(findModule, &search);
    // When nothing matched, search.name stays empty, so the main program's path is still returned
    // with moduleError set.
    if (!search.found) {
        lookup.moduleError = ENOENT;
    }
    // The main program has no name in the loader's list; the kernel knows its file.
    std::optional<std::string> path = search.name.empty()
                                          ? mainProgramPath(lookup.fileNameError)
                                          : absolutePath(search.name, lookup.fileNameError);
    if (path) {
        lookup.path = std::move(*path);
    }
    return lookup;
}

}  // namespace Korvane::Platform
