#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace Korvane::UpdateManager {

// The working state of one component of a product installed component by component. state is
// a ProductStatus value (0, 1, 2 or 8 from the engine; 11 and 15 from the install runners),
// written by the install thread while the engine may read it: hence atomic, and copied by value.
struct ComponentState {
    ComponentState() = default;
    ComponentState(std::string url, std::filesystem::path path, int state,
                   std::string installedHash, std::string expectedHash)
        : url(std::move(url)),
          path(std::move(path)),
          state(state),
          installedHash(std::move(installedHash)),
          expectedHash(std::move(expectedHash)) {}
    ComponentState(const ComponentState& other)
        : url(other.url),
          path(other.path),
          state(other.state.load()),
          installedHash(other.installedHash),
          expectedHash(other.expectedHash) {}
    ComponentState& operator=(const ComponentState& other) {
        url = other.url;
        path = other.path;
        state = other.state.load();
        installedHash = other.installedHash;
        expectedHash = other.expectedHash;
        return *this;
    }

    std::string url;
    std::filesystem::path path;  // local download path
    std::atomic<int> state{0};
    std::string installedHash;  // from the component's install record
    std::string expectedHash;   // from the description
};

}  // namespace Korvane::UpdateManager
