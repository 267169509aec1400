// The shipped module, data/ilmero.s3m: laid out for the show's scenes, long
// enough, built from looped 8-bit instruments, and mixed so that libopenmpt
// renders it without clipping at a usual loudness.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 64;
constexpr int SECTION_ORDERS = 4;
constexpr int CRASH_CHANNEL = 3;  // crash, and the toms of the fills
constexpr int SNARE_CHANNEL = 1;

std::vector<uint8_t> ShippedModule() {
    std::ifstream in(std::filesystem::path(AFTERIMAGE_SOURCE_DIR) / "data" / "ilmero.s3m", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<openmpt::module> Load(const std::vector<uint8_t>& bytes) {
    std::ostringstream log;
    auto mod = std::make_unique<openmpt::module>(bytes, log);
    mod->select_subsong(0);
    return mod;
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

class ShippedMusic : public testing::Test {
protected:
    static void SetUpTestSuite() {
        bytes_ = new std::vector<uint8_t>(ShippedModule());
    }
    static void TearDownTestSuite() {
        delete bytes_;
        bytes_ = nullptr;
    }
    static std::vector<uint8_t>* bytes_;
};
std::vector<uint8_t>* ShippedMusic::bytes_ = nullptr;

TEST_F(ShippedMusic, LaidOutForTheShow) {
    ASSERT_GT(bytes_->size(), 0x60u) << "data/ilmero.s3m is missing: run tools/regenerate.sh data";
    const auto mod = Load(*bytes_);
    EXPECT_EQ(mod->get_num_orders(), 30);
    EXPECT_GE(mod->get_num_channels(), 8);
    EXPECT_EQ(mod->get_metadata("type"), "s3m");

    // 3 to 4 minutes; the show itself ends when order 29 begins.
    const double duration = mod->get_duration_seconds();
    EXPECT_GE(duration, 180.0);
    EXPECT_LE(duration, 240.0);
    int rows_before_29 = 0;
    for (int o = 0; o < 29; ++o) rows_before_29 += mod->get_pattern_num_rows(mod->get_order_pattern(o));
    EXPECT_EQ(rows_before_29, 29 * ROWS) << "each scene lasts whole orders of 64 rows";
    EXPECT_GE(rows_before_29 * 6 * 2.5 / 125, 180.0);

    // Every channel carries notes somewhere.
    std::vector<int> notes(static_cast<size_t>(mod->get_num_channels()));
    for (int p = 0; p < mod->get_num_patterns(); ++p)
        for (int r = 0; r < mod->get_pattern_num_rows(p); ++r)
            for (int c = 0; c < mod->get_num_channels(); ++c)
                if (mod->get_pattern_row_channel_command(p, r, c, openmpt::module::command_note) != 0) ++notes[static_cast<size_t>(c)];
    for (size_t c = 0; c < notes.size(); ++c) EXPECT_GT(notes[c], 0) << "channel " << c;
}

TEST_F(ShippedMusic, EachSectionOpensWithACrashAfterAFill) {
    const auto mod = Load(*bytes_);
    using M = openmpt::module;
    const auto names = mod->get_sample_names();
    // Section starts: the opening, the three mesh scenes, the starfield, its
    // second half, the last mesh and the close.
    for (int order : {0, 4, 8, 12, 16, 20, 24, 28}) {
        const int p = mod->get_order_pattern(order);
        const int instrument = mod->get_pattern_row_channel_command(p, 0, CRASH_CHANNEL, M::command_instrument);
        ASSERT_GT(instrument, 0) << "order " << order;
        EXPECT_EQ(names.at(static_cast<size_t>(instrument - 1)), "crash") << "order " << order;
    }
    // The last two beats before each scene change are a drum fill.
    for (int order = 3; order < 28; order += SECTION_ORDERS) {
        const int p = mod->get_order_pattern(order);
        int hits = 0;
        for (int r = 56; r < ROWS; ++r)
            for (int c : {SNARE_CHANNEL, CRASH_CHANNEL})
                if (mod->get_pattern_row_channel_command(p, r, c, M::command_note) != 0) ++hits;
        EXPECT_GE(hits, 4) << "fill at the end of order " << order;
    }
    // Order 29 begins as the show ends: a rest before the loop, no notes.
    const int rest = mod->get_order_pattern(29);
    for (int r = 0; r < mod->get_pattern_num_rows(rest); ++r)
        for (int c = 0; c < mod->get_num_channels(); ++c) {
            const int note = mod->get_pattern_row_channel_command(rest, r, c, M::command_note);
            EXPECT_TRUE(note == 0 || note == 254) << "order 29, row " << r << ", channel " << c;
        }
}

TEST_F(ShippedMusic, InstrumentsAreEightBitAndSustainedOnesLoop) {
    const std::vector<uint8_t>& b = *bytes_;
    ASSERT_GT(b.size(), 0x60u);
    EXPECT_EQ(U16(b, 0x2A), 2) << "unsigned samples";
    const size_t orders = U16(b, 0x20), instruments = U16(b, 0x22);
    ASSERT_GE(instruments, 8u);
    std::map<std::string, bool> looped;
    for (size_t i = 0; i < instruments; ++i) {
        const size_t at = U16(b, 0x60 + orders + 2 * i) * 16u;
        ASSERT_LE(at + 0x50, b.size());
        EXPECT_EQ(b[at], 1) << "instrument " << i << " is a sample";
        EXPECT_EQ(b[at + 0x1F] & ~1, 0) << "instrument " << i << ": 8-bit mono, not packed";
        looped[std::string(reinterpret_cast<const char*>(&b[at + 0x30]))] = (b[at + 0x1F] & 1) != 0;
    }
    for (const char* name : {"pad", "lead"}) EXPECT_TRUE(looped[name]) << name;
    // The bass's notes die away by themselves, as the drums' do.
    for (const char* name : {"kick", "snare", "crash", "bass"}) EXPECT_FALSE(looped.at(name)) << name;
}

struct Loudness {
    double peak = 0;
    double rms_db = 0;
    std::array<double, 8> section_rms_db{};  // orders 0-3, 4-7, ..., 16-19, 20-23, 24-27, 28-29
    std::array<double, 30> order_rms_db{};
    double close_tail_db = 0;         // the last 0.3 s of order 28
    size_t longest_zero_run = 0;      // sample frames of exact silence before order 28
};

// Renders the whole song once, as the sound kit does: 44.1 kHz, no dither,
// no volume ramping.
Loudness Measure(const std::vector<uint8_t>& bytes, int rate, bool as_kit) {
    const auto mod = Load(bytes);
    if (as_kit) {
        mod->ctl_set_integer("dither", 0);
        mod->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    }
    constexpr size_t CHUNK = 64;
    std::vector<float> buffer(2 * CHUNK);
    std::array<double, 8> sums{};
    std::array<double, 8> counts{};
    std::array<double, 30> order_sums{};
    std::array<double, 30> order_counts{};
    std::vector<double> close;  // squares of order 28's frames
    double total = 0, count = 0;
    size_t zeros = 0;
    bool closed = false;  // order 28 reached: the song ends after it (the player reports order 0 at the very end)
    Loudness out;
    for (;;) {
        // Chunks of 64 frames: the order is read at the start of each.
        const int order = std::clamp(mod->get_current_order(), 0, 29);
        const int section = std::min(order / SECTION_ORDERS, 7);
        const size_t frames = mod->read_interleaved_stereo(rate, CHUNK, buffer.data());
        if (frames == 0) break;
        closed = closed || order >= 28;
        for (size_t i = 0; i < 2 * frames; ++i) {
            const double v = buffer[i];
            out.peak = std::max(out.peak, std::fabs(v));
            sums[static_cast<size_t>(section)] += v * v;
            order_sums[static_cast<size_t>(order)] += v * v;
            total += v * v;
        }
        for (size_t f = 0; f < frames; ++f) {
            const float l = buffer[2 * f], r = buffer[2 * f + 1];
            if (order == 28) close.push_back(0.5 * (double(l) * l + double(r) * r));
            if (closed) continue;
            zeros = l == 0 && r == 0 ? zeros + 1 : 0;
            out.longest_zero_run = std::max(out.longest_zero_run, zeros);
        }
        counts[static_cast<size_t>(section)] += 2.0 * static_cast<double>(frames);
        order_counts[static_cast<size_t>(order)] += 2.0 * static_cast<double>(frames);
        count += 2.0 * static_cast<double>(frames);
    }
    out.rms_db = 10 * std::log10(total / std::max(count, 1.0));
    for (size_t s = 0; s < sums.size(); ++s) out.section_rms_db[s] = 10 * std::log10(sums[s] / std::max(counts[s], 1.0) + 1e-20);
    for (size_t o = 0; o < order_sums.size(); ++o)
        out.order_rms_db[o] = 10 * std::log10(order_sums[o] / std::max(order_counts[o], 1.0) + 1e-20);
    const size_t tail = std::min(close.size(), static_cast<size_t>(0.3 * rate));
    double tail_sum = 0;
    for (size_t i = close.size() - tail; i < close.size(); ++i) tail_sum += close[i];
    out.close_tail_db = 10 * std::log10(tail_sum / std::max<double>(static_cast<double>(tail), 1.0) + 1e-20);
    return out;
}

TEST_F(ShippedMusic, RendersWithoutClippingAtAUsualLoudness) {
    ASSERT_GT(bytes_->size(), 0x60u);
    const Loudness kit = Measure(*bytes_, 44100, true);
    const Loudness plain = Measure(*bytes_, 48000, false);
    std::printf("ilmero.s3m as the kit plays it: peak %.3f (%.2f dBFS), RMS %.2f dBFS\n", kit.peak,
                20 * std::log10(kit.peak), kit.rms_db);
    std::printf("ilmero.s3m at 48 kHz, default settings: peak %.3f (%.2f dBFS), RMS %.2f dBFS\n", plain.peak,
                20 * std::log10(plain.peak), plain.rms_db);
    std::printf("RMS by section (orders 0-3, 4-7, ..., 24-27, 28-29):");
    for (double db : kit.section_rms_db) std::printf(" %.1f", db);
    std::printf(" dBFS\n");
    // Headroom below full scale, where the 16-bit output would clip.
    EXPECT_LT(kit.peak, 0.95);
    EXPECT_LT(plain.peak, 0.95);
    EXPECT_GT(kit.peak, 0.5) << "uses the range";
    EXPECT_GT(kit.rms_db, -19.0);
    EXPECT_LT(kit.rms_db, -12.0);
    // The starfield and warp (orders 16 to 23) are the loudest stretch; the
    // opening and the close are quieter than everything between.
    const auto& s = kit.section_rms_db;
    for (size_t i : {0u, 1u, 2u, 3u, 6u, 7u}) EXPECT_GT(std::min(s[4], s[5]), s[i]) << "section " << i;
    for (size_t i = 1; i <= 6; ++i) {
        EXPECT_LT(s[0], s[i]) << "section " << i;
        EXPECT_LT(s[7], s[i]) << "section " << i;
    }
}

TEST_F(ShippedMusic, SectionsContrastAndTheCloseDiesAwayBeforeTheShowEnds) {
    ASSERT_GT(bytes_->size(), 0x60u);
    const Loudness kit = Measure(*bytes_, 44100, true);
    const auto& o = kit.order_rms_db;
    std::printf("RMS by order 0-28:");
    for (size_t i = 0; i < 29; ++i) std::printf(" %.1f", o[i]);
    std::printf(" dBFS; last 0.3 s of order 28: %.1f dBFS\n", kit.close_tail_db);
    // The peak (16-23) stands well above the scenes before it.
    double body = 0;
    for (size_t i = 4; i <= 15; ++i) body += o[i] / 12;
    EXPECT_GE(*std::max_element(o.begin() + 16, o.begin() + 24) - body, 4.0);
    EXPECT_GE(*std::max_element(o.begin(), o.begin() + 29) - *std::min_element(o.begin(), o.begin() + 29), 10.0);
    // The show ends when order 29 begins: by then the close has died away.
    EXPECT_LT(kit.close_tail_db, -45.0);
    // No drop-outs to digital silence inside the piece (10 ms at 44.1 kHz).
    EXPECT_LT(kit.longest_zero_run, 441u);
}

}  // namespace
