// Baseline Huffman decoding (T.81 F.2.2): the bit reader, the code lists,
// symbol decoding, EXTEND, and the MCU and block loops, each in the plain
// form and the fast form the scan uses.
#include "images/jpeg_entropy.h"

#include <climits>
#include <cstring>
#include <utility>

#include "images/jpeg_transform.h"

namespace images {

bool jpeg_plain_decode = false;

namespace {

// Past the end of the file the reader serves 1-bits, which no proper code
// list matches within 16 bits. A list holding an all-ones code would match
// them for ever: this many bytes after the end without an end-of-image
// marker refuse the file instead.
constexpr uint32_t MAX_BYTES_PAST_END = 64;

constexpr int PROGRESS_MCUS = 64;  // one progress mark per this many MCUs

// Two's-complement wrap-around for the sums and products a damaged file can
// push past 32 bits.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// ---------------------------------------------------------------- bit reader

void NextEvent(BitReader& r) {
    uint64_t next = JPEG_NO_EVENT;
    if (!r.eoi_taken && r.eoi_byte != JPEG_NO_EVENT) next = 8 * r.eoi_byte;
    if (r.fail_byte != JPEG_NO_EVENT && 8 * r.fail_byte < next) next = 8 * r.fail_byte;
    r.next_event_bit = next;
}

void FailAt(BitReader& r, uint64_t index, const char* message) {
    r.fail_byte = index;
    r.fail_message = message;
    NextEvent(r);
}

// One byte of the file for data byte index; 0xFF past its end (counted
// until the end-of-image marker has been met).
uint8_t FetchFileByte(BitReader& r, uint64_t index, bool& failed) {
    JpegState& s = jpeg_state;
    if (s.file_pos < s.file.size()) return s.file[s.file_pos++];
    s.file_end = true;
    if (r.eoi_byte == JPEG_NO_EVENT && !s.done && ++r.bytes_past_end > MAX_BYTES_PAST_END) {
        FailAt(r, index, "end of file in scan data");
        failed = true;
    }
    return 0xFF;
}

// The next data byte. What it meets is noted against its index and takes
// effect when its first bit is taken.
uint8_t MakeByte(BitReader& r) {
    if (r.fail_byte != JPEG_NO_EVENT) return 0xFF;  // never taken: the refusal comes first
    const uint64_t index = r.bytes_made++;
    bool failed = false;
    const uint8_t byte = FetchFileByte(r, index, failed);
    if (failed || byte != 0xFF) return byte;
    const uint8_t marker = FetchFileByte(r, index, failed);
    if (failed) return 0xFF;
    if (marker == 0xD9) {
        if (r.eoi_byte == JPEG_NO_EVENT) {
            r.eoi_byte = index;
            NextEvent(r);
        }
    } else if (marker != 0x00 && marker != 0xFF) {
        FailAt(r, index, "unknown marker");  // restart markers included: no restart interval
    }
    return 0xFF;
}

// At least 57 bits ahead.
void Refill(BitReader& r) {
    JpegState& s = jpeg_state;
    while (r.ahead_count <= 56) {
        // As many whole bytes as fit, when the next eight hold no 0xFF.
        if (r.fail_byte == JPEG_NO_EVENT && s.file.size() - s.file_pos >= 8) {
            const uint8_t* at = s.file.data() + s.file_pos;
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i) word = word << 8 | at[i];
            const uint64_t inverse = ~word;  // a zero byte here is a 0xFF there
            if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
                const int count = (64 - r.ahead_count) / 8;
                r.ahead |= (word >> (64 - 8 * count)) << (64 - r.ahead_count - 8 * count);
                r.ahead_count += 8 * count;
                r.bytes_made += static_cast<uint64_t>(count);
                s.file_pos += static_cast<size_t>(count);
                continue;
            }
        }
        uint8_t byte;
        if (s.file_pos < s.file.size() && s.file[s.file_pos] != 0xFF && r.fail_byte == JPEG_NO_EVENT) {
            byte = s.file[s.file_pos++];  // a plain data byte
            ++r.bytes_made;
        } else {
            byte = MakeByte(r);
        }
        r.ahead |= uint64_t{byte} << (56 - r.ahead_count);
        r.ahead_count += 8;
    }
}

void OnEvent(BitReader& r) {
    if (r.fail_byte != JPEG_NO_EVENT && r.bits_taken > 8 * r.fail_byte) jpeg_fail(r.fail_message);
    if (!r.eoi_taken && r.eoi_byte != JPEG_NO_EVENT && r.bits_taken > 8 * r.eoi_byte) {
        r.eoi_taken = true;
        jpeg_eoi();
    }
    NextEvent(r);
}

// The next count bits (1-16), most significant first, without taking them.
inline uint32_t Peek(BitReader& r, int count) {
    if (r.ahead_count < count) Refill(r);
    return static_cast<uint32_t>(r.ahead >> (64 - count));
}

inline void Take(BitReader& r, int count) {
    r.ahead <<= count;
    r.ahead_count -= count;
    r.bits_taken += static_cast<uint64_t>(count);
    if (r.bits_taken > r.next_event_bit) OnEvent(r);
}

// ---------------------------------------------------------------- fast form

// The reader's moving parts for the length of a block, in registers: its
// address is never taken. Refills from plain data bytes happen here; a
// refill that meets a 0xFF, the end of the file or a refusal, and the
// events, go through the state's own reader, with these put back around.
struct FastReader {
    uint64_t ahead;
    int32_t ahead_count;
    int64_t end_bit;  // bits served once those ahead are taken
    // Bits taken beyond the reader's next event when ahead_count falls below
    // this (the lowest value when there is none).
    int64_t event_limit;

    explicit FastReader(const BitReader& r) { Load(r); }

    void Store(BitReader& r) const {
        r.ahead = ahead;
        r.ahead_count = ahead_count;
        r.bits_taken = static_cast<uint64_t>(end_bit - ahead_count);
    }

    void Load(const BitReader& r) {
        ahead = r.ahead;
        ahead_count = r.ahead_count;
        end_bit = static_cast<int64_t>(r.bits_taken) + ahead_count;
        event_limit = r.next_event_bit == JPEG_NO_EVENT ? INT64_MIN : end_bit - static_cast<int64_t>(r.next_event_bit);
    }

    // At least count bits ahead (count at most 32).
    __attribute__((always_inline)) void Ensure(int count) {
        if (ahead_count >= count) return;
        JpegState& s = jpeg_state;
        if (s.bits.fail_byte == JPEG_NO_EVENT && s.file.size() - s.file_pos >= 8) {
            // As many whole bytes as fit, when the next eight hold no 0xFF.
            uint64_t word;
            std::memcpy(&word, s.file.data() + s.file_pos, 8);
            word = __builtin_bswap64(word);
            const uint64_t inverse = ~word;  // a zero byte here is a 0xFF there
            if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
                const int n = (64 - ahead_count) / 8;
                ahead |= (word >> (64 - 8 * n)) << (64 - ahead_count - 8 * n);
                ahead_count += 8 * n;
                end_bit += 8 * n;
                event_limit += 8 * n;
                s.bits.bytes_made += static_cast<uint64_t>(n);
                s.file_pos += static_cast<size_t>(n);
                return;
            }
        }
        Store(s.bits);
        RefillStateBits();
        Load(s.bits);
    }

    // The next count bits (1-16) when at least that many are ahead.
    uint32_t Ahead(int count) const { return static_cast<uint32_t>(ahead >> (64 - count)); }

    __attribute__((always_inline)) void Take(int count) {
        ahead <<= count;
        ahead_count -= count;
        if (ahead_count < event_limit) {
            Store(jpeg_state.bits);
            OnStateEvent();
            Load(jpeg_state.bits);
        }
    }

    static __attribute__((noinline)) void RefillStateBits() { Refill(jpeg_state.bits); }
    static __attribute__((noinline)) void OnStateEvent() { OnEvent(jpeg_state.bits); }
};

// With at least 16 bits ahead.
__attribute__((always_inline)) inline int32_t DecodeSymbolFast(FastReader& r, const HuffLookup& lookup,
                                                               const HuffCodeList& list, int32_t count) {
    const uint32_t ahead = r.Ahead(16);
    const uint32_t first = ahead >> (16 - HUFF_LOOKUP_BITS);
    const int length = lookup.length[first];
    if (length != 0) {
        const int32_t value = lookup.value[first];
        r.Take(length);
        return value;
    }
    for (int size = HUFF_LOOKUP_BITS + 1; size <= 16; ++size) {
        const uint32_t key = (1u << size) - 1 + (ahead >> (16 - size));
        int32_t value = 0;
        if (lookup.long_dense[static_cast<size_t>(size)]) {
            const uint32_t at = key - lookup.long_first_key[static_cast<size_t>(size)];
            if (at < static_cast<uint32_t>(lookup.long_count[static_cast<size_t>(size)])) {
                r.Take(size);
                return list[static_cast<size_t>(lookup.long_start[static_cast<size_t>(size)]) + at].value;
            }
            continue;
        }
        if (jpeg_find_key(key, list, count, value)) {
            r.Take(size);
            return value;
        }
    }
    r.Take(16);
    if (jpeg_state.done) return 0;
    jpeg_fail("huffman index not found");
}

// With at least s bits ahead.
__attribute__((always_inline)) inline int32_t ReceiveExtendFast(FastReader& r, int32_t s) {
    if (s == 0) return 0;
    const int32_t v = static_cast<int32_t>(r.Ahead(s));
    r.Take(s);
    if (v < (1 << (s - 1))) return v - (1 << s) + 1;
    return v;
}

// Block of component c, dequantised: value[t] for the coef_t index t
// (u * 8 + v) of every non-zero product, where the returned mask has bit t;
// the others are left as they are.
uint64_t DecodeBlockFast(int c, double* value) {
    JpegState& s = jpeg_state;
    const DequantEntry* dequant = s.dequant[c].data();
    uint64_t mask = 0;
    FastReader r(s.bits);

    r.Ensure(32);  // the DC symbol and its bits
    const int32_t dc_size = DecodeSymbolFast(r, s.dc_lookup[c], s.dc_codes[c], s.dc_count[c]);
    if (dc_size > 16) jpeg_fail("dc difference size not supported");
    const int32_t dc = WrapAdd(s.dc_pred[c], ReceiveExtendFast(r, dc_size));
    s.dc_pred[c] = dc;
    {
        // A 32-bit product, wrapping as the hardware does for a damaged file;
        // one that wraps to 0 adds nothing.
        const int32_t product =
            static_cast<int32_t>(static_cast<uint32_t>(dc) * static_cast<uint32_t>(dequant[0].quant));
        value[0] = product;
        mask = product != 0 ? 1 : 0;
    }

    const HuffLookup& ac = s.ac_lookup[c];
    int k = 1;
    while (k < 64) {
        r.Ensure(32);  // a symbol and its bits
        // Symbol and coefficient at once when both lie in the lookup's bits
        // and the run stays inside the block (else the refusal comes
        // between them: the general path below).
        const uint32_t entry = ac.ac_entry[r.ahead >> (64 - HUFF_LOOKUP_BITS)];
        const int both = static_cast<int>(entry & 0xFF);
        const int zeros = static_cast<int>((entry >> 8) & 0xFF);
        int32_t coefficient;
        if (both != 0 && k + zeros < 64) {
            k += zeros;
            coefficient = static_cast<int16_t>(entry >> 16);
            r.Take(both);
        } else {
            const int32_t rs = DecodeSymbolFast(r, ac, s.ac_codes[c], s.ac_count[c]);
            if (rs == 0) break;  // end of block
            const int run = rs == 0xF0 ? 16 : rs >> 4;  // 0xF0: sixteen zeros (ZRL)
            const int size = rs & 15;
            if (k + run + (size > 0 ? 1 : 0) > 64) jpeg_fail("ac coefficients run past the end of the block");
            k += run;
            if (size == 0) continue;
            coefficient = ReceiveExtendFast(r, size);  // never 0 for a size above 0
        }
        // Below 2^15 times below 2^16: no AC product wraps.
        const DequantEntry& entry_k = dequant[k];
        value[entry_k.t] = coefficient * entry_k.quant;
        mask |= entry_k.bit;
        ++k;
    }
    r.Store(s.bits);
    return mask;
}

bool SameTable(const HuffTable& a, const HuffTable& b) { return a.counts == b.counts && a.values == b.values; }

// Whether the MCU being decoded has a pixel inside the frame.
bool McuWritesPixels() {
    const JpegState& s = jpeg_state;
    const uint64_t column = static_cast<uint32_t>(s.mcu_index) % s.mcus_per_row;
    const uint64_t row = static_cast<uint32_t>(s.mcu_index) / s.mcus_per_row;
    return uint64_t{8} * s.h_max * column < s.frame_width && uint64_t{8} * s.v_max * row < s.frame_height;
}

void DecodeMcuFast() {
    JpegState& s = jpeg_state;
    const bool writes = McuWritesPixels();
    alignas(64) double value[64];
    for (int c = 0; c < JPEG_COMPONENTS; ++c) {
        for (int v = 0; v < s.components[c].v_factor; ++v) {
            for (int h = 0; h < s.components[c].h_factor; ++h) {
                const uint64_t mask = DecodeBlockFast(c, value);
                if (writes) jpeg_transform_block(c, h, v, value, mask);
            }
        }
    }
    if (writes) jpeg_output_mcu();
}

}  // namespace

// ---------------------------------------------------------------- plain form

void jpeg_start_bits() {
    jpeg_state.bits = BitReader{};
}

uint64_t jpeg_bits_taken() { return jpeg_state.bits.bits_taken; }

int jpeg_read_bit() {
    BitReader& r = jpeg_state.bits;
    const int bit = static_cast<int>(Peek(r, 1));
    Take(r, 1);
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

    bool sorted = true;
    for (int32_t i = 0; i < count; ++i) {
        list[i].key = (1u << list[i].size) + static_cast<uint32_t>(list[i].code) - 1;
        if (i > 0 && list[i].key < list[i - 1].key) sorted = false;
    }

    // Exchange sort by key; a canonical table is already in order, and the
    // sort leaves an ordered list as it is.
    if (!sorted) {
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t j = i + 1; j < count; ++j) {
                if (list[j].key < list[i].key) std::swap(list[i], list[j]);
            }
        }
    }
    return count;
}

void jpeg_build_lookup(const HuffCodeList& list, int32_t count, HuffLookup& lookup) {
    lookup.length.fill(0);
    lookup.value.fill(0);
    // Shortest first: a prefix takes the first length at which the search
    // finds its key, as bit-by-bit decoding does.
    for (int size = 1; size <= HUFF_LOOKUP_BITS; ++size) {
        const int spread = HUFF_LOOKUP_BITS - size;
        for (uint32_t prefix = 0; prefix < (1u << size); ++prefix) {
            int32_t value = 0;
            if (!jpeg_find_key((1u << size) - 1 + prefix, list, count, value)) continue;
            for (uint32_t p = prefix << spread; p < (prefix + 1) << spread; ++p) {
                if (lookup.length[p] != 0) continue;
                lookup.length[p] = static_cast<uint8_t>(size);
                lookup.value[p] = static_cast<uint8_t>(value);
            }
        }
    }
    lookup.ac_entry.fill(0);
    for (uint32_t p = 0; p < (1u << HUFF_LOOKUP_BITS); ++p) {
        const int length = lookup.length[p];
        const int rs = lookup.value[p];
        const int size = rs & 15;
        if (length == 0 || size == 0 || length + size > HUFF_LOOKUP_BITS) continue;
        const int32_t bits = static_cast<int32_t>((p >> (HUFF_LOOKUP_BITS - length - size)) & ((1u << size) - 1));
        const int32_t coefficient = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        const uint32_t run = static_cast<uint32_t>(rs >> 4);  // not ZRL: its size is 0
        lookup.ac_entry[p] = static_cast<uint32_t>(length + size) | run << 8 |
                             static_cast<uint32_t>(static_cast<uint16_t>(coefficient)) << 16;
    }
    for (int n = HUFF_LOOKUP_BITS + 1; n <= 16; ++n) {
        const uint32_t low = (1u << n) - 1;
        const uint32_t high = (1u << (n + 1)) - 2;
        int32_t start = 0;
        while (start < count && list[static_cast<size_t>(start)].key < low) ++start;
        int32_t end = start;
        bool dense = true;
        while (end < count && list[static_cast<size_t>(end)].key <= high) {
            if (end > start && list[static_cast<size_t>(end)].key != list[static_cast<size_t>(end - 1)].key + 1) {
                dense = false;
            }
            ++end;
        }
        lookup.long_start[static_cast<size_t>(n)] = static_cast<int16_t>(start);
        lookup.long_count[static_cast<size_t>(n)] = static_cast<int16_t>(end - start);
        lookup.long_first_key[static_cast<size_t>(n)] = start < count ? list[static_cast<size_t>(start)].key : 0;
        lookup.long_dense[static_cast<size_t>(n)] = dense;
    }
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
    ++s.blocks_transformed;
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
        // The lists and lookups depend on the tables alone: those built for
        // the same table (another component's, or an earlier file's) stay.
        const HuffTable& dc = s.dc_tables[s.scan[c].dc_table];
        const HuffTable& ac = s.ac_tables[s.scan[c].ac_table];
        if (!s.codes_built[c] || !SameTable(dc, s.dc_built_from[c])) {
            s.dc_count[c] = jpeg_build_codes(dc, s.dc_codes[c]);
            jpeg_build_lookup(s.dc_codes[c], s.dc_count[c], s.dc_lookup[c]);
            s.dc_built_from[c] = dc;
        }
        if (!s.codes_built[c] || !SameTable(ac, s.ac_built_from[c])) {
            s.ac_count[c] = jpeg_build_codes(ac, s.ac_codes[c]);
            jpeg_build_lookup(s.ac_codes[c], s.ac_count[c], s.ac_lookup[c]);
            s.ac_built_from[c] = ac;
        }
        s.codes_built[c] = true;
    }
    for (int c = 0; c < JPEG_COMPONENTS; ++c) {
        const auto& table = s.quant[s.components[c].quant_table];
        for (int k = 0; k < 64; ++k) {
            DequantEntry& entry = s.dequant[c][static_cast<size_t>(k)];
            entry.quant = table[static_cast<size_t>(k)];
            entry.t = s.zigzag_t[static_cast<size_t>(k)];
            entry.bit = entry.quant != 0 ? uint64_t{1} << entry.t : 0;
        }
    }
    jpeg_build_cos_table();
    jpeg_build_sample_maps();
    s.dc_pred.fill(0);
    s.mcu_index = 0;
    s.blocks_transformed = 0;
    jpeg_start_bits();

    // The clamped conversion is the oracle test's: only the plain output has it.
    const bool plain = jpeg_plain_decode || jpeg_clamp_samples;
    while (!s.done) {
        if (plain) {
            jpeg_decode_mcu();
        } else {
            DecodeMcuFast();
        }
        // Each MCU takes at least six bits of a file of at most 16 MiB, so
        // this is out of reach; it keeps the count defined.
        if (s.mcu_index == INT32_MAX) jpeg_fail("too many MCUs");
        ++s.mcu_index;
        if (s.mcu_index % PROGRESS_MCUS == 0) jpeg_progress();
        jpeg_poll_stop();
    }
}

}  // namespace images
