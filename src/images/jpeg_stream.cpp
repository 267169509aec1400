// Baseline JPEG decoder: the file, the marker loop (T.81 B.1.1.2) and the
// parsers of the segments the decoder knows. Tables, frame parameters and
// scan selectors are kept in jpeg_state from file to file: a file uses what
// its own segments define on top of what earlier files left.
#include "images/jpeg_stream.h"

#include <cstdlib>
#include <cstring>

#include "base/data_file.h"
#include "images/jpeg_entropy.h"
#include "images/jpeg_transform.h"

namespace images {

namespace {

bool AtEnd() { return jpeg_state.file_end; }

bool SkipBytes(int64_t count) { return jpeg_skip_bytes(count); }

void CloseFile() { jpeg_close_file(); }

void NeedSoi(const char* message) {
    if (!jpeg_state.soi_seen) jpeg_fail(message);
}

}  // namespace

void jpeg_open_bytes(std::vector<uint8_t> bytes) {
    jpeg_state.file = std::move(bytes);
    jpeg_state.file_open = true;
    jpeg_state.file_pos = 0;
    jpeg_state.file_end = false;
}

int jpeg_read_byte() {
    JpegState& s = jpeg_state;
    if (s.file_pos < s.file.size()) return s.file[s.file_pos++];
    s.file_end = true;
    return -1;
}

bool jpeg_skip_bytes(int64_t count) {
    JpegState& s = jpeg_state;
    if (count <= 0) return true;
    const size_t left = s.file.size() - s.file_pos;
    if (static_cast<uint64_t>(count) <= left) {
        s.file_pos += static_cast<size_t>(count);
        return true;
    }
    s.file_pos = s.file.size();
    s.file_end = true;
    return false;
}

uint32_t jpeg_read16() {
    const uint32_t first = static_cast<uint32_t>(jpeg_read_byte()) & 0xFF;
    const uint32_t second = static_cast<uint32_t>(jpeg_read_byte()) & 0xFF;
    return first * 256 + second;
}

namespace {

// The picture's pixels from the open file; the refusal as an exception.
void ReadPicture(const char* name, Picture* picture) {
    if (std::strlen(name) >= JPEG_NAME_SIZE) jpeg_fail("file name too long");
    std::memcpy(jpeg_state.file_name.data(), name, std::strlen(name) + 1);
    // The whole file at once, and only a regular file of a background's
    // size: a FIFO or device is never waited on, a huge file never read.
    platform::DataFile data = platform::ReadDataFile(jpeg_state.file_name.data(), platform::MAX_JPEG_BYTES);
    switch (data.error) {
    case platform::DataFileError::None: break;
    case platform::DataFileError::NotFound:
    case platform::DataFileError::Unreadable: jpeg_fail("file not found");
    case platform::DataFileError::NotRegular: jpeg_fail("not a regular file");
    case platform::DataFileError::TooLarge:
        static_assert(platform::MAX_JPEG_BYTES == 16u << 20, "the message names the limit");
        jpeg_fail("file larger than 16 MiB");
    }
    jpeg_open_bytes(std::move(data.bytes));

    jpeg_parse();

    picture->width = JPEG_WIDTH;
    picture->height = JPEG_HEIGHT;
    picture->pixels_view = picture->pixels;
}

}  // namespace

JpegRead jpeg_read32(const char* name, const JpegSink& file_sink) {
    JpegRead result;
    Picture* picture = NewPicture();
    // Cleared at allocation: pixels outside a smaller frame are black.
    uint32_t* pixels =
        picture ? NewPixels(JPEG_WIDTH * JPEG_HEIGHT) : nullptr;
    if (!picture || !pixels) {
        FreePicture(picture);
        result.refusal = platform::Refusal{"Not enough memory to allocate buffer\n", platform::Stream::Out, 1};
        return result;
    }
    picture->pixels = pixels;
    jpeg_state.picture = picture;

    jpeg_begin_sink(file_sink);
    try {
        ReadPicture(name, picture);
        result.picture = picture;
    } catch (const JpegRefused& refused) {
        // 1, not 0: a refused background is a failure.
        result.refusal = platform::Refusal{std::string("Error opening jpeg: ") + refused.message,
                                           platform::Stream::Out, 1};
    } catch (const JpegStopped&) {
        result.stopped = true;
    }
    jpeg_end_sink();
    CloseFile();
    // The picture being filled goes with a refusal; nothing else holds it.
    if (!result.picture) FreePicture(picture);
    jpeg_state.picture = nullptr;
    return result;
}

void jpeg_parse() {
    jpeg_build_zigzag();
    jpeg_state.done = false;
    jpeg_state.jfif_seen = false;
    jpeg_state.frame_seen = false;

    // Exactly one 0xFF precedes each marker code: fill bytes are not skipped.
    while (!jpeg_state.done) {
        const int lead = jpeg_read_byte();
        if (lead < 0) {
            jpeg_state.done = true;
            break;
        }
        if (lead != 0xFF) jpeg_fail("section marker not found");
        const int code = jpeg_read_byte();
        if (code < 0) {
            jpeg_state.done = true;
            break;
        }
        switch (code) {
        case 0xD8: jpeg_soi(); break;
        case 0xD9: jpeg_eoi(); break;
        case 0xE0: jpeg_app0(); break;
        case 0xDB: jpeg_dqt(); break;
        case 0xC0: jpeg_sof0(); break;
        case 0xC4: jpeg_dht(); break;
        case 0xDA: jpeg_sos(); break;
        default: jpeg_skip_segment(); break;
        }
    }
}

// T.81 B.2.1: start of image.
void jpeg_soi() { jpeg_state.soi_seen = true; }

// JFIF APP0: identifier, version, densities and an RGB thumbnail, skipped.
void jpeg_app0() {
    NeedSoi("unexpected app segment");
    const int64_t length = jpeg_read16();
    std::array<int, 5> id{};
    for (int& byte : id) byte = jpeg_read_byte();
    if (AtEnd()) {
        jpeg_state.done = true;
        return;
    }
    const bool jfif = id[0] == 'J' && id[1] == 'F' && id[2] == 'I' && id[3] == 'F' && id[4] == 0;
    if (!jfif) {
        if (!jpeg_state.jfif_seen) jpeg_fail("jfif marker not found");
        if (!SkipBytes(length - 7)) jpeg_state.done = true;
        return;
    }
    jpeg_state.jfif_seen = true;
    jpeg_read16();     // version
    jpeg_read_byte();  // density units
    jpeg_read16();     // X density
    jpeg_read16();     // Y density
    const int64_t thumb_width = jpeg_read_byte();
    const int64_t thumb_height = jpeg_read_byte();
    if (AtEnd()) {
        jpeg_state.done = true;
        return;
    }
    const int64_t thumb_bytes = 3 * thumb_width * thumb_height;
    if (!SkipBytes(thumb_bytes) || !SkipBytes(length - 16 - thumb_bytes)) jpeg_state.done = true;
}

// T.81 B.2.4.1: one 8-bit quantisation table per segment.
void jpeg_dqt() {
    NeedSoi("unexpected quant table");
    const uint32_t length = jpeg_read16();
    if (AtEnd()) {
        jpeg_state.done = true;
        return;
    }
    if (length != 67 && length != 132) jpeg_fail("quant table format not supported");
    if (length == 132) jpeg_fail("File probably saved in Photoshop, quant table format not supported :(.");
    // The precision nibble is part of the number: a 16-bit table is refused here.
    const int table = jpeg_read_byte();
    if (table < 0) {
        jpeg_state.done = true;
        return;
    }
    if (table >= JPEG_QUANT_TABLES) jpeg_fail("quant table number not supported");
    for (int32_t& q : jpeg_state.quant[table]) {
        const int value = jpeg_read_byte();
        if (value < 0) {
            jpeg_state.done = true;
            return;
        }
        q = value;
    }
}

// T.81 B.2.2: baseline frame header.
void jpeg_sof0() {
    NeedSoi("unexpected start of frame");
    JpegState& s = jpeg_state;
    const int64_t length = jpeg_read16();
    s.precision = static_cast<uint8_t>(jpeg_read_byte());
    if (AtEnd()) {
        s.done = true;
        return;
    }
    if (s.precision != 8) jpeg_fail("cant display other than 8 bit precision jpgs");
    s.frame_height = jpeg_read16();
    s.frame_width = jpeg_read16();
    s.component_count = static_cast<uint8_t>(jpeg_read_byte());
    if (AtEnd()) {
        s.done = true;
        return;
    }
    if (s.component_count != 3) jpeg_fail("cant display other than 3 component jpgs");
    if (s.frame_width > JPEG_WIDTH || s.frame_height > JPEG_HEIGHT) jpeg_fail("frame larger than 320x200");

    s.h_max = 0;
    s.v_max = 0;
    for (FrameComponent& component : s.components) {
        component.id = static_cast<uint8_t>(jpeg_read_byte());
        component.sampling = static_cast<uint8_t>(jpeg_read_byte());
        component.quant_table = static_cast<uint8_t>(jpeg_read_byte());
        if (AtEnd()) {
            s.done = true;
            return;
        }
        component.v_factor = component.sampling & 15;
        component.h_factor = component.sampling >> 4;
        if (component.h_factor < 1 || component.h_factor > JPEG_MAX_FACTOR || component.v_factor < 1 ||
            component.v_factor > JPEG_MAX_FACTOR)
            jpeg_fail("sampling factor not supported");
        if (component.quant_table >= JPEG_QUANT_TABLES) jpeg_fail("quant table number not supported");
        if (component.h_factor > s.h_max) s.h_max = component.h_factor;
        if (component.v_factor > s.v_max) s.v_max = component.v_factor;
    }
    for (int c = 0; c < JPEG_COMPONENTS; ++c) {
        s.h_ratio[c] = s.h_max / s.components[c].h_factor;
        s.v_ratio[c] = s.v_max / s.components[c].v_factor;
    }
    s.mcus_per_row = (s.frame_width - 1) / (8u * s.h_max) + 1;
    s.frame_seen = true;
    if (!SkipBytes(length - 8 - 3 * 3)) s.done = true;
}

// T.81 B.2.4.2: any number of Huffman tables in one segment.
void jpeg_dht() {
    NeedSoi("unexpected huffman table");
    int64_t remaining = static_cast<int64_t>(jpeg_read16()) - 2;
    while (remaining > 0) {
        const int selector = jpeg_read_byte();
        if (selector < 0) {
            jpeg_state.done = true;
            return;
        }
        const int number = selector & 15;
        if (number >= JPEG_HUFF_TABLES) jpeg_fail("huffman table number not supported");
        HuffTable& table = (selector >> 4) == 1 ? jpeg_state.ac_tables[number] : jpeg_state.dc_tables[number];
        int sum = 0;
        for (uint8_t& count : table.counts) {
            count = static_cast<uint8_t>(jpeg_read_byte());
            sum += count;
        }
        if (AtEnd()) {
            jpeg_state.done = true;
            return;
        }
        if (sum > JPEG_MAX_CODES) jpeg_fail("bad huffman code count");
        for (int i = 0; i < sum; ++i) table.values[i] = static_cast<uint8_t>(jpeg_read_byte());
        if (AtEnd()) {
            jpeg_state.done = true;
            return;
        }
        remaining -= 17 + sum;
    }
}

// T.81 B.2.3: scan header; the entropy-coded data follows it.
void jpeg_sos() {
    NeedSoi("unexpected start of scan");
    JpegState& s = jpeg_state;
    const int64_t length = jpeg_read16();
    s.scan_count = static_cast<uint8_t>(jpeg_read_byte());
    if (AtEnd()) {
        jpeg_notice("\nend of file in SOS");
        s.done = true;
        return;
    }
    if (s.scan_count != JPEG_COMPONENTS) jpeg_fail("scan must hold exactly 3 components");
    for (ScanComponent& entry : s.scan) {
        jpeg_read_byte();  // component selector: entry i is frame component i
        const int tables = jpeg_read_byte();
        entry.dc_table = static_cast<uint8_t>((tables >> 4) & 15);
        entry.ac_table = static_cast<uint8_t>(tables & 15);
        if (tables >= 0 && (entry.dc_table >= JPEG_HUFF_TABLES || entry.ac_table >= JPEG_HUFF_TABLES))
            jpeg_fail("huffman table number not supported");
    }
    if (AtEnd() || !SkipBytes(length - 3 - 2 * s.scan_count)) {
        jpeg_notice("\nend of file in SOS");
        s.done = true;
        return;
    }
    // Without a baseline frame of this file (a progressive frame, say) the
    // frame parameters are another file's or none at all.
    if (!s.frame_seen) jpeg_fail("start of scan without a baseline frame");
    jpeg_scan();
}

// Every other marker with a segment: APPn, COM, DRI, SOF1-SOF15, ...
void jpeg_skip_segment() {
    NeedSoi("unexpected marker");
    const int64_t length = jpeg_read16();
    if (AtEnd() || !SkipBytes(length - 2)) {
        jpeg_notice("end of file in unknown marker");
        jpeg_state.done = true;
    }
}

void ResetJpeg() { jpeg_state = JpegState{}; }

}  // namespace images
