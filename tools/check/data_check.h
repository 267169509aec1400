// The data check: reads a data folder the way the show will and tells, file
// by file, what is missing or outside what the program takes.
//
// Files are opened relative to the folder, as the show opens them relative
// to its current directory, through the show's own safe read (regular files
// only, a size limit each); the system's reason is given for any file that
// cannot be read. The program's own readers (the module loader, asc_read,
// jpeg_read32, pcx_read32) then run on the bytes and hand back their
// refusal as a value, so the check refuses exactly what the show refuses and
// quotes the show's own message. Our own parse of each file adds what the readers do not
// test but the show needs (a title whose every pixel has blue 0, fewer than
// 30 orders, the store's limits over all four meshes), a hint at the cause of
// a refusal, and notes on what will run but may not look as meant.
#pragma once

#include <string>
#include <vector>

namespace check {

// Warning: the show plays the file, but it is damaged (and shows so).
enum class Verdict { Ok, Warning, Refused };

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
