// Huffman decoding: code lists, the bit reader with stuffing and markers,
// EXTEND, block decoding with ZRL and end of block, the DC predictor across
// MCUs, the MCU count and the progress marks.
#include <gtest/gtest.h>

#include <string>

#include "images/jpeg_entropy.h"
#include "images/jpeg_stream.h"
#include "images/jpeg_transform.h"
#include "jpeg_fixture.h"

namespace {

using images::HuffCodeList;
using images::HuffTable;
using images::jpeg_state;
using jpegtest::BitWriter;
using jpegtest::Bytes;
using jpegtest::Decode;
using jpegtest::JpegWriter;

HuffTable MakeTable(const std::vector<uint8_t>& counts, const std::vector<uint8_t>& values) {
    HuffTable table;
    for (size_t i = 0; i < counts.size(); ++i) table.counts[i] = counts[i];
    for (size_t i = 0; i < values.size(); ++i) table.values[i] = values[i];
    return table;
}

// T.81 Table K.3: luminance DC differences.
HuffTable LuminanceDc() { return MakeTable({0, 1, 5, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); }

// 255 codes of length 8, symbol s with code s (as JpegWriter::DhtFlat).
HuffTable FlatTable() {
    std::vector<uint8_t> counts(16, 0), values;
    counts[7] = 255;
    for (int s = 0; s < 255; ++s) values.push_back(static_cast<uint8_t>(s));
    return MakeTable(counts, values);
}

// A refusal inside a single step: its message, empty when the step went on.
template <typename F>
std::string Refused(F step) {
    try {
        step();
    } catch (const images::JpegRefused& refused) {
        return refused.message;
    }
    return "";
}

class JpegEntropy : public testing::Test {
protected:
    void SetUp() override { images::ResetJpeg(); }
    void TearDown() override { images::ResetJpeg(); }
};

TEST_F(JpegEntropy, SingleCodeOfLengthOne) {
    HuffCodeList list;
    const int32_t count = images::jpeg_build_codes(MakeTable({1}, {42}), list);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].code, 0);
    EXPECT_EQ(list[0].size, 1);
    EXPECT_EQ(list[0].key, 1u);
    EXPECT_EQ(list[1].size, 0);  // terminator
    int32_t value = 0;
    EXPECT_TRUE(images::jpeg_find_key(1, list, count, value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(images::jpeg_find_key(2, list, count, value));  // first bit 1: read on

    // Bits 0 and then 1, 0: the first bit decodes at once.
    jpegtest::OpenAsStateFile({0x20});  // 0010 0000
    EXPECT_EQ(images::jpeg_decode_symbol(list, count), 42);
    EXPECT_EQ(images::jpeg_bits_taken(), 1u);
}

TEST_F(JpegEntropy, StandardLuminanceDcTable) {
    HuffCodeList list;
    const int32_t count = images::jpeg_build_codes(LuminanceDc(), list);
    ASSERT_EQ(count, 12);
    EXPECT_EQ(list[0].size, 2);
    EXPECT_EQ(list[0].code, 0);
    EXPECT_EQ(list[0].key, 3u);  // bits 0, 0
    // Codes 010, 011, 100, 101, 110 of length 3, then 1110, 11110, ...
    const int32_t expected_codes[] = {0, 2, 3, 4, 5, 6, 14, 30, 62, 126, 254, 510};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(list[i].code, expected_codes[i]) << i;
        EXPECT_EQ(list[i].value, i);
        EXPECT_EQ(list[i].key, (1u << list[i].size) + static_cast<uint32_t>(list[i].code) - 1);
        if (i > 0) {
            EXPECT_LT(list[i - 1].key, list[i].key);
        }
    }
    // Four times 00, then 111111110 (nine bits, through a stuffed 0xFF): symbol 11.
    jpegtest::OpenAsStateFile({0x00, 0xFF, 0x00, 0x7F});
    EXPECT_EQ(images::jpeg_decode_symbol(list, count), 0);
    EXPECT_EQ(images::jpeg_bits_taken(), 2u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(images::jpeg_decode_symbol(list, count), 0);
    EXPECT_EQ(images::jpeg_decode_symbol(list, count), 11);
    EXPECT_EQ(images::jpeg_bits_taken(), 4u * 2 + 9);
}

TEST_F(JpegEntropy, NonCanonicalTableIsSortedByKey) {
    // Values listed in code order; the keys come out ascending anyway.
    HuffCodeList list;
    const int32_t count = images::jpeg_build_codes(MakeTable({0, 2, 1}, {7, 8, 9}), list);
    ASSERT_EQ(count, 3);
    for (int i = 1; i < count; ++i) EXPECT_LT(list[i - 1].key, list[i].key);
    int32_t value = 0;
    ASSERT_TRUE(images::jpeg_find_key((1u << 3) + 4 - 1, list, count, value));  // code 100
    EXPECT_EQ(value, 9);
}

TEST_F(JpegEntropy, ReceiveExtend) {
    // s = 3: 000..011 give -7..-4, 100..111 give 4..7; s = 1: 0 gives -1, 1 gives 1.
    jpegtest::OpenAsStateFile({0x05, 0x39, 0x77, 0x40});  // 000 001 010 011 100 101 110 111 | 0 1 ...
    for (int32_t expected : {-7, -6, -5, -4, 4, 5, 6, 7}) EXPECT_EQ(images::jpeg_receive_extend(3), expected);
    EXPECT_EQ(images::jpeg_receive_extend(1), -1);
    EXPECT_EQ(images::jpeg_receive_extend(1), 1);
    const uint64_t pos = images::jpeg_bits_taken();
    EXPECT_EQ(images::jpeg_receive_extend(0), 0);  // reads nothing
    EXPECT_EQ(images::jpeg_bits_taken(), pos);
}

TEST_F(JpegEntropy, BitReaderStuffingAndMarkers) {
    // FF 00 and FF FF are the data byte FF; FF D9 ends the image and its
    // FF keeps serving bits; past the end of the file every bit is 1.
    jpegtest::OpenAsStateFile({0xFF, 0x00, 0x5A, 0xFF, 0xFF, 0xFF, 0xD9});
    auto byte = [] {
        int value = 0;
        for (int i = 0; i < 8; ++i) value = value * 2 + images::jpeg_read_bit();
        return value;
    };
    jpeg_state.soi_seen = true;
    EXPECT_EQ(byte(), 0xFF);
    EXPECT_EQ(byte(), 0x5A);
    EXPECT_EQ(byte(), 0xFF);
    EXPECT_FALSE(jpeg_state.done);
    EXPECT_EQ(byte(), 0xFF);
    EXPECT_TRUE(jpeg_state.done);
    EXPECT_EQ(byte(), 0xFF);  // end of file
    EXPECT_EQ(byte(), 0xFF);

    jpegtest::OpenAsStateFile({0x12, 0xFF, 0xD0});
    EXPECT_EQ(byte(), 0x12);
    EXPECT_EQ(Refused(byte), "unknown marker");
    EXPECT_FALSE(jpeg_state.file_open);
}

TEST_F(JpegEntropy, SymbolZeroAfterEndOfImage) {
    HuffCodeList list;
    const int32_t count = images::jpeg_build_codes(LuminanceDc(), list);
    jpegtest::OpenAsStateFile({0xFF, 0xFF});
    EXPECT_EQ(Refused([&] { images::jpeg_decode_symbol(list, count); }), "huffman index not found");
    jpegtest::OpenAsStateFile({});
    jpeg_state.done = true;
    EXPECT_EQ(images::jpeg_decode_symbol(list, count), 0);
}

// Sets up one 1x1 component with flat tables and decodes a block from bits.
class JpegBlock : public JpegEntropy {
protected:
    void SetUp() override {
        JpegEntropy::SetUp();
        jpeg_state.dc_tables[0] = FlatTable();
        jpeg_state.ac_tables[0] = FlatTable();
        for (int c = 0; c < 3; ++c) {
            jpeg_state.dc_count[c] = images::jpeg_build_codes(jpeg_state.dc_tables[0], jpeg_state.dc_codes[c]);
            jpeg_state.ac_count[c] = images::jpeg_build_codes(jpeg_state.ac_tables[0], jpeg_state.ac_codes[c]);
            jpeg_state.components[c].h_factor = jpeg_state.components[c].v_factor = 1;
        }
        jpeg_state.quant[0].fill(1);
        images::jpeg_build_zigzag();
        images::jpeg_build_cos_table();
    }
};

TEST_F(JpegBlock, ZrlEndOfBlockAndCoefficients) {
    BitWriter bits;
    bits.Dc(-5);
    bits.Ac(0, 3);    // k = 1
    bits.Zrl();       // k = 2..17 zero
    bits.Ac(2, -1);   // k = 20
    bits.Ac(15, 255); // k = 36
    bits.Eob();
    bits.Dc(7);       // second block: DC predictor -5 + 7
    bits.Zrl();
    bits.Zrl();
    bits.Zrl();
    bits.Ac(14, 1);   // k = 63: block complete without EOB
    jpegtest::OpenAsStateFile(bits.Finish());

    images::jpeg_decode_block(0, 0, 0);
    std::array<int32_t, 64> expected{};
    expected[0] = -5;
    expected[1] = 3;
    expected[20] = -1;
    expected[36] = 255;
    EXPECT_EQ(jpeg_state.coef_zz, expected);

    jpeg_state.coef_zz.fill(99);
    images::jpeg_decode_block(0, 1, 0);
    expected.fill(0);
    expected[0] = 2;
    expected[63] = 1;
    EXPECT_EQ(jpeg_state.coef_zz, expected);
    EXPECT_EQ(jpeg_state.dc_pred[0], 2);
    EXPECT_EQ(jpeg_state.dc_pred[1], 0);  // one predictor per component
}

// 8-pixel wide MCUs of a 4:4:4 frame: the DC of each block is the sum of
// the differences so far in its component.
TEST_F(JpegEntropy, DcPredictorCarriesAcrossMcus) {
    BitWriter bits;
    const int32_t y_diffs[] = {80, 0, -160, 8};
    for (int32_t diff : y_diffs) {
        bits.Block(diff);  // Y
        bits.Block(0);     // Cb
        bits.Block(0);     // Cr
    }
    JpegWriter w;
    w.Header(32, 8).Raw(bits.Finish()).Eoi();
    const auto result = Decode(w.data);
    ASSERT_EQ(result.exit_code, -1) << result.output;
    // DC 80, 80, -80, -72: samples 137, 137, 119, 120.
    const uint32_t grey[] = {0x898989, 0x898989, 0x777777, 0x787878};
    for (int mcu = 0; mcu < 4; ++mcu) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(result.picture->pixels[3 * 320 + 8 * mcu + x], grey[mcu]) << mcu;
    }
}

// A 320x200 4:2:0 frame: 260 MCUs, and the one after the last, started when
// the end-of-image marker is met, makes 261; marks after 64, 128, 192, 256.
TEST_F(JpegEntropy, McuCountAndProgressMarks) {
    BitWriter bits;
    for (int mcu = 0; mcu < 260; ++mcu) {
        for (int block = 0; block < 6; ++block) bits.Block(0);
    }
    JpegWriter w;
    w.Header(320, 200, {0x22, 0x11, 0x11}).Raw(bits.Finish()).Eoi();
    const auto result = Decode(w.data);
    ASSERT_EQ(result.exit_code, -1) << result.output;
    EXPECT_EQ(jpeg_state.mcus_per_row, 20u);
    EXPECT_EQ(jpeg_state.mcu_index, 261);
    EXPECT_EQ(result.output, "\u25A0\u25A0\u25A0\u25A0");
    for (int i = 0; i < 320 * 200; ++i) ASSERT_EQ(result.picture->pixels[i], 0x808080u) << i;
}

// Partial MCUs at the right and bottom edges write only the frame's pixels.
TEST_F(JpegEntropy, PartialMcusAtTheEdges) {
    BitWriter bits;
    const int mcus = 19 * 12;  // 300x190 in 16x16 MCUs
    for (int mcu = 0; mcu < mcus; ++mcu) {
        bits.Block(mcu == 0 ? 80 : 0);  // all Y blocks DC 80 from the predictor
        for (int block = 0; block < 5; ++block) bits.Block(0);
    }
    JpegWriter w;
    w.Header(300, 190, {0x22, 0x11, 0x11}).Raw(bits.Finish()).Eoi();
    const auto result = Decode(w.data);
    ASSERT_EQ(result.exit_code, -1) << result.output;
    EXPECT_EQ(jpeg_state.mcu_index, mcus + 1);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inside = x < 300 && y < 190;
            ASSERT_EQ(result.picture->pixels[y * 320 + x], inside ? 0x898989u : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(result.picture->pixels[189 * 320 + 299], 0x898989u);
    EXPECT_EQ(result.picture->pixels[0], 0x898989u);
}

}  // namespace
