// Command-line parsing for the emulated PC's settings.
#include "control/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/options.h"
#include "base/quit.h"

namespace platform {

namespace {

// Turns the program's arguments into settings in the shared `options`, or ends the program with a
// message. OptionWords first brings the arguments to one form and checks each name; ParseOptions
// then reads the values from left to right and, once all are known, applies the rules that join
// several options. Small parsers check the values, and Refuse is the common way out for bad input.
// A new option needs its name in FLAGS or VALUE_OPTIONS, a branch in ParseOptions and its lines in
// this text.
constexpr const char* USAGE =
    "Usage: afterimage [OPTION]...\n"
    "Plays the Afterimage demo. Its 18 data files are read from the folder given\n"
    "with --data, else from $AFTERIMAGE_DATA, else from the current directory when\n"
    "it holds any of them, else from the installed folder (../share/afterimage\n"
    "beside the program's own folder). Files the program writes are relative to\n"
    "the current directory. Every option that takes a value may be written\n"
    "--option=VALUE or --option VALUE; -- ends the options.\n"
    "\n"
    "Data:\n"
    "  --data=DIR             read the show's files from DIR\n"
    "Sound:\n"
    "  --sound=default        play on the default audio output, skip the set-up screen\n"
    "  --sound=none           no sound (the music still runs silently in real time)\n"
    "  --sound=wav:FILE       write the music to a WAV file\n"
    "  --sound=device:NAME    play on the named audio output\n"
    "  --sound=device:help    list the audio outputs there are\n"
    "  --rate=HZ              mixing rate (8000 to 192000, default 44100)\n"
    "  --audio-latency=MS     the delay of your own speakers or receiver after the\n"
    "                         audio output, 0 to 1000 ms (default 0): the picture\n"
    "                         follows the sound that late (the output's own latency\n"
    "                         is counted already)\n"
    "  --clock=real|virtual   real time (default), or virtual time: each play-status\n"
    "                         read advances music and clock by exactly 1/70 s\n"
    "  --status-log=FILE      write a line for each play-status read: the clock tick\n"
    "                         it saw, the position and the row\n"
    "  --present-log=FILE     write a line for each frame the window shows: the tick\n"
    "                         of its read and when it appeared (the system's steady\n"
    "                         clock in nanoseconds)\n"
    "Machine:\n"
    "  --speed=N|max          frames a second the emulated PC can finish, 1 to 1000\n"
    "                         (default 70: one frame a tick of the 70 Hz clock, so the\n"
    "                         window shows what virtual-clock screenshots show);\n"
    "                         max runs the loop unpaced, which is what the show's\n"
    "                         own loop does on a modern PC\n"
    "Video card:\n"
    "  --vbe=3.0|2.0|1.2|none VESA BIOS Extensions version (default 2.0)\n"
    "  --vbe-oem=TEXT         the card's OEM string\n"
    "  --vbe-modes=LIST       the card's VBE modes, e.g. 320x200x32,640x480x32\n"
    "                         (default: 320x200 at 15, 16, 24 and 32 bits, 640x400x32, 640x480x32)\n"
    "Monitor:\n"
    "  --video=window|fullscreen|none\n"
    "                         a window (default), full screen, or no window at all\n"
    "  --scale=N              window size as N times 320x240 (default: largest that fits)\n"
    "  --screenshot=T:FILE.png\n"
    "                         write the screen to FILE.png when the 70 Hz clock reaches\n"
    "                         tick T: the picture shown is the last frame presented\n"
    "                         after the play-status read that brought the clock to T\n"
    "                         (may be repeated)\n"
    "  --duration=SECONDS     end the show as a key press would once the 70 Hz clock\n"
    "                         has run that long (SECONDS may have up to three decimals)\n"
    "  --mode=N               answer the display-mode menu with N (1 to 7) in advance\n"
    "Capture and timing:\n"
    "  --capture=FILE         write the whole show to FILE on the virtual clock, with no\n"
    "                         window, no audio device and no sound set-up: .mkv\n"
    "                         (lossless RGB video, FLAC sound) or .mp4 (H.264, AAC,\n"
    "                         mixed at 48000 Hz unless --rate is given) through\n"
    "                         ffmpeg, or .y4m (with the sound in a .wav beside it)\n"
    "                         written directly; .mkv and .mp4 carry the show's\n"
    "                         tags, a cover and a chapter per scene; a key ends it\n"
    "                         early\n"
    "  --capture-scale=N|WxH  scale each captured frame N times, 1 to 8 (default 2), or\n"
    "                         W times across and H times down, 1 to 16 each: 5x6\n"
    "                         gives 1600x1200 in square pixels\n"
    "  --capture-height=N     capture a 4:3 picture N lines high (240 to 4320, a multiple\n"
    "                         of 6) in square pixels: whole factors at multiples of\n"
    "                         1200, otherwise whole factors to just below and a smooth\n"
    "                         scale the rest of the way (.mkv and .mp4 only)\n"
    "  --capture-fps=N        frames a second of the capture, 1 to 70 (default 70, the\n"
    "                         show's own): each frame shows the tick on screen at its\n"
    "                         time, and the sound is the same at any rate\n"
    "  --chapters=FILE.txt    with --capture, write the video's chapters as \"0:00 Title\"\n"
    "                         lines for a video site, those under 10 s merged into\n"
    "                         the one before\n"
    "  --positions=FILE.csv   write one line per frame: tick, order, pattern, row, sync\n"
    "                         value, and the background (1-8), overlay (1-5) and object\n"
    "                         (0-4) it used, empty where none\n"
    "  --start=ORDER          compose without showing, as fast as possible, until the\n"
    "                         music reaches ORDER (0 to 28: the show ends at order 29),\n"
    "                         then go on as asked\n"
    "  --seek=TICK            the same until the 70 Hz clock reaches tick TICK: the\n"
    "                         screen then shows what --screenshot=TICK shows, and the\n"
    "                         sound goes on from that tick's sample\n"
    "  --help                 show this help\n"
    "  --version              show the program's version and those of the libraries\n"
    "\n"
    "Keys: any key ends the show; Alt+Enter toggles full screen, F12 saves a\n"
    "screenshot (screenshot-N.png in the current directory) and Pause stops the\n"
    "show's clock and sound until pressed again; none of them reaches the show.\n"
    "\n"
    "Exit codes:\n"
    "  0  --help, --version, --sound=device:help; a capture whose file is finished,\n"
    "     however it ended\n"
    "  1  the show's own ways out: its end, a key, the menu's exit, Escape at the\n"
    "     set-up, a refused data file, a sound-kit error, a signal\n"
    "  2  a bad command line, or an option refused before anything is opened\n"
    "  3  a capture that failed (its .part file is left as it is)\n";

// The options that take no value; every other option takes one.
constexpr std::string_view FLAGS[] = {"--help", "-h", "--version"};

// The options that take a value, as --option=VALUE or --option VALUE.
constexpr std::string_view VALUE_OPTIONS[] = {
    "--data",      "--sound",      "--rate",       "--clock",     "--speed",
    "--status-log", "--video",     "--scale",      "--vbe",       "--vbe-oem",
    "--vbe-modes", "--screenshot", "--duration",   "--capture",   "--capture-scale",
    "--mode",      "--positions",  "--start",      "--seek",       "--capture-height",
    "--capture-fps", "--chapters", "--audio-latency", "--present-log",
};

// Matches whole names only, so "--capture" is not found through "--capture-scale", and shortened
// option names are not accepted.
bool IsIn(std::string_view name, const auto& list) {
    for (std::string_view item : list) {
        if (item == name) return true;
    }
    return false;
}

// Ends the program with status 2, the usage text's code for a bad command line. The callers count
// on it not returning: many read a number right after the test that would have refused it, and
// that number is unset when the parse failed.
[[noreturn]] void Refuse(const std::string& message) {
    std::fprintf(stderr, "afterimage: %s\nTry 'afterimage --help' for more information.\n", message.c_str());
    Quit(2);
}

void PrintVersion() {
    std::printf("afterimage %s\n", AFTERIMAGE_VERSION);
#ifdef AFTERIMAGE_OPENMPT_VERSION
    // The library versions are printed only in builds that define them; the program's own version
    // is printed in either case.
    std::printf("built with libopenmpt %s and SDL %s\n", AFTERIMAGE_OPENMPT_VERSION, AFTERIMAGE_SDL_VERSION);
#endif
}

// In 64 bits whatever the width of long (32 bits in the browser build).
template <typename Int>
bool ParseInt(std::string_view text, long long min, long long max, Int& out) {
    // Eighteen digits are at most 999999999999999999, which fits in a long long, so the loop below
    // cannot overflow and needs no test of its own. Leading zeros count towards the eighteen. An
    // empty text is refused here, as it would otherwise pass as 0.
    if (text.empty() || text.size() > 18) return false;
    long long value = 0;
    for (char c : text) {
        // Digits only: a sign, a space, a decimal point or a trailing letter fails the whole text,
        // so a negative number never gets as far as the range test.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return false;
    // `out` is written only on success. The caller's range must fit in Int, because the cast does
    // not check it.
    out = static_cast<Int>(value);
    return true;
}

// Splits at the first two 'x': "640x480x32" has them at 3 and 7, giving "640", "480" and "32". A
// third 'x' ends up in the last part, where ParseInt rejects it. `mode` is left alone unless all
// three parts are good.
bool ParseMode(std::string_view text, VbeModeSpec& mode) {
    size_t x1 = text.find('x');
    if (x1 == std::string_view::npos) return false;
    size_t x2 = text.find('x', x1 + 1);
    if (x2 == std::string_view::npos) return false;
    long w, h, bpp;
    if (!ParseInt(text.substr(0, x1), 1, 4096, w)) return false;
    if (!ParseInt(text.substr(x1 + 1, x2 - x1 - 1), 1, 4096, h)) return false;
    if (!ParseInt(text.substr(x2 + 1), 1, 32, bpp)) return false;
    // The range of 1 to 32 lets through depths such as 8, so the four accepted ones are tested by
    // name.
    if (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    mode = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpp)};
    return true;
}

// Seconds with up to three decimals, as whole milliseconds.
bool ParseMilliseconds(std::string_view text, long max_seconds, long& out) {
    const size_t dot = text.find('.');
    long seconds = 0;
    // Without a dot, substr up to npos is the whole text. With nothing before the dot, as in ".5",
    // the empty part is refused.
    if (!ParseInt(text.substr(0, dot), 0, max_seconds, seconds)) return false;
    long millis = 0;
    if (dot != std::string_view::npos) {
        std::string_view fraction = text.substr(dot + 1);
        // The length is tested as well as the value, since "0005" is in range but has four
        // decimals. A dot with nothing after it fails in ParseInt.
        if (fraction.size() > 3 || !ParseInt(fraction, 0, 999, millis)) return false;
        // Scales by the number of digits written, not by the value: "1.5" reads 5 and is
        // multiplied twice to 500, while "1.05" also reads 5 but is multiplied once to 50.
        for (size_t i = fraction.size(); i < 3; ++i) millis *= 10;
    }
    // The limit itself is allowed, but not a fraction beyond it, which the test of the whole
    // seconds alone would let through.
    if (seconds == max_seconds && millis > 0) return false;
    out = seconds * 1000 + millis;
    return true;
}

// On a match `rest` becomes a view into `text`, possibly empty, so it is good only as long as the
// text is. Without a match it keeps its old value. A text shorter than the prefix simply does not
// match.
bool StartsWith(std::string_view text, std::string_view prefix, std::string_view& rest) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    rest = text.substr(prefix.size());
    return true;
}

}  // namespace

const char* UsageText() { return USAGE; }

// Gives code outside this namespace block the same message form and exit status as the parser's
// own refusals.
void RefuseOption(const std::string& message) { Refuse(message); }


namespace {

// The command line as --option=VALUE words: "--option VALUE" is joined into
// one, and "--" ends the options (the program takes no other arguments).
std::vector<std::string> OptionWords(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            // Since no plain arguments are accepted, "--" is only good as the last word.
            if (i + 1 < argc) Refuse("unexpected argument '" + std::string(argv[i + 1]) + "'");
            break;
        }
        // Words that do not start with two dashes are refused here, apart from "-h", which is in
        // FLAGS. This also catches a stray value, such as the second word in "--help now".
        if (arg.substr(0, 2) != "--" && !IsIn(arg, FLAGS)) Refuse("unexpected argument '" + std::string(arg) + "'");
        // Only the first '=' splits, so a value may contain more of them. With none, `equals` is
        // npos and the name is the whole word.
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (IsIn(name, FLAGS)) {
            if (equals != std::string_view::npos) Refuse("option '" + std::string(name) + "' takes no value");
        } else if (!IsIn(name, VALUE_OPTIONS)) {
            Refuse("unknown option '" + std::string(name) + "'");
        } else if (equals == std::string_view::npos) {
            if (i + 1 >= argc) Refuse("option '" + std::string(name) + "' needs a value");
            // The next argument is taken as the value whatever it looks like: "--data --help"
            // becomes "--data=--help". Advancing i keeps it from being read again as an option.
            words.push_back(std::string(name) + "=" + argv[++i]);
            continue;
        }
        words.emplace_back(arg);
    }
    return words;
}

}  // namespace

// Expects the bare name with its dashes and no '='. False covers both the flags and names that are
// not options at all.
bool TakesValue(std::string_view option) { return IsIn(option, VALUE_OPTIONS); }

// Every name is checked before any value is read, so an unknown option is refused even after
// --help. Values are taken in order, and for most settings a later option replaces an earlier one.
// Settings are stored as they are read, before the checks at the end.
void ParseOptions(int argc, char** argv) {
    const std::vector<std::string> words = OptionWords(argc, argv);
    // Kept until the loop is over because --capture may come later on the line; only the first
    // name is needed for the message.
    std::string capture_only;  // the first option given that only a capture uses
    for (const std::string& word : words) {
        std::string_view arg = word;
        std::string_view value;
        // Acts at once, so a bad value before it is refused, while one after it is never looked
        // at.
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            Quit(0);
        } else if (arg == "--version") {
            PrintVersion();
            // The prefixes tested from here on include the '=', so "--capture=" cannot match
            // "--capture-scale=" and the order of the branches does not matter.
            Quit(0);
        } else if (StartsWith(arg, "--data=", value)) {
            if (value.empty()) Refuse("--data needs a folder");
            options.data_dir = value;
        } else if (StartsWith(arg, "--sound=", value)) {
            std::string_view target;
            if (value == "default") {
                options.sound = SoundChoice::Default;
            } else if (value == "none") {
                options.sound = SoundChoice::None;
            } else if (StartsWith(value, "wav:", target) && !target.empty()) {
                // The target must not be empty: a bare "wav:" fails this test and those below it
                // and ends in the refusal.
                options.sound = SoundChoice::Wav;
                options.sound_target = target;
            } else if (value == "device:help") {
                // Tested ahead of the "device:" prefix, which would otherwise take "help" for an
                // output's name. The sound choice itself is left as it was.
                options.list_devices = true;
            } else if (StartsWith(value, "device:", target) && !target.empty()) {
                options.sound = SoundChoice::Device;
                options.sound_target = target;
            } else {
                Refuse("unknown sound output '" + std::string(value) + "'");
            }
        } else if (StartsWith(arg, "--rate=", value)) {
            long rate;
            if (!ParseInt(value, 8000, 192000, rate)) Refuse("the mixing rate must be a number from 8000 to 192000");
            options.mix_rate = static_cast<int>(rate);
            // Remembers that the rate was asked for, so that the MP4 rule at the end leaves it
            // alone even if it equals the default.
            options.mix_rate_given = true;
        } else if (StartsWith(arg, "--audio-latency=", value)) {
            long ms;
            if (!ParseInt(value, 0, 1000, ms)) Refuse("the audio latency must be a whole number of ms from 0 to 1000");
            options.audio_latency_ms = static_cast<int>(ms);
        } else if (StartsWith(arg, "--clock=", value)) {
            if (value == "real") options.clock = ClockKind::Real;
            else if (value == "virtual") options.clock = ClockKind::Virtual;
            else Refuse("unknown clock '" + std::string(value) + "' (real or virtual)");
        } else if (StartsWith(arg, "--speed=", value)) {
            long speed;
            // 0 stands for unpaced. It cannot be typed as a number, because the range starts at 1.
            if (value == "max") options.speed = 0;
            else if (ParseInt(value, 1, 1000, speed)) options.speed = static_cast<int>(speed);
            else Refuse("the speed must be a whole number from 1 to 1000, or max");
        } else if (StartsWith(arg, "--status-log=", value)) {
            if (value.empty()) Refuse("the status log needs a file name");
            options.status_log = value;
        } else if (StartsWith(arg, "--present-log=", value)) {
            if (value.empty()) Refuse("the present log needs a file name");
            options.present_log = value;
        } else if (StartsWith(arg, "--video=", value)) {
            if (value == "window") options.video = VideoKind::Window;
            else if (value == "fullscreen") options.video = VideoKind::Fullscreen;
            else if (value == "none") options.video = VideoKind::None;
            else Refuse("unknown video output '" + std::string(value) + "' (window, fullscreen or none)");
        } else if (StartsWith(arg, "--scale=", value)) {
            long scale;
            if (!ParseInt(value, 1, 16, scale)) Refuse("the scale must be a whole number from 1 to 16");
            options.scale = static_cast<int>(scale);
        } else if (StartsWith(arg, "--vbe=", value)) {
            // The major version is in the high byte and the minor in the low one, so 1.2 is
            // 0x0102. 0 means no VBE at all.
            if (value == "3.0") options.vbe_version = 0x0300;
            else if (value == "2.0") options.vbe_version = 0x0200;
            else if (value == "1.2") options.vbe_version = 0x0102;
            else if (value == "none") options.vbe_version = 0;
            else Refuse("unknown VBE version '" + std::string(value) + "' (3.0, 2.0, 1.2 or none)");
        } else if (StartsWith(arg, "--vbe-oem=", value)) {
            if (value.size() > 200) Refuse("the OEM string is longer than 200 characters");
            options.vbe_oem = value;
        } else if (StartsWith(arg, "--vbe-modes=", value)) {
            // A repeated option replaces the earlier list instead of adding to it. An empty value
            // skips the loop and leaves the list empty with vbe_modes_given set, which tells it
            // from an option that was not given.
            options.vbe_modes.clear();
            options.vbe_modes_given = true;
            while (!value.empty()) {
                size_t comma = value.find(',');
                // With no comma left, `comma` is npos and the item is all that remains. Two commas
                // in a row give an empty item, which ParseMode refuses.
                std::string_view item = value.substr(0, comma);
                VbeModeSpec mode;
                if (!ParseMode(item, mode)) {
                    Refuse("bad VBE mode '" + std::string(item) + "' (WIDTHxHEIGHTxBITS, bits 15, 16, 24 or 32)");
                }
                // Tested before the push, so a list of exactly 100 modes is accepted and the next
                // one is refused.
                if (options.vbe_modes.size() >= 100) Refuse("more than 100 VBE modes");
                options.vbe_modes.push_back(mode);
                if (comma == std::string_view::npos) break;
                value = value.substr(comma + 1);
                // Without this test a trailing comma would end the loop quietly, as if the list
                // were complete.
                if (value.empty()) Refuse("the VBE mode list ends with a comma");
            }
        } else if (StartsWith(arg, "--screenshot=", value)) {
            // The first colon ends the tick, so the file name may contain colons of its own.
            size_t colon = value.find(':');
            // A long long, because UINT32_MAX does not fit in a long of 32 bits.
            long long tick;
            if (colon == std::string_view::npos || !ParseInt(value.substr(0, colon), 0, UINT32_MAX, tick)) {
                Refuse("bad screenshot '" + std::string(value) + "' (TICK:FILE.png, TICK a whole number)");
            }
            std::string_view path = value.substr(colon + 1);
            if (path.empty()) Refuse("the screenshot needs a file name");
            // Added to the list rather than replacing it, so each --screenshot counts, in the
            // order given.
            options.screenshots.push_back({static_cast<uint32_t>(tick), std::string(path)});
        } else if (StartsWith(arg, "--duration=", value)) {
            long millis;
            if (!ParseMilliseconds(value, MAX_DURATION_SECONDS, millis)) {
                Refuse("the duration must be a number of seconds from 0 to " + std::to_string(MAX_DURATION_SECONDS) +
                       ", with up to three decimals");
            }
            // Kept apart from the ticks because a duration of 0 is a valid request.
            options.duration_given = true;
            // Rounds up to whole ticks, so a duration above 0 is at least one: 1 ms gives (70 +
            // 999) / 1000 = 1, and 1500 ms gives (105000 + 999) / 1000 = 105, with nothing added
            // to an exact result.
            options.duration_ticks = static_cast<uint32_t>((millis * 70 + 999) / 1000);
        } else if (StartsWith(arg, "--capture=", value)) {
            // The format follows from the file name, so a name without a known ending is refused
            // here, before the capture begins.
            if (CaptureFormatOf(std::string(value)) == CaptureFormat::None) {
                Refuse("the capture file must end in .mkv, .mp4 or .y4m");
            }
            options.capture_path = value;
        } else if (StartsWith(arg, "--capture-scale=", value)) {
            if (capture_only.empty()) capture_only = "--capture-scale";
            const size_t x = value.find('x');
            long across, down;
            // One number is parsed twice to fill both axes and stops at 8; the two-part form
            // allows 16 for each. "3" gives 3 and 3, "5x6" gives 5 across and 6 down, and "5x"
            // fails on its empty second part.
            if (x == std::string_view::npos ? ParseInt(value, 1, 8, across) && ParseInt(value, 1, 8, down)
                                            : ParseInt(value.substr(0, x), 1, 16, across) &&
                                                  ParseInt(value.substr(x + 1), 1, 16, down)) {
                options.capture_scale_x = static_cast<int>(across);
                options.capture_scale_y = static_cast<int>(down);
                // Drops a height given earlier on the line, so that the later of the two options
                // decides.
                options.capture_height = 0;
            } else {
                Refuse("the capture scale must be a whole number from 1 to 8, or WxH with each from 1 to 16");
            }
        } else if (StartsWith(arg, "--capture-height=", value)) {
            if (capture_only.empty()) capture_only = "--capture-height";
            long lines;
            // A multiple of 6 is even and has a whole, even width at 4:3: 246 lines are 328 pixels
            // wide.
            if (!ParseInt(value, 240, 4320, lines) || lines % 6 != 0) {
                Refuse("the capture height must be a multiple of 6 from 240 to 4320");
            }
            options.capture_height = static_cast<int>(lines);
        } else if (StartsWith(arg, "--capture-fps=", value)) {
            if (capture_only.empty()) capture_only = "--capture-fps";
            long fps;
            if (!ParseInt(value, 1, 70, fps)) Refuse("the capture frame rate must be a whole number from 1 to 70");
            options.capture_fps = static_cast<int>(fps);
        } else if (StartsWith(arg, "--chapters=", value)) {
            if (value.empty()) Refuse("--chapters needs a file name");
            options.chapters_path = value;
        } else if (StartsWith(arg, "--mode=", value)) {
            long mode;
            if (!ParseInt(value, 1, 7, mode)) Refuse("the mode must be a menu number from 1 to 7");
            // Stored as the character of the digit key, not as the number: mode 3 becomes '3'.
            options.mode_key = '0' + static_cast<int>(mode);
        } else if (StartsWith(arg, "--positions=", value)) {
            if (value.empty()) Refuse("--positions needs a file name");
            options.positions_path = value;
        } else if (StartsWith(arg, "--start=", value)) {
            long order;
            if (!ParseInt(value, 0, 255, order)) Refuse("the start must be an order number from 0 to 255");
            // Order 0 is a valid start, so the flag and not the number tells whether one was asked
            // for. The same holds for --seek and tick 0.
            options.start_given = true;
            options.start_order = static_cast<uint32_t>(order);
        } else if (StartsWith(arg, "--seek=", value)) {
            long tick;
            // The upper limit fits in a 32-bit long as well as in the uint32_t it is stored in.
            if (!ParseInt(value, 0, 100000000, tick)) Refuse("the seek must be a tick number from 0 to 100000000");
            options.seek_given = true;
            options.seek_tick = static_cast<uint32_t>(tick);
        } else {
            // OptionWords has already refused unknown names, so this is reached only by a name
            // that is in VALUE_OPTIONS but has no branch above.
            Refuse("unknown option '" + std::string(arg) + "'");
        }
    }
    // A capture runs on the virtual clock with no window; its sound goes into
    // the file, so the sound set-up is not asked.
    if (!options.chapters_path.empty() && options.capture_path.empty()) {
        Refuse("--chapters needs --capture: the chapters are the video's");
    }
    if (!capture_only.empty() && options.capture_path.empty()) {
        Refuse(capture_only + " needs --capture: it sets the video's picture");
    }
    const CaptureFormat format = CaptureFormatOf(options.capture_path);
    // Within the accepted range this leaves 1200, 2400 and 3600. A height of 0, as --capture-scale
    // sets it, passes too, since 0 % 1200 is 0.
    if (format == CaptureFormat::Y4m && options.capture_height % 1200 != 0) {
        Refuse("a .y4m capture takes --capture-height only at multiples of 1200 (the smooth scale is ffmpeg's: "
               "capture to .mkv or .mp4)");
    }
    // Has to wait until the loop is done, as --rate may stand before or after --capture.
    if (format == CaptureFormat::Mp4 && !options.mix_rate_given) options.mix_rate = MP4_MIX_RATE;
    if (!options.capture_path.empty()) {
        // The clock and the window are set whatever --clock and --video said, without a message.
        options.clock = ClockKind::Virtual;
        options.video = VideoKind::None;
        // Only the unanswered choice is replaced; a sound output named on the command line is
        // kept.
        if (options.sound == SoundChoice::Ask) options.sound = SoundChoice::None;
    }
}

}  // namespace platform
