#pragma once

namespace Korvane::Updater {

// Whether the window can be shown: DISPLAY names an X server that accepts us. Call it on the
// message thread, once the framework runs.
bool DisplayAvailable();

}  // namespace Korvane::Updater
