// The marker loop and segment parsers: what is read, what is skipped, what
// is refused with which message, and the end-of-file notices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/data_file.h"
#include "images/jpeg_stream.h"
#include "jpeg_fixture.h"
#include "scratch.h"

namespace {

using images::jpeg_state;
using jpegtest::BitWriter;
using jpegtest::Bytes;
using jpegtest::Decode;
using jpegtest::JpegWriter;

// A 8x8 4:4:4 flat grey scan and the end of the image.
Bytes GreyScan() {
    BitWriter bits;
    for (int c = 0; c < 3; ++c) bits.Block(0);
    return bits.Finish();
}

JpegWriter GreyFile() {
    JpegWriter w;
    w.Header(8, 8).Raw(GreyScan()).Eoi();
    return w;
}

std::string Refusal(const std::string& message) { return "Error opening jpeg: " + message; }

TEST(JpegStream, WellFormedFileGivesA320x200Picture) {
    const auto result = Decode(GreyFile().data);
    ASSERT_EQ(result.exit_code, -1) << result.output;
    ASSERT_TRUE(result.picture);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.picture->width, 320);
    EXPECT_EQ(result.picture->height, 200);
    EXPECT_EQ(result.picture->pixels_view, result.picture->pixels);
    EXPECT_EQ(result.picture->palette, nullptr);
    EXPECT_EQ(result.picture->pixels[0], 0x808080u);
    EXPECT_EQ(result.picture->pixels[7 * 320 + 7], 0x808080u);
    EXPECT_EQ(result.picture->pixels[8], 0u);  // outside the 8x8 frame: left black
    EXPECT_EQ(result.picture->pixels[8 * 320], 0u);
}

struct RefusalCase {
    const char* name;
    Bytes file;
    const char* message;
};

// Each case is a first file of the run (soi_seen clear).
std::vector<RefusalCase> RefusalCases() {
    const Bytes grey = GreyScan();
    std::vector<RefusalCase> cases;
    auto add = [&](const char* name, const JpegWriter& w, const char* message) {
        cases.push_back({name, w.data, message});
    };
    add("NotAMarker", JpegWriter{}.Raw({0x00, 0xD8}), "section marker not found");
    add("ZeroBetweenSegments", JpegWriter{}.Soi().Raw({0x00}).Jfif(), "section marker not found");
    add("App0BeforeSoi", JpegWriter{}.Jfif(), "unexpected app segment");
    add("DqtBeforeSoi", JpegWriter{}.Dqt(0), "unexpected quant table");
    add("Sof0BeforeSoi", JpegWriter{}.Sof0(8, 8), "unexpected start of frame");
    add("DhtBeforeSoi", JpegWriter{}.DhtFlat(0, 0), "unexpected huffman table");
    add("SosBeforeSoi", JpegWriter{}.Sos(), "unexpected start of scan");
    add("ComBeforeSoi", JpegWriter{}.Segment(0xFE, {'h', 'i'}), "unexpected marker");
    add("EoiBeforeSoi", JpegWriter{}.Eoi(), "unexcepted end of image");
    add("OtherApp0First", JpegWriter{}.Soi().Segment(0xE0, {'E', 'x', 'i', 'f', 0, 0}), "jfif marker not found");
    add("DqtOfTwoTables", JpegWriter{}.Soi().Jfif().Segment(0xDB, Bytes(130, 1)),
        "File probably saved in Photoshop, quant table format not supported :(.");
    add("DqtOfSixteenBitTable", JpegWriter{}.Soi().Jfif().Segment(0xDB, Bytes(129, 1)),
        "quant table format not supported");
    add("Precision12", JpegWriter{}.Soi().Jfif().Segment(0xC0, {12, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}),
        "cant display other than 8 bit precision jpgs");
    add("OneComponent", JpegWriter{}.Soi().Jfif().Segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}),
        "cant display other than 3 component jpgs");
    {
        Bytes body(17 + 257, 0);
        body[1] = 200;
        body[2] = 57;  // 257 codes
        add("TooManyCodes", JpegWriter{}.Soi().Jfif().Segment(0xC4, body), "bad huffman code count");
    }
    // Limits of the decoder's state.
    add("QuantTableTwo", JpegWriter{}.Soi().Jfif().Dqt(2), "quant table number not supported");
    add("FrameQuantTableTwo", JpegWriter{}.Soi().Jfif().Sof0(8, 8, {0x11, 0x11, 0x11}, {0, 2, 0}),
        "quant table number not supported");
    add("HuffmanTableFour", JpegWriter{}.Soi().Jfif().DhtFlat(1, 4), "huffman table number not supported");
    add("ScanSelectsTableFour", JpegWriter{}.Soi().Jfif().Dqt(0).Sof0(8, 8).Sos({0x00, 0x04, 0x00}),
        "huffman table number not supported");
    add("ScanSelectsDcTableFive", JpegWriter{}.Soi().Jfif().Dqt(0).Sof0(8, 8).Sos({0x50, 0x00, 0x00}),
        "huffman table number not supported");
    add("SamplingZero", JpegWriter{}.Soi().Jfif().Sof0(8, 8, {0x10, 0x11, 0x11}), "sampling factor not supported");
    add("SamplingFive", JpegWriter{}.Soi().Jfif().Sof0(8, 8, {0x51, 0x11, 0x11}), "sampling factor not supported");
    add("FrameTooWide", JpegWriter{}.Soi().Jfif().Sof0(321, 200), "frame larger than 320x200");
    add("FrameTooHigh", JpegWriter{}.Soi().Jfif().Sof0(320, 201), "frame larger than 320x200");
    add("ScanOfOneComponent", JpegWriter{}.Soi().Jfif().Dqt(0).Sof0(8, 8).Sos({0x00}),
        "scan must hold exactly 3 components");
    {
        // A progressive frame is skipped like any other segment; its scan
        // has no baseline frame to decode with.
        JpegWriter w;
        w.Soi().Jfif().Dqt(0).Segment(0xC2, {8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
        w.DhtFlat(0, 0).DhtFlat(1, 0).Sos().Raw(grey).Eoi();
        add("ScanAfterProgressiveFrame", w, "start of scan without a baseline frame");
    }
    {
        JpegWriter w;
        w.Header(8, 8).Raw({0x00, 0x00, 0xFF, 0xD0}).Raw(grey).Eoi();
        add("RestartMarkerInData", w, "unknown marker");
    }
    {
        // The flat AC table has no code beginning with eight 1-bits.
        JpegWriter w;
        w.Header(8, 8).Raw({0x00, 0xFF, 0x00, 0xFF, 0x00}).Eoi();
        add("NoMatchingCode", w, "huffman index not found");
    }
    add("FileEndsInScan", JpegWriter{}.Header(8, 8).Raw({0x00, 0x00}), "huffman index not found");
    {
        BitWriter bits;
        bits.Dc(0);
        bits.Ac(15, 1);
        bits.Ac(15, 1);
        bits.Ac(15, 1);
        bits.Ac(15, 1);  // coefficient 64
        JpegWriter w;
        w.Header(8, 8).Raw(bits.Finish()).Eoi();
        add("AcRunPastTheBlock", w, "ac coefficients run past the end of the block");
    }
    {
        BitWriter bits;
        bits.Symbol(17);
        JpegWriter w;
        w.Header(8, 8).Raw(bits.Finish()).Raw(Bytes(8, 0)).Eoi();
        add("DcSizeSeventeen", w, "dc difference size not supported");
    }
    {
        // A table whose codes include all-ones ones would match the 1-bits
        // past the end of the file for ever.
        Bytes body(17, 0);
        body[1] = 2;  // codes 0 and 1 of length 1: symbols 0, 0
        body.push_back(0);
        body.push_back(0);
        JpegWriter w;
        w.Soi().Jfif().Dqt(0).Sof0(8, 8).Segment(0xC4, body);
        body[0] = 0x10;
        w.Segment(0xC4, body).Sos();
        add("OnesForEverPastTheEnd", w, "end of file in scan data");
    }
    return cases;
}

TEST(JpegStream, RefusalsComeBackWithExitCodeOne) {
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        const auto result = Decode(c.file);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, Refusal(c.message));
        EXPECT_FALSE(result.picture);
        EXPECT_FALSE(jpeg_state.file_open);      // closed
        EXPECT_EQ(jpeg_state.picture, nullptr);  // released
    }
}

// The refused inputs kept in tests/data/jpeg, listed with their messages in
// refused.txt, stay refused.
TEST(JpegStream, KeptRefusedFilesStayRefused) {
    const std::string dir = std::string(AFTERIMAGE_TEST_DATA) + "/jpeg/";
    std::ifstream manifest(dir + "refused.txt");
    ASSERT_TRUE(manifest) << dir;
    std::string line;
    int count = 0;
    while (std::getline(manifest, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string file = line.substr(0, tab);
        SCOPED_TRACE(file);
        const auto result = jpegtest::DecodePath(dir + file);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, Refusal(line.substr(tab + 1)));
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(JpegStream, MissingFileAndLongNames) {
    auto result = jpegtest::DecodePath(jpegtest::TempPath("absent.jpg"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, Refusal("file not found"));

    const std::string long_name(80, 'a');
    result = jpegtest::DecodePath(long_name);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, Refusal("file name too long"));

    // 79 characters fit.
    const std::string dir = jpegtest::TempPath("d");
    std::filesystem::create_directories(dir);
    const std::string name = std::string(79, 'b');
    scratch::WriteBytes(dir + "/" + name, GreyFile().data);
    result = jpegtest::DecodePath(dir + "/" + name);
    EXPECT_EQ(result.exit_code, -1) << result.output;
    std::filesystem::remove_all(dir);
}

// Only a regular file of at most 16 MiB is read: a directory or a FIFO is
// refused without waiting for a writer, a larger file without reading it.
TEST(JpegStream, OnlyRegularFilesWithinTheSizeLimit) {
    const std::string dir = jpegtest::TempPath("kinds");
    std::filesystem::create_directories(dir + "/folder.jpg");
    ASSERT_EQ(mkfifo((dir + "/fifo.jpg").c_str(), 0600), 0);
    for (const char* name : {"folder.jpg", "fifo.jpg"}) {
        const auto result = jpegtest::DecodePath(dir + "/" + std::string(name));
        EXPECT_EQ(result.exit_code, 1) << name;
        EXPECT_EQ(result.output, Refusal("not a regular file")) << name;
    }

    const std::string large = dir + "/large.jpg";
    {
        std::ofstream out(large, std::ios::binary);
    }
    std::filesystem::resize_file(large, platform::MAX_JPEG_BYTES + 1);  // sparse: no disk taken
    auto result = jpegtest::DecodePath(large);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, Refusal("file larger than 16 MiB"));
    // At the limit it is read (and its zero bytes refused as such).
    std::filesystem::resize_file(large, platform::MAX_JPEG_BYTES);
    result = jpegtest::DecodePath(large);
    EXPECT_EQ(result.output, Refusal("section marker not found"));
    std::filesystem::remove_all(dir);
}

TEST(JpegStream, SoiSeenOnlyGuardsTheFirstFile) {
    auto first = Decode(JpegWriter{}.Dqt(0).Soi().data);
    EXPECT_EQ(first.output, Refusal("unexpected quant table"));

    images::ResetJpeg();
    ASSERT_EQ(Decode(GreyFile().data, true).exit_code, -1);
    // A later file may start with its tables before any SOI.
    JpegWriter later;
    later.Dqt(0).Jfif().Sof0(8, 8).DhtFlat(0, 0).DhtFlat(1, 0).Sos().Raw(GreyScan()).Eoi();
    const auto result = Decode(later.data, true);
    EXPECT_EQ(result.exit_code, -1) << result.output;
    EXPECT_EQ(result.picture->pixels[0], 0x808080u);
}

TEST(JpegStream, TablesAndFrameCarryOverToTheNextFile) {
    ASSERT_EQ(Decode(GreyFile().data).exit_code, -1);
    // Only a frame, a scan and its data: the Huffman and quantisation
    // tables are the first file's.
    JpegWriter second;
    second.Soi().Jfif().Sof0(8, 8).Sos().Raw(GreyScan()).Eoi();
    const auto result = Decode(second.data, true);
    EXPECT_EQ(result.exit_code, -1) << result.output;
    EXPECT_EQ(result.picture->pixels[0], 0x808080u);
}

TEST(JpegStream, DqtTableByteSelectsTheTable) {
    JpegWriter w;
    w.Soi().Jfif().Dqt(1, 7).Dqt(0, 3).Eoi();
    ASSERT_EQ(Decode(w.data).exit_code, -1);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(jpeg_state.quant[1][k], 7);
        EXPECT_EQ(jpeg_state.quant[0][k], 3);
    }
}

TEST(JpegStream, DhtReadsFourTablesInOneSegment) {
    Bytes body;
    for (uint8_t selector : {0x00, 0x01, 0x10, 0x13}) {
        body.push_back(selector);
        Bytes counts(16, 0);
        counts[2] = 2;            // two codes of length 3
        counts[4] = selector + 1; // and some of length 5
        body.insert(body.end(), counts.begin(), counts.end());
        for (int i = 0; i < 3 + selector; ++i) body.push_back(static_cast<uint8_t>(selector + i));
    }
    JpegWriter w;
    w.Soi().Segment(0xC4, body).Eoi();
    ASSERT_EQ(Decode(w.data).exit_code, -1);
    EXPECT_EQ(jpeg_state.dc_tables[0].counts[4], 1);
    EXPECT_EQ(jpeg_state.dc_tables[1].counts[4], 2);
    EXPECT_EQ(jpeg_state.ac_tables[0].counts[4], 17);
    EXPECT_EQ(jpeg_state.ac_tables[3].counts[4], 20);
    EXPECT_EQ(jpeg_state.ac_tables[3].values[21], 0x13 + 21);
    EXPECT_EQ(jpeg_state.dc_tables[1].values[0], 0x01);
}

TEST(JpegStream, SegmentsWithoutHandlersAreSkippedByLength) {
    JpegWriter w;
    w.Soi().Jfif(2, 2);                                   // 12 thumbnail bytes
    w.Segment(0xE0, {'E', 'x', 'i', 'f', 0, 0xFF, 0xD9});  // another APP0 after the JFIF one
    w.Segment(0xE1, {0xFF, 0xD9, 0xFF});                  // APP1
    w.Segment(0xFE, {'c', 'o', 'm'});                     // comment
    w.Segment(0xDD, {0, 4});                              // DRI: never set
    w.Segment(0xC1, {8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});  // SOF1
    w.Dqt(0).Sof0(8, 8).DhtFlat(0, 0).DhtFlat(1, 0).Sos().Raw(GreyScan()).Eoi();
    const auto result = Decode(w.data);
    EXPECT_EQ(result.exit_code, -1) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.picture->pixels[0], 0x808080u);
}

TEST(JpegStream, JfifApp0WithLongerSegmentSkipsTheRest) {
    Bytes body = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 1, 1, 9, 9, 9, 0xFF, 0xD9, 0xFF};
    JpegWriter w;
    w.Soi().Segment(0xE0, body).Dqt(0).Sof0(8, 8).DhtFlat(0, 0).DhtFlat(1, 0).Sos().Raw(GreyScan()).Eoi();
    const auto result = Decode(w.data);
    EXPECT_EQ(result.exit_code, -1) << result.output;
    EXPECT_EQ(result.picture->pixels[0], 0x808080u);
}

TEST(JpegStream, McusPerRowAndRatios) {
    struct Case {
        int width;
        std::vector<uint8_t> sampling;
        uint32_t mcus_per_row;
        int32_t chroma_h_ratio, chroma_v_ratio;
    };
    const Case cases[] = {
        {320, {0x22, 0x11, 0x11}, 20, 2, 2},
        {320, {0x11, 0x11, 0x11}, 40, 1, 1},
        {320, {0x21, 0x11, 0x11}, 20, 2, 1},
        {300, {0x22, 0x11, 0x11}, 19, 2, 2},
        {1, {0x44, 0x11, 0x11}, 1, 4, 4},
    };
    for (const Case& c : cases) {
        JpegWriter w;
        w.Soi().Jfif().Sof0(c.width, 8, c.sampling).Eoi();
        ASSERT_EQ(Decode(w.data).exit_code, -1);
        EXPECT_EQ(jpeg_state.mcus_per_row, c.mcus_per_row) << c.width;
        EXPECT_EQ(jpeg_state.h_ratio[0], 1);
        EXPECT_EQ(jpeg_state.h_ratio[1], c.chroma_h_ratio);
        EXPECT_EQ(jpeg_state.v_ratio[2], c.chroma_v_ratio);
    }
}

TEST(JpegStream, EndOfFileNotices) {
    struct Case {
        const char* name;
        Bytes file;
        const char* output;
    };
    const Bytes header = JpegWriter{}.Soi().Jfif().Dqt(0).Sof0(8, 8).DhtFlat(0, 0).DhtFlat(1, 0).data;
    auto cut = [](Bytes bytes, size_t drop) {
        bytes.resize(bytes.size() - drop);
        return bytes;
    };
    const Case cases[] = {
        {"AfterSoi", JpegWriter{}.Soi().data, ""},
        {"InsideMarker", JpegWriter{}.Soi().Raw({0xFF}).data, ""},
        {"InsideApp0", cut(JpegWriter{}.Soi().Jfif().data, 3), ""},
        {"InsideDqt", cut(JpegWriter{}.Soi().Dqt(0).data, 10), ""},
        {"InsideSof0", cut(JpegWriter{}.Soi().Sof0(8, 8).data, 2), ""},
        {"InsideDht", cut(JpegWriter{}.Soi().DhtFlat(0, 0).data, 20), ""},
        {"InsideSosHeader", cut(JpegWriter{header}.Sos().data, 2), "\nend of file in SOS"},
        // A fill byte makes 0xFF the marker code: its "length" runs off the end.
        {"FillByteBeforeMarker", JpegWriter{}.Soi().Raw({0xFF}).Jfif().data, "end of file in unknown marker"},
        {"InsideSkippedSegment", cut(JpegWriter{}.Soi().Segment(0xFE, Bytes(10, 'x')).data, 4),
         "end of file in unknown marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Decode(c.file);
        EXPECT_EQ(result.exit_code, -1);
        EXPECT_EQ(result.output, c.output);
        ASSERT_TRUE(result.picture);
        EXPECT_EQ(result.picture->width, 320);
        EXPECT_EQ(result.picture->pixels[0], 0u);  // nothing decoded
    }
}

}  // namespace
