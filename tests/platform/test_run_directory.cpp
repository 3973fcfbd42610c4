/*
 * Checks how the run directory is picked and then made ready for use. The choice tests describe a
 * machine in a World, which answers from memory whether a folder is writable and what a variable
 * holds, and compare what chooseRunDirectory returns. The preparation tests keep that World but
 * aim it at a real temporary folder, since prepareRunDirectory is expected to create folders on
 * disk. For preparation to succeed, a path must therefore be creatable for real and also be listed
 * in the World as writable. The last test puts isWritableDirectory to the real file system.
 */
#include "platform/run_directory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// A made-up world: which folders are writable and which variables are set.
struct World {
    std::set<std::string> writable;
    std::map<std::string, std::string> variables;

    // Both lambdas capture this, so the World has to outlive the returned sources, and later
    // changes to its set or map are seen through them. Because installed defaults to /usr/bin, a
    // test that passes /usr/bin as the executable folder gets the case of an installed program.
    RunDirectorySources sources(std::string executable, std::string explicitDirectory = {},
                                std::string installed = "/usr/bin") const {
        // The order here differs from the parameters: installed goes before explicitDirectory. All
        // three are strings, so a swap would still compile.
        return {std::move(executable), std::move(installed), std::move(explicitDirectory),
                [this](const std::string& name) {
                    // An unset variable and an empty one both read back as an empty string. The
                    // method is const, so operator[], which inserts, is not available here.
                    const auto it = variables.find(name);
                    return it == variables.end() ? std::string{} : it->second;
                },
                [this](const std::string& path) { return writable.count(path) > 0; }};
    }
};

struct ChoiceCase {
    const char* desc;
    const char* executable;
    // Marks just the executable's folder as writable. No row lists a data folder or an explicit
    // folder as writable, so the choice has to name them without that permission.
    bool executableWritable;
    const char* explicitDirectory;
    const char* xdgDataHome;  // nullptr: unset
    const char* home;         // nullptr: unset
    const char* expected;     // nullptr: an error
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description for a
// failing row instead of the bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.desc;
}

class Choice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, FollowsTheRules) {
    const ChoiceCase& c = GetParam();
    World world;
    if (c.executableWritable) {
        world.writable.insert(c.executable);
    }
    // The null test must come first, because assigning a null pointer to a std::string is
    // undefined.
    if (c.xdgDataHome) {
        world.variables["XDG_DATA_HOME"] = c.xdgDataHome;
    }
    if (c.home) {
        world.variables["HOME"] = c.home;
    }
    const RunDirectory chosen =
        chooseRunDirectory(world.sources(c.executable, c.explicitDirectory));
    // A success fills path and leaves error empty; a failure does the reverse. Both fields are
    // checked so that a result cannot carry a path and an error at once.
    if (c.expected) {
        EXPECT_EQ(chosen.path, c.expected);
        EXPECT_EQ(chosen.error, "");
    } else {
        EXPECT_EQ(chosen.path, "");
        EXPECT_NE(chosen.error, "");
    }
}

// The rows fix an order of preference: the explicit folder, then a writable executable folder
// other than the installed one, then XDG_DATA_HOME, then HOME. Relative values do not count:
// "data" is passed over and /home/ann gives /home/ann/.local/share/sorvane. Slashes at the end go
// before anything is appended, so "/data//" gives /data/sorvane. The name sorvane is appended to
// the data folders but not to an explicit or executable folder.
INSTANTIATE_TEST_SUITE_P(
    RunDirectory, Choice,
    testing::Values(ChoiceCase{"writable executable folder", "/opt/tool", true, "", "/x",
                               "/home/ann", "/opt/tool"},
                    ChoiceCase{"read-only executable folder, XDG_DATA_HOME set", "/opt/tool", false,
                               "", "/data", "/home/ann", "/data/sorvane"},
                    ChoiceCase{"XDG_DATA_HOME unset", "/opt/tool", false, "", nullptr, "/home/ann",
                               "/home/ann/.local/share/sorvane"},
                    ChoiceCase{"XDG_DATA_HOME empty", "/opt/tool", false, "", "", "/home/ann",
                               "/home/ann/.local/share/sorvane"},
                    ChoiceCase{"XDG_DATA_HOME relative is ignored", "/opt/tool", false, "", "data",
                               "/home/ann", "/home/ann/.local/share/sorvane"},
                    ChoiceCase{"trailing slashes are dropped", "/opt/tool", false, "", "/data//",
                               nullptr, "/data/sorvane"},
                    ChoiceCase{"HOME is the root", "/opt/tool", false, "", nullptr, "/",
                               "/.local/share/sorvane"},
                    ChoiceCase{"the installed folder, even when writable", "/usr/bin", true, "",
                               nullptr, "/root", "/root/.local/share/sorvane"},
                    ChoiceCase{"unknown executable folder", "", false, "", "/data", nullptr,
                               "/data/sorvane"},
                    ChoiceCase{"--run-dir wins over a writable executable folder", "/opt/tool",
                               true, "/work/run/", "/data", "/home/ann", "/work/run"},
                    ChoiceCase{"--run-dir wins without any home", "/usr/bin", false, "/work/run",
                               nullptr, nullptr, "/work/run"},
                    ChoiceCase{"no home at all", "/usr/bin", false, "", nullptr, nullptr, nullptr},
                    ChoiceCase{"relative HOME", "/usr/bin", false, "", "", "home/ann", nullptr}),
    [](const testing::TestParamInfo<ChoiceCase>& param) {
        // GoogleTest accepts just letters, digits and underscores here, so "HOME is the root"
        // becomes HOME_is_the_root. Names must stay unique after this, so two descriptions may not
        // differ in punctuation alone.
        std::string name = param.param.desc;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

class Preparation : public testing::Test {
protected:
    test::TempDir dir;
    World world;
};

TEST_F(Preparation, CreatesTheDataFolderWithItsParentsOnFirstUse) {
    const std::string data = dir.str() + "/home/.local/share";
    world.variables["XDG_DATA_HOME"] = data;
    // Declared writable before it exists: the World answers from its set and does not look at the
    // disk.
    world.writable.insert(data + "/sorvane");
    const RunDirectory run = prepareRunDirectory(world.sources("/usr/bin"));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.path, data + "/sorvane");
    EXPECT_TRUE(fs::is_directory(run.path));

    // A later start finds it with its files.
    dir.write("home/.local/share/sorvane/breakpoint.txt", std::string("12"));
    EXPECT_EQ(prepareRunDirectory(world.sources("/usr/bin")).error, "");
    EXPECT_EQ(test::readFile(run.path + "/breakpoint.txt").size(), 2u);
}

TEST_F(Preparation, CreatesAMissingExplicitFolder) {
    const std::string explicitDirectory = dir.str() + "/a/b/run";
    world.writable.insert(explicitDirectory);
    const RunDirectory run = prepareRunDirectory(world.sources("/usr/bin", explicitDirectory));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.path, explicitDirectory);
    EXPECT_TRUE(fs::is_directory(explicitDirectory));
}

TEST_F(Preparation, ReportsAFolderThatCannotBeUsed) {
    const std::string file = dir.write("plain", std::string("x"));
    // The first two rows fail at creation even though the World calls them writable, since a plain
    // file is in the way. The folder "locked" can be created, but it is missing from this set, so
    // the refusal comes from the write check instead.
    world.writable = {file, file + "/run", dir.str()};
    struct Case {
        std::string explicitDirectory;
        const char* reason;
    };
    for (const Case& c : {Case{file + "/run", "cannot create"}, Case{file, "cannot create"},
                          Case{dir.str() + "/locked", "cannot write"}}) {
        SCOPED_TRACE(c.explicitDirectory);
        const RunDirectory run =
            prepareRunDirectory(world.sources("/usr/bin", c.explicitDirectory));
        EXPECT_NE(run.error.find(c.reason), std::string::npos) << run.error;
        EXPECT_NE(run.error.find(c.explicitDirectory), std::string::npos) << run.error;
    }
    // No usable home: the reason names the variables.
    EXPECT_NE(prepareRunDirectory(world.sources("/usr/bin")).error.find("HOME"), std::string::npos);
}

TEST(Writability, OnlyExistingFoldersCount) {
    test::TempDir dir;
    EXPECT_TRUE(isWritableDirectory(dir.str()));
    EXPECT_FALSE(isWritableDirectory(dir.str() + "/missing"));
    // Creating files needs search permission too, which a plain file never has.
    EXPECT_FALSE(isWritableDirectory(dir.write("plain", std::string("x"))));
}

}  // namespace
}  // namespace sorvane
