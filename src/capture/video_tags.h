// What a captured video says about itself besides its pictures and sound:
// the tags (title, artist, year, licence, comment), the chapters, one per
// scene, and the chapter list for a video site's description. The capture
// hands ffmpeg the tags and chapters as an FFMETADATA file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct VideoTags {
    std::string title, artist, year;
    std::string copyright;  // who holds it, and the licence (MP4 has no tag of its own for the licence)
    std::string licence;
    std::string comment;
};

// A chapter from its start, in ticks of the 70 Hz clock from the video's
// first frame, to the next chapter's start (the last one to the end).
struct Chapter {
    uint64_t start = 0;
    std::string title;
};

// Video sites ignore the chapters of a description when one is shorter.
inline constexpr uint64_t LEAST_LISTED_CHAPTER_TICKS = 10 * 70;

// The FFMETADATA file: the tags, then one [CHAPTER] block per chapter in
// ticks (TIMEBASE=1/70), the last ending at `length` ticks.
std::string FfmetadataText(const VideoTags& tags, const std::vector<Chapter>& chapters, uint64_t length);

// The chapters with every one shorter than `least` ticks merged into the one
// before it (the first, when short, takes in the one after it instead), so
// that none is shorter unless the whole video is.
std::vector<Chapter> MergeShortChapters(const std::vector<Chapter>& chapters, uint64_t length, uint64_t least);

// "0:00 Opening" lines, one per chapter, the times in whole seconds
// (h:mm:ss from an hour on).
std::string ChapterListText(const std::vector<Chapter>& chapters);

}  // namespace platform
