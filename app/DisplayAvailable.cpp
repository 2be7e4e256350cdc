// The X headers come in with the framework's X11 layer; kept to this file for their macros.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/DisplayAvailable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace Korvane::Updater {

bool DisplayAvailable() {
    // The framework falls back to ":0.0" for an empty DISPLAY, which is not what was asked for.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return false;
    }
    return juce::XWindowSystem::getInstance()->isX11Available();
}

}  // namespace Korvane::Updater
