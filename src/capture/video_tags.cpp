// The FFMETADATA text and the chapter list.
#include "capture/video_tags.h"

#include <cstdio>

namespace platform {
namespace {

// FFMETADATA values escape '=', ';', '#', '\' and line ends with a backslash.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out += '\\';
        out += c;
    }
    return out;
}

// Whole seconds, rounded down. The hours appear only once there are any: 251999 ticks are 3599 s,
// "59:59", and 252000 are "1:00:00".
std::string Clock(uint64_t ticks) {
    const uint64_t seconds = ticks / 70;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

}  // namespace

std::string FfmetadataText(const VideoTags& tags, const std::vector<Chapter>& chapters, uint64_t length) {
    std::string text = ";FFMETADATA1\n";
    const std::pair<const char*, const std::string*> fields[] = {
        {"title", &tags.title},         {"artist", &tags.artist},   {"date", &tags.year},
        {"copyright", &tags.copyright},   {"license", &tags.licence}, {"comment", &tags.comment},
    };
    for (const auto& [key, value] : fields) {
        // An empty tag is left out altogether rather than written as a key without a value.
        if (!value->empty()) text += std::string(key) + "=" + Escaped(*value) + "\n";
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
        // A chapter has no end of its own: it runs to the next one's start, which leaves no gaps.
        const uint64_t end = i + 1 < chapters.size() ? chapters[i + 1].start : length;
        text += "\n[CHAPTER]\nTIMEBASE=1/70\nSTART=" + std::to_string(chapters[i].start) + "\nEND=" +
                std::to_string(end) + "\ntitle=" + Escaped(chapters[i].title) + "\n";
    }
    return text;
}

// The starts must ascend and not pass `length`, since the spans are unsigned differences. With
// starts 0, 300 and 2000, length 5000 and least 700, the first spans 300, so the start at 300 goes
// and 0 and 2000 remain.
std::vector<Chapter> MergeShortChapters(const std::vector<Chapter>& chapters, uint64_t length, uint64_t least) {
    std::vector<Chapter> kept = chapters;
    // Reads `kept` by reference, so an end moves as soon as a chapter is erased.
    auto end_of = [&](size_t i) { return i + 1 < kept.size() ? kept[i + 1].start : length; };
    for (size_t i = 0; i < kept.size();) {
        if (kept.size() < 2 || end_of(i) - kept[i].start >= least) {
            ++i;
        } else if (i == 0) {
            // The size test above guarantees a second chapter. The index stays at 0, so the grown
            // first chapter is measured again.
            kept.erase(kept.begin() + 1);  // the first grows over the next
        } else {
            kept.erase(kept.begin() + static_cast<long>(i));  // the one before takes it in
            // Steps back to the chapter that grew; without this the one that moved into the erased
            // place would still be next, but at i, not i + 1.
            --i;
        }
    }
    return kept;
}

std::string ChapterListText(const std::vector<Chapter>& chapters) {
    std::string text;
    for (const Chapter& chapter : chapters) text += Clock(chapter.start) + " " + chapter.title + "\n";
    return text;
}

}  // namespace platform
