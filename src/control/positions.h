// The positions record (--positions=FILE.csv): one line for every frame the
// show presents, saying where the music stood and which layers it chose, so
// the lock between music and pictures can be read off. Owns the open record.
#pragma once

#include <cstdint>
#include <string>

namespace control {

// What one frame used. Numbers as the show loads them: background 1-8 (the
// one in BackFrame, stored here as index 0-7), overlay 1-5 (index 0-4), the
// object store's object 0-4; -1 where the frame used none.
struct FrameChoice {
    uint32_t tick = 0;      // FrameTicks just after the frame's status read
    uint32_t position = 0;  // order position
    uint32_t pattern = 0;
    uint32_t row = 0;
    int32_t sync = -1;
    int32_t background = -1;
    int32_t overlay = -1;
    int32_t object = -1;
};

inline constexpr const char* POSITIONS_HEADER = "tick,order,pattern,row,sync,background,overlay,object\n";

// The record's line for one frame, newline included; empty fields for -1.
std::string PositionsLine(const FrameChoice& choice);

// Creates the file and writes the header; false with the system's reason.
// The file is completed by ClosePositions, which Quit also runs.
bool OpenPositions(const std::string& path, std::string& reason);

// Appends one line when a record is open.
void RecordFrame(const FrameChoice& choice);

// Finishes the file. A write that failed on the way is reported on standard
// error here.
void ClosePositions();

}  // namespace control
