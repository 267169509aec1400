// The data check: reads a data folder the way the show will and tells, file
// by file, what is missing or outside what the program takes.
//
// Where the program's own readers can say it (the module loader, asc_read,
// jpeg_read32, pcx_read32), they are run in throwing mode with their output
// caught, so the check refuses exactly what the show refuses and quotes the
// show's own message. Our own parse of each file adds what the readers do not
// test but the show needs (a title whose every pixel has blue 0, fewer than
// 30 orders, the store's limits over all four meshes), a hint at the cause of
// a refusal, and notes on what will run but may not look as meant.
#pragma once

#include <string>
#include <vector>

namespace check {

enum class Verdict { Ok, Refused };

struct FileReport {
    std::string name;            // file name in the folder
    Verdict verdict = Verdict::Ok;
    std::string summary;         // one line: what the file is, or why it is refused
    std::vector<std::string> notes;  // what will run but may not look as meant
};

// The 18 files of the show in the order the program reads them.
const std::vector<std::string>& ShowFiles();

// Checks every file of the show in dir.
std::vector<FileReport> CheckFolder(const std::string& dir);

// The report text; true when the show will run.
bool PrintReport(const std::string& dir, const std::vector<FileReport>& reports);

}  // namespace check
