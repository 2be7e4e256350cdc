// Takes one product through a whole update without a window, the way the updater window does:
// forced download, up to five silent restarts, a silent install, the outcome.
//
//     update-product --product-sku SKU [--server URL] [--affinity A] [--downloads DIR]
//
// Prints every status change with its display text and the final outcome. Exit code: 0 the
// product was installed, 1 the update failed, 2 a bad command line. A developer and test tool.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "updatemanager/src/UpdateManager.h"
#include "updatemanager/src/resources/ResourcesDefaults.h"

namespace {

using namespace Korvane::UpdateManager;

// This is the sleep between passes of run's polling loop, so the engine is advanced about twenty
// times a second.
constexpr auto kTick = std::chrono::milliseconds(50);
// A paused or interrupted download is relaunched at most this many times in a row; the count
// starts again whenever the status returns to UpdateNeeded or DownloadInProgress.
constexpr int kMaxRestarts = 5;

constexpr const char* kUsage =
    "usage: update-product --product-sku SKU [--server URL] [--affinity AFFINITY] "
    "[--downloads DIR]\n";

struct Options {
    std::string sku;
    std::string server;
    std::string affinity;
    std::optional<std::string> downloads;
};

// Arguments are read strictly as name and value pairs: an unknown name, or a name with no value
// after it, returns nullopt, and a repeated name keeps its last value. Only the SKU is required.
// An empty server or affinity counts as not given, while downloads is set whenever it is named,
// even to an empty string.
std::optional<Options> parseOptions(int argc, char** argv) {
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc || (name != "--product-sku" && name != "--server" &&
                              name != "--affinity" && name != "--downloads")) {
            return std::nullopt;
        }
        values[name] = argv[i + 1];
    }
    if (values["--product-sku"].empty()) {
        return std::nullopt;
    }
    Options options{values["--product-sku"], values["--server"], values["--affinity"], {}};
    if (values.count("--downloads") > 0) {
        options.downloads = values["--downloads"];
    }
    return options;
}

// Follows the product's status changes as the window does; done() once the update has ended.
class UpdateDriver : public Korvane::IEventListener<ProductChangedEvent> {
public:
    UpdateDriver(UpdateManager& engine, ProductKey key) : engine_(engine), key_(std::move(key)) {}

    // This is called for change events of every product, and only those for key_ are acted on. The
    // status is read from the engine at the time of the call rather than from the event.
    void OnEvent(const ProductChangedEvent& event) override {
        if (event.key != key_) {
            return;
        }
        const int status = engine_.GetProduct(key_).installer.status;
        std::cout << "status " << status << " " << StatusText(status) << std::endl;
        switch (status) {
            case ProductStatus::UpdateNeeded:
            case ProductStatus::DownloadInProgress:
                // Progress clears the count, so the limit counts consecutive pauses and
                // interruptions; the sixth one in a row ends the update.
                restarts_ = 0;
                break;
            case ProductStatus::DownloadPaused:
            case ProductStatus::DownloadInterrupted:
                if (++restarts_ <= kMaxRestarts) {
                    engine_.LaunchDownload(key_, false);
                } else {
                    finish(false,
                           "download failed after " + std::to_string(kMaxRestarts) + " restarts");
                }
                break;
            case ProductStatus::DownloadError:
            case ProductStatus::Error:
                // Both error statuses end the update; the text only tells whether LaunchInstaller
                // has already been called.
                finish(false, installerLaunched_ ? "install failed" : "download failed");
                break;
            case ProductStatus::InstallerAvailable:
                // The flag makes repeated InstallerAvailable events launch the installer only
                // once, and it also picks the failure text above.
                if (!installerLaunched_) {
                    installerLaunched_ = true;
                    engine_.LaunchInstaller(key_, true, "", "");
                }
                break;
            case ProductStatus::InstallComplete:
                engine_.CancelDownload(key_);  // the installer is not needed any more
                finish(true, "installed");
                break;
            default:
                break;
        }
    }

    bool done() const { return outcome_.has_value(); }
    // Before any outcome exists, this reports failure.
    bool succeeded() const { return outcome_.value_or(false); }

private:
    // The first outcome wins: later calls change nothing, so succeeded() keeps the first result.
    void finish(bool success, const std::string& text) {
        if (!outcome_) {
            outcome_ = success;
            std::cout << "outcome: " << text << std::endl;
        }
    }

    UpdateManager& engine_;
    const ProductKey key_;
    int restarts_ = 0;
    bool installerLaunched_ = false;
    std::optional<bool> outcome_;
};

int run(const Options& options) {
    // An empty server falls back to the engine's default resources server.
    const std::string server =
        options.server.empty() ? std::string(DefaultResourcesServer()) : options.server;
    UpdateManager engine("", server);
    if (!options.affinity.empty()) {
        engine.requestHeaders[std::string(kAffinityHeaderName)] = options.affinity;
    }
    if (options.downloads) {
        engine.downloadFolder = *options.downloads;
    }
    const ProductKey key{options.sku, "soft"};
    engine.AddProduct(ProductInfo(key, options.sku, "0.0", ""));
    const int status = engine.GetProduct(key).installer.status;
    std::cout << "status " << status << " " << StatusText(status) << std::endl;
    // The update cannot begin if the product's status is Unknown or Error, or if the first forced
    // launch is refused; the driver is then never registered.
    if (status == ProductStatus::Unknown || status == ProductStatus::Error ||
        !engine.LaunchDownload(key, true)) {
        std::cout << "outcome: the update cannot begin" << std::endl;
        return 1;
    }
    // The driver is attached only after the first LaunchDownload, so it reacts only to change
    // events delivered once it has been registered.
    UpdateDriver driver(engine, key);
    engine.Korvane::EventSource<ProductChangedEvent>::AddListener(&driver);
    // There is no time limit: polling the engine is what moves the update on, and the loop ends
    // only once the driver has reached an outcome.
    while (!driver.done()) {
        std::this_thread::sleep_for(kTick);
        engine.UpdateStates();
        engine.ProcessInstallResults();
    }
    // The listener is removed before the driver goes out of scope, because the engine was given a
    // raw pointer to it.
    engine.Korvane::EventSource<ProductChangedEvent>::RemoveListener(&driver);
    return driver.succeeded() ? 0 : 1;
}

}  // namespace

// Exit code 2 means a bad command line; 1 means the update failed or run threw a std::exception.
int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "update-product: " << e.what() << "\n";
        return 1;
    }
}
