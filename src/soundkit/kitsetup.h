// The sound kit's interactive set-up screen: lists the outputs found (each
// SDL audio output, "No sound", "WAV file") and the mixing rate; keys choose,
// Enter accepts, Escape or the end of input leaves. Drawn on the standard
// error stream, the terminal's, so standard output carries only the show's
// own texts.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class KitOutput { Default, Device, None, Wav };

struct KitSetupChoice {
    KitOutput output = KitOutput::Default;
    std::string target;   // device name or WAV file
    int rate = 44100;
};

// The WAV file the set-up screen offers.
constexpr const char* SETUP_WAV_FILE = "afterimage.wav";

// Runs the screen, offering the named audio outputs after the default one;
// true with the choice filled when the user accepts, false when the user
// leaves.
bool RunKitSetup(KitSetupChoice& choice, const std::vector<std::string>& devices);

}  // namespace platform
