// The search for the show's data folder.
#include "base/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/data_file.h"
#include "base/quit.h"

#ifndef AFTERIMAGE_DATA_FROM_BIN
// The path is taken from the folder that holds the executable, not from the current directory, and
// a build may define its own. An absolute value would replace the executable's folder altogether,
// as the path operator / drops its left side.
#define AFTERIMAGE_DATA_FROM_BIN "../share/afterimage"
#endif

namespace platform {
namespace {

// One name found is enough. An empty list, or a folder that cannot be opened, gives false.
bool HoldsAny(const char* folder, const std::vector<std::string>& names) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    struct stat info {};
    for (const std::string& name : names) {
        // The entry itself counts, not what it leads to, so a dangling link or a folder under one
        // of the names is a hit too.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            found = true;
            break;
        }
    }
    ::close(fd);
    return found;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Kept here because the quit hook takes no arguments; UseDataFolder fills it before registering
// the hook.
DataFolderChoice hinted;  // the choice the hint speaks of

void PrintHintAfterMissingFile() {
    if (!DataFileMissed()) return;
    // Text still buffered for standard output has to come out first, or the hint could appear
    // above it on a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", DataFolderHint(hinted).c_str());
}

}  // namespace

// The first source that applies wins. A folder from the option or the environment is taken
// unchecked, with looked_in left empty; UseDataFolder finds out whether it opens.
DataFolderChoice ChooseDataFolder(const std::string& given, const char* environment, const std::string& installed,
                                  const std::vector<std::string>& names) {
    DataFolderChoice choice;
    if (!given.empty()) {
        choice.source = DataFolderSource::Option;
        choice.path = given;
        return choice;
    }
    if (environment && *environment) {
        choice.source = DataFolderSource::Environment;
        choice.path = environment;
        return choice;
    }
    choice.looked_in.push_back("the current directory");
    if (HoldsAny(".", names)) {
        choice.source = DataFolderSource::CurrentDirectory;
        return choice;
    }
    if (!installed.empty()) {
        // Listed before the test, so that the hint names this folder even when it does not exist.
        choice.looked_in.push_back(installed);
        if (IsFolder(installed)) {
            choice.source = DataFolderSource::Installed;
            choice.path = installed;
            return choice;
        }
    }
    choice.source = DataFolderSource::None;
    return choice;
}

std::string InstalledDataFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return "";
    // bin/../share/afterimage reads better as share/afterimage in the hint.
    return (exe.parent_path() / AFTERIMAGE_DATA_FROM_BIN).lexically_normal().string();
}

std::string DataFolderHint(const DataFolderChoice& choice) {
    std::string hint = "afterimage: the show's files were looked for in ";
    for (size_t i = 0; i < choice.looked_in.size(); ++i) {
        // Two folders are joined as "a and b", three as "a, b and c".
        if (i > 0) hint.append(i + 1 == choice.looked_in.size() ? " and " : ", ");
        hint.append(choice.looked_in[i]);
    }
    hint.append("; give their folder with --data=DIR or AFTERIMAGE_DATA=DIR");
    return hint;
}

bool UseDataFolder(const DataFolderChoice& choice, std::string& refusal) {
    if (choice.source != DataFolderSource::CurrentDirectory && choice.source != DataFolderSource::None) {
        const int fd = ::open(choice.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Nobody asked for the installed folder by name, so failing to open it is no refusal: the
        // search counts as having found nothing, and the hint still lists the places tried. The
        // second call has source None, so it cannot come back here.
        if (fd < 0 && choice.source == DataFolderSource::Installed) {
            DataFolderChoice none;  // the current directory
            none.looked_in = choice.looked_in;
            return UseDataFolder(none, refusal);
        }
        if (fd < 0) {
            const std::string named = choice.source == DataFolderSource::Option ? "--data" : "AFTERIMAGE_DATA";
            refusal = "cannot open the data folder " + choice.path + " (" + named + "): " + std::strerror(errno);
            return false;
        }
        SetDataFolder(fd);
        return true;
    }
    SetDataFolder(-1);
    if (choice.source == DataFolderSource::None) {
        hinted = choice;
        AtQuit(PrintHintAfterMissingFile);
    }
    return true;
}

}  // namespace platform
