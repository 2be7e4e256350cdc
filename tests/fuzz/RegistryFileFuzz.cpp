// A registry-export file, the stand-in for the Windows registry: read for a value of a named
// key, the default value of a key and a value of a root, as the scanner's rules ask.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>

#include "common/platform/RegistryFile.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

const std::filesystem::path& registryFile() {
    static const std::filesystem::path file = [] {
        std::filesystem::path path = Korvane::Fuzz::fuzzFolder() / "registry.reg";
        ::setenv("KORVANE_REGISTRY_FILE", path.c_str(), 1);
        return path;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Korvane::Platform::readRegistryString;
    using Korvane::Platform::RegistryRoot;
    Korvane::Fuzz::rewriteFile(registryFile(), Korvane::Fuzz::textOf(data, size));
    readRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\Korvane\\Product", "Version");
    readRegistryString(RegistryRoot::CurrentUser, "Software\\Korvane", "");
    readRegistryString(RegistryRoot::ClassesRoot, "", "x");
    return 0;
}
