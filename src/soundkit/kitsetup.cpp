// The sound set-up screen.
#include "soundkit/kitsetup.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace platform {
namespace {

// Kept in ascending order, because the keys step through it by index: + has to mean the next
// higher rate.
constexpr std::array<int, 5> RATES = {22050, 32000, 44100, 48000, 96000};

// One line of the menu; on Enter its output and target are copied into the caller's choice, the
// target left empty where the output needs none.
struct Entry {
    std::string label;
    KitOutput output;
    std::string target;
};

// The position in this list is also the digit that picks the entry, counted from 1.
std::vector<Entry> FindOutputs(const std::vector<std::string>& devices) {
    std::vector<Entry> entries;
    entries.push_back({"Default audio output", KitOutput::Default, ""});
    for (const std::string& name : devices) {
        // The default and at most six devices make 7 entries, and the two added below make 9, so
        // keys 1-9 reach every entry; further devices are left out.
        if (entries.size() >= 7) break;
        entries.push_back({name, KitOutput::Device, name});
    }
    entries.push_back({"No sound", KitOutput::None, ""});
    entries.push_back({std::string("WAV file (") + SETUP_WAV_FILE + ")", KitOutput::Wav, SETUP_WAV_FILE});
    return entries;
}

void Draw(const std::vector<Entry>& entries, size_t selected, size_t rate, bool terminal) {
    if (terminal) std::fputs("\x1b[H\x1b[2J", stderr);
    std::fputs("Afterimage sound set-up\n\nOutput:\n", stderr);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::fprintf(stderr, " %s %zu) %s\n", i == selected ? ">" : " ", i + 1, entries[i].label.c_str());
    }
    std::fprintf(stderr, "\nMixing rate: < %d Hz >\n\n", RATES[rate]);
    std::fputs("Up/Down or 1-9 choose the output, Left/Right or +/- the mixing rate,\n"
               "Enter accepts, Escape leaves.\n",
               stderr);
    std::fflush(stderr);
}

// Reads one key, turning the terminal's arrow sequences into key codes.
int ReadSetupKey() {
    int key = ReadKey();
    if (key != KEY_ESCAPE) return key;
    // An arrow key starts with the same code as Escape itself, so only what follows shortly after
    // tells them apart; with any other follower, that key is used up and Escape is returned.
    int next = ReadKeyTimeout(30);
    if (next != '[' && next != 'O') return KEY_ESCAPE;
    switch (ReadKeyTimeout(30)) {
        case 'A': return KEY_UP;
        case 'B': return KEY_DOWN;
        case 'C': return '+';
        case 'D': return '-';
        default: return 0;  // another sequence: ignored
    }
}

}  // namespace

bool RunKitSetup(KitSetupChoice& choice, const std::vector<std::string>& devices) {
    const std::vector<Entry> entries = FindOutputs(devices);
    size_t selected = 0;
    // Index 2, 44100 Hz, stands when the caller's rate is not in the table.
    size_t rate = 2;
    for (size_t i = 0; i < RATES.size(); ++i) {
        if (RATES[i] == choice.rate) rate = i;
    }
    // Standard error is tested because the menu is drawn there; standard output may be redirected.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    Draw(entries, selected, rate, terminal);
    // Like a set-up program of its own, the screen is gone when it ends.
    auto close_screen = [terminal] {
        if (terminal) std::fputs("\x1b[H\x1b[2J", stderr);
    };
    for (;;) {
        const int key = ReadSetupKey();
        // Leaving here keeps the caller's choice as it was, since it is written only after Enter.
        if (key == KEY_NONE || key == KEY_ESCAPE) {
            close_screen();
            return false;
        }
        if (key == KEY_ENTER) break;
        // Both lists stop at their ends instead of wrapping. A digit is turned into an index, '3'
        // into 2, and ignored past the last entry; a key that no branch takes skips the redraw.
        if (key == KEY_UP && selected > 0) --selected;
        else if (key == KEY_DOWN && selected + 1 < entries.size()) ++selected;
        else if (key >= '1' && key <= '9' && static_cast<size_t>(key - '1') < entries.size()) selected = static_cast<size_t>(key - '1');
        else if ((key == '+' || key == '=') && rate + 1 < RATES.size()) ++rate;
        else if (key == '-' && rate > 0) --rate;
        else continue;
        if (terminal) Draw(entries, selected, rate, terminal);
        else std::fprintf(stderr, "> %s, %d Hz\n", entries[selected].label.c_str(), RATES[rate]);
    }
    close_screen();
    choice.output = entries[selected].output;
    choice.target = entries[selected].target;
    choice.rate = RATES[rate];
    return true;
}

}  // namespace platform
