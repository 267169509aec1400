// S3M module writer (see s3m_writer.h for the layout written).
#include "lib/s3m_writer.h"

#include <algorithm>
#include <cstddef>

#include "base/little_endian.h"
#include "lib/files.h"

namespace tools::s3m {
namespace {

// Lays out a module in one growing byte buffer whose size serves as the current file offset. Write
// puts down the header and orders, reserves zeroed pointer tables, and then appends instrument
// headers, packed patterns and sample data, going back to fill in each pointer once its target's
// offset is known. Breaking a format limit gives an empty result, which WriteFile treats as
// failure. MakeTimingModule builds a small module of predictable length to feed to either.
constexpr size_t HEADER_SIZE = 0x60;
constexpr size_t INSTRUMENT_SIZE = 0x50;
constexpr size_t MAX_CHANNELS = 32;
constexpr size_t MAX_ITEMS = 256;               // orders, instruments, patterns
// A parapointer is a file offset divided by 16, so this one reaches offset 1048560 and its target
// must start on a 16-byte boundary.
constexpr size_t MAX_PARAPOINTER = 0xFFFF;      // 16-bit parapointers
constexpr size_t MAX_SAMPLE_POINTER = 0xFFFFFF; // 24-bit sample parapointer
constexpr uint16_t TRACKER_VERSION = 0x1320;    // Scream Tracker 3.20
constexpr uint8_t SAMPLE_FORMAT_UNSIGNED = 2;
constexpr uint8_t ULTRA_CLICK = 16;             // what ST3 writes; 0 reads as another tracker
// Announces the 32 pan bytes that Write places after the pattern pointers; the two must stay
// together.
constexpr uint8_t PAN_TABLE_FOLLOWS = 252;
static_assert(INSTRUMENT_SIZE % 16 == 0, "instrument headers keep the 16-byte alignment");

// Little-endian byte buffer.
struct Bytes {
    // Positions in it are kept as offsets, since growth can move the storage and break pointers.
    std::vector<uint8_t> data;

    void Put8(uint8_t v) { data.push_back(v); }
    void Put16(uint16_t v) {
        data.resize(data.size() + 2);
        platform::PutLe16(data.data() + data.size() - 2, v);
    }
    void Put32(uint32_t v) {
        data.resize(data.size() + 4);
        platform::PutLe32(data.data() + data.size() - 4, v);
    }
    // Text in a zero-padded field; `terminated` keeps the last byte 0.
    void PutText(const std::string& s, size_t width, bool terminated = true) {
        // A terminated field of 28 keeps at most 27 characters; longer text is cut.
        const size_t kept = terminated ? width - 1 : width;
        for (size_t i = 0; i < width; ++i) Put8(i < kept && i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    // Fills in a value reserved earlier; both bytes must already exist.
    void Set16(size_t at, uint16_t v) {
        data[at] = static_cast<uint8_t>(v);
        data[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Adds 0 to 15 zero bytes: a size of 0x65 grows to 0x70, and 0x70 stays as it is.
    void Align16() {
        while (data.size() % 16 != 0) Put8(0);
    }
};

// One flag covers both fields in the packed form, so either being present stores the pair.
bool HasNoteOrInstrument(const Event& e) { return e.note != NOTE_NONE || e.instrument != 0; }

// One packed pattern: u16 length (the length word included), then 64 rows of
// events each closed by a 0 byte.
bool PackPattern(const Pattern& pattern, size_t channel_count, Bytes& out) {
    // Remembers where the length word sits, as the packed size is known only after the last row.
    const size_t start = out.data.size();
    out.Put16(0);
    for (const auto& row : pattern.rows) {
        for (const Event& e : row) {
            // Write allows at most 32 channels, so a channel that passes this test fits in the low
            // five bits, below the flags.
            if (e.channel >= channel_count) return false;
            // Channel 3 with a note and a volume but no command gives 3 | 0x20 | 0x40 = 0x63.
            uint8_t what = e.channel;
            if (HasNoteOrInstrument(e)) what |= 0x20;
            if (e.volume != VOLUME_NONE) what |= 0x40;
            if (e.command != 0) what |= 0x80;
            // Storing an empty cell on channel 0 would also write a 0 byte, which a reader takes
            // as the end of the row.
            if (what == e.channel) continue;  // an empty cell is not stored
            out.Put8(what);
            if (what & 0x20) {
                out.Put8(e.note);
                out.Put8(e.instrument);
            }
            if (what & 0x40) out.Put8(std::min<uint8_t>(e.volume, 64));
            if (what & 0x80) {
                out.Put8(e.command);
                out.Put8(e.param);
            }
        }
        out.Put8(0);
    }
    const size_t length = out.data.size() - start;
    // The output is left partly written here; Write then drops the whole buffer.
    if (length > 0xFFFF) return false;
    out.Set16(start, static_cast<uint16_t>(length));
    return true;
}

}  // namespace

std::vector<uint8_t> Write(const Module& module) {
    const size_t channel_count = module.channels.size();
    if (channel_count > MAX_CHANNELS || module.orders.size() > MAX_ITEMS ||
        module.instruments.size() > MAX_ITEMS || module.patterns.size() > MAX_ITEMS)
        return {};

    // Copied because padding may lengthen the list: three orders become four, the last being the
    // end mark 255.
    std::vector<uint8_t> orders = module.orders;
    if (orders.size() % 2 != 0) orders.push_back(255);  // ST3 keeps the count even

    Bytes out;
    out.PutText(module.title, 28);
    out.Put8(0x1A);
    out.Put8(16);  // type: ST3 module
    out.Put16(0);
    out.Put16(static_cast<uint16_t>(orders.size()));
    out.Put16(static_cast<uint16_t>(module.instruments.size()));
    out.Put16(static_cast<uint16_t>(module.patterns.size()));
    out.Put16(0);  // flags
    out.Put16(TRACKER_VERSION);
    out.Put16(SAMPLE_FORMAT_UNSIGNED);
    for (char c : {'S', 'C', 'R', 'M'}) out.Put8(static_cast<uint8_t>(c));
    out.Put8(std::min<uint8_t>(module.global_volume, 64));
    out.Put8(module.speed);
    out.Put8(module.tempo);
    out.Put8(module.master_volume);
    out.Put8(ULTRA_CLICK);
    out.Put8(PAN_TABLE_FOLLOWS);
    for (int i = 0; i < 8; ++i) out.Put8(0);  // reserved
    out.Put16(0);                             // no message
    // Unused channel slots hold 255.
    for (size_t c = 0; c < MAX_CHANNELS; ++c) out.Put8(c < channel_count ? module.channels[c] : 255);
    // The fields come to 64 bytes and the channel settings to 32, making 0x60; adding or dropping
    // a field trips this test.
    if (out.data.size() != HEADER_SIZE) return {};

    for (uint8_t o : orders) out.Put8(o);
    // Both tables are reserved before their targets are written, because their lengths decide
    // where those targets land.
    const size_t instrument_pointers = out.data.size();
    for (size_t i = 0; i < module.instruments.size(); ++i) out.Put16(0);
    const size_t pattern_pointers = out.data.size();
    for (size_t i = 0; i < module.patterns.size(); ++i) out.Put16(0);
    for (size_t c = 0; c < MAX_CHANNELS; ++c) {
        uint8_t pan = 0;  // bit 5 clear: the player's default
        if (c < channel_count) {
            // Settings 0 to 7 are left channels and get pan 3, the others get 12; the top bit is
            // ignored. With bit 5 marking the value as set, setting 8 without its own panning is
            // stored as 0x2C.
            const uint8_t fallback = (module.channels[c] & 0x7F) < 8 ? 3 : 12;
            pan = static_cast<uint8_t>(0x20 | ((c < module.panning.size() ? module.panning[c] : fallback) & 0x0F));
        }
        out.Put8(pan);
    }

    // Instrument headers; their sample pointers are filled in below.
    out.Align16();
    std::vector<size_t> instrument_at;
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        const Instrument& ins = module.instruments[i];
        const size_t at = out.data.size();
        if (at / 16 > MAX_PARAPOINTER) return {};
        out.Set16(instrument_pointers + 2 * i, static_cast<uint16_t>(at / 16));
        instrument_at.push_back(at);
        const uint32_t length = static_cast<uint32_t>(ins.data.size());
        // Loop bounds are held within the sample: begin 120 and end 150 on 100 bytes both become
        // 100, and the empty loop then leaves the loop flag off.
        const uint32_t loop_end = ins.loop ? std::min(ins.loop_end, length) : 0;
        const uint32_t loop_begin = ins.loop ? std::min(ins.loop_begin, loop_end) : 0;
        out.Put8(1);  // type: sample
        out.PutText(ins.name, 12, false);  // the DOS file name field has no terminator
        out.Put8(0);   // sample parapointer bits 16-23
        out.Put16(0);  // sample parapointer bits 0-15
        out.Put32(length);
        out.Put32(loop_begin);
        out.Put32(loop_end);
        out.Put8(std::min<uint8_t>(ins.volume, 64));
        out.Put8(0);  // reserved
        out.Put8(0);  // not packed
        out.Put8(ins.loop && loop_end > loop_begin ? 1 : 0);
        out.Put32(ins.c2spd);
        for (int k = 0; k < 12; ++k) out.Put8(0);  // reserved
        out.PutText(ins.name, 28);
        for (char c : {'S', 'C', 'R', 'S'}) out.Put8(static_cast<uint8_t>(c));
        // The pointer patches below use fixed offsets into this header, so its size has to be
        // exact.
        if (out.data.size() != at + INSTRUMENT_SIZE) return {};
    }
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        out.Align16();
        if (out.data.size() / 16 > MAX_PARAPOINTER) return {};
        out.Set16(pattern_pointers + 2 * p, static_cast<uint16_t>(out.data.size() / 16));
        if (!PackPattern(module.patterns[p], channel_count, out)) return {};
    }

    // Samples go last so that their bulk cannot push instruments or patterns beyond the reach of
    // 16-bit pointers.
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        out.Align16();
        const size_t pointer = out.data.size() / 16;
        if (pointer > MAX_SAMPLE_POINTER) return {};
        // The type byte and 12 name bytes put the high part at 0x0D. Pointer 0x012345 is stored as
        // 0x01 here and 0x2345, little-endian, at 0x0E.
        out.data[instrument_at[i] + 0x0D] = static_cast<uint8_t>(pointer >> 16);
        out.Set16(instrument_at[i] + 0x0E, static_cast<uint16_t>(pointer));
        const auto& data = module.instruments[i].data;
        out.data.insert(out.data.end(), data.begin(), data.end());
    }
    out.Align16();
    return out.data;
}

bool WriteFile(const Module& module, const std::string& path) {
    const std::vector<uint8_t> bytes = Write(module);
    // An empty result stops before the file is opened, so an existing file at the path is left
    // alone.
    return !bytes.empty() && WriteBytes(path, bytes);
}

// Each row lasts speed ticks of 2.5 / tempo seconds: at speed 6 and tempo 125 that is 0.12 s, so 4
// orders of 32 rows play for 15.36 s. Out-of-range arguments are clamped, not refused.
Module MakeTimingModule(int orders, int rows, int speed, int tempo, bool sync) {
    orders = std::clamp(orders, 1, 255);  // 255 stays the end mark
    rows = std::clamp(rows, 1, 64);
    speed = std::clamp(speed, 1, 255);
    tempo = std::clamp(tempo, 33, 255);  // T20h and below are tempo slides

    Module m;
    m.title = "timing";
    m.speed = static_cast<uint8_t>(speed);
    m.tempo = static_cast<uint8_t>(tempo);
    // Separate channels for the note, tempo, sync and break events let all four share a row, as
    // happens in the first pattern when rows is 1.
    m.channels = {0, 8, 1, 9};

    Instrument tone;
    tone.name = "square";
    // Unsigned samples centre on 0x80, so this swings 16 steps either way, half the cycle high and
    // half low.
    for (int i = 0; i < 32; ++i) tone.data.push_back(i < 16 ? 0x90 : 0x70);
    tone.loop = true;
    tone.loop_begin = 0;
    tone.loop_end = 32;
    tone.volume = 8;
    m.instruments.push_back(tone);

    for (int k = 0; k < orders; ++k) {
        Pattern p;
        Event note{.channel = 0, .note = 0x40, .instrument = 1};
        // The first row repeats the header's speed and tempo as commands.
        if (k == 0) {
            note.command = Cmd('A');
            note.param = static_cast<uint8_t>(speed);
            p.rows[0].push_back(Event{.channel = 1, .command = Cmd('T'), .param = static_cast<uint8_t>(tempo)});
        }
        // The tempo event may already be in the row, so the note is inserted at the front to keep
        // channels in ascending order.
        p.rows[0].insert(p.rows[0].begin(), note);
        // The parameter carries the order index, so a player's sync reports can be matched to
        // positions.
        if (sync) p.rows[0].push_back(Event{.channel = 2, .command = Cmd('Z'), .param = static_cast<uint8_t>(k)});
        // Patterns hold 64 rows whatever is asked, so a shorter one is cut by a break on its last
        // wanted row: for 16 rows that is row 15.
        if (rows < 64) p.rows[rows - 1].push_back(Event{.channel = 3, .command = Cmd('C'), .param = 0});
        m.patterns.push_back(p);
        // Each order has its own pattern; k stops at 254, clear of the end mark.
        m.orders.push_back(static_cast<uint8_t>(k));
    }
    return m;
}

}  // namespace tools::s3m
