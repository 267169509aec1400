// The data search's order, as a pure choice: what is given wins over the
// environment, which wins over a current directory holding a show file,
// which wins over the installed folder; the hint names what was looked in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/data_folder.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::DataFolderSource;

// Runs the choice with the current directory set to `cwd`.
platform::DataFolderChoice ChooseIn(const fs::path& cwd, const std::string& given, const char* environment,
                                    const std::string& installed) {
    const fs::path back = fs::current_path();
    fs::current_path(cwd);
    platform::DataFolderChoice choice =
        platform::ChooseDataFolder(given, environment, installed, {"ilmero.s3m", "1.jpg"});
    fs::current_path(back);
    return choice;
}

TEST(DataFolderChoice, TakesTheFirstPlaceInTheOrder) {
    scratch::Dir root;
    const fs::path empty = root.path() / "empty", holding = root.path() / "holding", installed = root.path() / "share";
    fs::create_directories(empty);
    fs::create_directories(holding);
    fs::create_directories(installed);
    scratch::WriteBytes(holding / "1.jpg", {});  // one file of the show, even an empty one

    struct Case {
        const char* what;
        fs::path cwd;
        std::string given;
        const char* environment;
        std::string installed;
        DataFolderSource source;
        std::string path;
    };
    const std::string env = (root.path() / "env").string();
    const std::vector<Case> cases = {
        {"--data first", holding, "/given", env.c_str(), installed, DataFolderSource::Option, "/given"},
        {"then the environment", holding, "", env.c_str(), installed, DataFolderSource::Environment, env},
        {"an empty environment is unset", holding, "", "", installed, DataFolderSource::CurrentDirectory, "."},
        {"then a current directory with a show file", holding, "", nullptr, installed,
         DataFolderSource::CurrentDirectory, "."},
        {"then the installed folder", empty, "", nullptr, installed, DataFolderSource::Installed, installed},
        {"an installed folder that is not there", empty, "", nullptr, (root.path() / "none").string(),
         DataFolderSource::None, "."},
        {"no installed folder known", empty, "", nullptr, "", DataFolderSource::None, "."},
    };
    for (const Case& c : cases) {
        const platform::DataFolderChoice choice = ChooseIn(c.cwd, c.given, c.environment, c.installed);
        EXPECT_EQ(choice.source, c.source) << c.what;
        EXPECT_EQ(choice.path, c.path) << c.what;
    }
    const platform::DataFolderChoice none = ChooseIn(empty, "", nullptr, "/usr/share/afterimage");
    EXPECT_EQ(platform::DataFolderHint(none),
              "afterimage: the show's files were looked for in the current directory and /usr/share/afterimage; "
              "give their folder with --data=DIR or AFTERIMAGE_DATA=DIR");
}

}  // namespace
