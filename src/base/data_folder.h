// Where the show's files are read from, in this order: the folder given with
// --data; $AFTERIMAGE_DATA; the current directory when it holds any of the
// show's files; the installed data folder, found from the program's own
// place (bin/../share/afterimage). A folder chosen this way is used as it
// stands: a missing or bad file in it is refused as in the current
// directory. When none is found the files are looked for in the current
// directory, so the refusal of the first one is the usual one; a hint on
// where the program looked follows it.
//
// The files the program writes never go to the data folder: their names are
// relative to the directory it was started from.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class DataFolderSource { Option, Environment, CurrentDirectory, Installed, None };

struct DataFolderChoice {
    DataFolderSource source = DataFolderSource::None;
    std::string path = ".";               // the folder; "." for the current directory
    std::vector<std::string> looked_in;   // the folders tried, for the hint
};

// What the search finds. `given` is --data's folder (empty: none), `environment`
// $AFTERIMAGE_DATA (null or empty: unset), `installed` the installed folder
// (empty: none), `names` the show's files.
DataFolderChoice ChooseDataFolder(const std::string& given, const char* environment, const std::string& installed,
                                  const std::vector<std::string>& names);

// The installed data folder of the running program: AFTERIMAGE_DATA_FROM_BIN
// beside the folder of /proc/self/exe; empty when that cannot be read.
std::string InstalledDataFolder();

// Opens the chosen folder as the data folder (data_file.h). A folder named by
// --data or $AFTERIMAGE_DATA that cannot be opened is refused: false, with
// the reason in `refusal` (the caller refuses the command line). With nothing
// found, a hint is printed on standard error after the refusal of a missing
// file, when the program ends.
bool UseDataFolder(const DataFolderChoice& choice, std::string& refusal);

// The hint's line, without its line end.
std::string DataFolderHint(const DataFolderChoice& choice);

}  // namespace platform
