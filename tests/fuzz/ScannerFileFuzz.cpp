// A scanner definition file read from disk, then a scan of every product it defines: the
// version finders it built look under the fuzzing folder's machine and home folders.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <vector>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/scanner/Scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Korvane::UpdateManager::ProductKey;
    static const std::filesystem::path file = Korvane::Fuzz::fuzzFolder() / "scanner.json";
    Korvane::Fuzz::rewriteFile(file, Korvane::Fuzz::textOf(data, size));
    Korvane::UpdateManager::Scanner scanner;
    try {
        scanner.Load(file);
    } catch (const std::exception&) {
        // An undefined macro or a "regkey" that is not UTF-8 stops the load; the engine goes on
        // with the products read until then.
    }
    std::vector<ProductKey> keys;
    for (const auto& product : scanner.products) {
        keys.push_back(product.key);
    }
    for (const ProductKey& key : keys) {
        scanner.Scan(key);
    }
    return 0;
}
