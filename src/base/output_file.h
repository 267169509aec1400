// The files the program writes (the WAV file, the positions record, the
// status log, screenshots, the capture and its parts): how each is opened,
// and the check, before anything is opened, that none of them is one of the
// show's data files or another output of the same run.
//
// A file is the same as another when both names lead to one file: the same
// name in the same folder however the folder is spelt (./, an absolute path,
// a link to the folder), or the same file on disk (a symbolic or hard link).
// A name that is a FIFO, a character device (/dev/null, a terminal) or a
// socket has no contents to lose, and may be named by several outputs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

struct OutputFile {
    std::string path;
    std::string what;    // how the message names it: "the positions file"
    bool fresh = false;  // made anew under its name (a .part): a link there is replaced, not followed
};

// The first clash among `outputs`, and between them and the files named in
// `inputs` (as found from the current directory), as a message ("the
// positions file ./x.csv is one of the show's data files"); empty when there
// is none.
std::string OutputClash(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs);

// The run's outputs and inputs as checked at start, kept so that an output
// chosen later (the sound set-up screen's WAV file) meets the same check.
void KeepRunFiles(std::vector<OutputFile> outputs, std::vector<std::string> inputs);
void ResetRunFiles();

// `output`'s clash with the kept files, as OutputClash says it; empty when
// there is none.
std::string LateOutputClash(const OutputFile& output);

// Opens `path` for writing and gives its descriptor (close-on-exec), or -1
// with the reason. A regular file is created or emptied; with `fresh`, a
// file or link under the name (a stale one) is removed first and the file
// made anew, never through a link. A FIFO is opened without waiting for a
// reader: with none, the open fails ("nothing is reading from the FIFO").
// Writes to the descriptor block as usual.
int OpenOutput(const std::string& path, bool fresh, std::string& reason);

// The same as a stdio stream ("wb"), or null with the reason.
std::FILE* OpenOutputStream(const std::string& path, bool fresh, std::string& reason);

}  // namespace platform
