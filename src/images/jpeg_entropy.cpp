// Baseline Huffman decoding (T.81 F.2.2): the bit reader, the code lists,
// symbol decoding, EXTEND, and the MCU and block loops.
#include "images/jpeg_entropy.h"

#include <climits>
#include <utility>

#include "images/jpeg_transform.h"

namespace images {
namespace {

// Past the end of the file the reader serves 1-bits, which no proper code
// list matches within 16 bits. A list holding an all-ones code would match
// them for ever: this many bytes after the end without an end-of-image
// marker refuse the file instead.
constexpr uint32_t MAX_BYTES_PAST_END = 64;

constexpr int PROGRESS_MCUS = 64;  // one progress mark per this many MCUs

uint8_t FetchByte() {
    const int byte = jpeg_read_byte();
    if (byte >= 0) return static_cast<uint8_t>(byte);
    if (!jpeg_state.done && ++jpeg_state.bytes_past_end > MAX_BYTES_PAST_END) jpeg_fail("end of file in scan data");
    return 0xFF;
}

// Two's-complement wrap-around for the sums and products a damaged file can
// push past 32 bits.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int jpeg_read_bit() {
    JpegState& s = jpeg_state;
    if (s.bit_pos == 0) {
        s.bit_byte = FetchByte();
        if (s.bit_byte == 0xFF) {
            const uint8_t marker = FetchByte();
            if (marker == 0xD9) {
                jpeg_eoi();
            } else if (marker != 0x00 && marker != 0xFF) {
                jpeg_fail("unknown marker");  // restart markers included: no restart interval
            }
        }
    }
    const int bit = (s.bit_byte >> (7 - s.bit_pos)) & 1;
    s.bit_pos = (s.bit_pos + 1) & 7;
    return bit;
}

int32_t jpeg_build_codes(const HuffTable& table, HuffCodeList& list) {
    // Sizes (T.81 Figure C.1).
    int32_t count = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i) {
            // DHT refuses count sums above 256, so the list cannot overflow.
            if (count >= JPEG_MAX_CODES) break;
            list[count++] = HuffCode{0, length, 0, 0};
        }
    }
    list[count] = HuffCode{};  // terminator: size 0

    // Codes (T.81 Figure C.2).
    int32_t code = 0;
    int32_t si = list[0].size;
    int32_t k = 0;
    while (list[k].size != 0) {
        while (list[k].size == si) {
            list[k].code = code;
            list[k].value = table.values[k];
            ++code;
            ++k;
        }
        while (list[k].size != 0 && list[k].size != si) {
            code *= 2;
            ++si;
        }
    }

    for (int32_t i = 0; i < count; ++i) list[i].key = (1u << list[i].size) + static_cast<uint32_t>(list[i].code) - 1;

    // Exchange sort by key; a canonical table is already in order.
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            if (list[j].key < list[i].key) std::swap(list[i], list[j]);
        }
    }
    return count;
}

bool jpeg_find_key(uint32_t key, const HuffCodeList& list, int32_t count, int32_t& value) {
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        if (key < list[middle].key) {
            high = middle - 1;
        } else if (key > list[middle].key) {
            low = middle + 1;
        } else {
            value = list[middle].value;
            return true;
        }
    }
    return false;
}

int32_t jpeg_decode_symbol(const HuffCodeList& list, int32_t count) {
    uint32_t key = 0;
    for (int bits = 0; bits < 16; ++bits) {
        key = 2 * key + 1 + static_cast<uint32_t>(jpeg_read_bit());
        int32_t value = 0;
        if (jpeg_find_key(key, list, count, value)) return value;
    }
    // After the end-of-image marker the 1-bits that follow decode as
    // symbol 0: DC difference 0, AC end of block.
    if (jpeg_state.done) return 0;
    jpeg_fail("huffman index not found");
}

int32_t jpeg_receive_extend(int32_t s) {
    if (s == 0) return 0;
    int32_t v = 0;
    for (int32_t i = 0; i < s; ++i) v = 2 * v + jpeg_read_bit();
    if (v < (1 << (s - 1))) return v - (1 << s) + 1;
    return v;
}

void jpeg_decode_block(int c, int h, int v) {
    JpegState& s = jpeg_state;

    const int32_t dc_size = jpeg_decode_symbol(s.dc_codes[c], s.dc_count[c]);
    if (dc_size > 16) jpeg_fail("dc difference size not supported");
    s.coef_zz[0] = WrapAdd(s.dc_pred[c], jpeg_receive_extend(dc_size));
    s.dc_pred[c] = s.coef_zz[0];

    int k = 1;
    while (k < 64) {
        const int32_t rs = jpeg_decode_symbol(s.ac_codes[c], s.ac_count[c]);
        if (rs == 0) {  // end of block
            while (k < 64) s.coef_zz[k++] = 0;
            break;
        }
        const int run = rs == 0xF0 ? 16 : rs >> 4;  // 0xF0: sixteen zeros (ZRL)
        const int size = rs & 15;
        // A run that carries past coefficient 63 is a damaged block.
        if (k + run + (size > 0 ? 1 : 0) > 64) jpeg_fail("ac coefficients run past the end of the block");
        for (int i = 0; i < run; ++i) s.coef_zz[k++] = 0;
        if (size > 0) s.coef_zz[k++] = jpeg_receive_extend(size);
    }

    jpeg_dequantise(c);
    jpeg_transpose();
    jpeg_idct_block(c, h, v);
    jpeg_level_shift(c, h, v);
}

void jpeg_decode_mcu() {
    JpegState& s = jpeg_state;
    for (int c = 0; c < JPEG_COMPONENTS; ++c) {
        for (int v = 0; v < s.components[c].v_factor; ++v) {
            for (int h = 0; h < s.components[c].h_factor; ++h) jpeg_decode_block(c, h, v);
        }
    }
    for (int v = 0; v < s.v_max; ++v) {
        for (int h = 0; h < s.h_max; ++h) jpeg_output_block(h, v);
    }
}

void jpeg_scan() {
    JpegState& s = jpeg_state;
    for (int c = 0; c < JPEG_COMPONENTS; ++c) {
        s.dc_count[c] = jpeg_build_codes(s.dc_tables[s.scan[c].dc_table], s.dc_codes[c]);
        s.ac_count[c] = jpeg_build_codes(s.ac_tables[s.scan[c].ac_table], s.ac_codes[c]);
    }
    jpeg_build_cos_table();
    s.dc_pred.fill(0);
    s.mcu_index = 0;
    s.bit_pos = 0;
    s.bytes_past_end = 0;

    while (!s.done) {
        jpeg_decode_mcu();
        // Each MCU takes at least six bits of a finite file, so this is out
        // of reach in practice; it keeps the count defined.
        if (s.mcu_index == INT32_MAX) jpeg_fail("too many MCUs");
        ++s.mcu_index;
        if (s.mcu_index % PROGRESS_MCUS == 0) jpeg_progress();
        jpeg_poll_stop();
    }
}

}  // namespace images
