// Baseline JPEG decoder, top unit: the file, the marker loop and the segment
// handlers, and jpeg_read32, the reader's one entry point. The decoder's
// state record and its way of refusing a file are in jpeg_state, below the
// entropy decoder and the transform.
//
// The subset taken (ITU-T T.81 baseline sequential DCT in a JFIF file):
// 8-bit samples, exactly three components (Y, Cb, Cr in that order), Huffman
// coding, one interleaved scan, no restart intervals, one quantisation table
// per DQT segment, a frame of at most 320x200. Everything else is refused:
// jpeg_read32 hands back no picture and a refusal of "Error opening jpeg: "
// and a reason, for standard output and exit code 1 (the caller prints it
// and quits). Values a file controls are checked
// before they index any table: quantisation table numbers 0-1, Huffman table
// numbers 0-3, sampling factors 1-4, a scan of three components after a
// baseline frame of this file, AC runs inside the block.
//
// Entropy decoding lives in jpeg_entropy, the inverse transform and colour
// conversion in jpeg_transform; both work on `jpeg_state` (jpeg_state.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/refusal.h"
#include "images/jpeg_state.h"
#include "images/picture.h"

namespace images {

// What jpeg_read32 hands back: the picture, or no picture and the refusal.
struct JpegRead {
    Picture* picture = nullptr;  // the caller's, to release with FreePicture
    platform::Refusal refusal;   // when there is no picture: the text, its stream, the exit code
    bool stopped = false;        // no picture because sink.stop said so (the refusal's text is empty)
};

// Loads one JPEG file into a new 320x200 picture. Prints nothing itself and
// never ends the program: notices and marks go to sink, a refusal comes back
// in the result.
JpegRead jpeg_read32(const char* name, const JpegSink& sink = JpegConsoleSink());

// Opens bytes as the file being read (jpeg_read32 does this with the file's
// contents; tests of single steps with their own bytes).
void jpeg_open_bytes(std::vector<uint8_t> bytes);

// The marker loop over the open file; returns when `done` is set.
void jpeg_parse();

// Next byte of the file, or -1 at its end.
int jpeg_read_byte();

// Skips count bytes (none when count is zero or less); false at end of file.
bool jpeg_skip_bytes(int64_t count);

// Two bytes, first * 256 + second (an end-of-file byte counts as 0xFF).
uint32_t jpeg_read16();

// Segment handlers, one per marker code (the end of image, met by the
// entropy decoder too, is jpeg_eoi in jpeg_state).
void jpeg_soi();
void jpeg_app0();
void jpeg_dqt();
void jpeg_sof0();
void jpeg_dht();
void jpeg_sos();
void jpeg_skip_segment();

// Fresh state for tests and the fuzzer: as at program start.
void ResetJpeg();

}  // namespace images
