/*
 * Tests how sample files are found, ordered and stored. scanFolder hands each file to a callback,
 * and walkSamples gathers files in the same order into a SampleSet while asking its caller from
 * time to time whether to go on. The expected listings follow the natural order of names, so the
 * comparison is tested first. The walks then run over real trees in temporary folders, with links,
 * pipes, locked folders and thousands of files. findEntry is tested as a search that advances one
 * entry per call through a handle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "samples/folder_scan.h"
#include "samples/loading.h"
#include "support/temp_dir.h"

namespace sorvane {
namespace {

struct Found {
    std::vector<std::string> names;
    std::vector<std::string> paths;
};

// Collects what scanFolder reports; names[i] and paths[i] belong to the same file. By default it
// takes files of any extension and goes into subfolders.
Found scan(const std::string& folder, const std::string& extension = "", bool recursive = true) {
    Found found;
    scanFolder(folder, extension, recursive, [&](const std::string& name, const std::string& path) {
        found.names.push_back(name);
        found.paths.push_back(path);
    });
    return found;
}

// Cuts the root and the slash after it, so root must not end in a slash: with root /t/s, the path
// /t/s/sub2/w.png becomes sub2/w.png.
std::vector<std::string> relative(const Found& found, const std::string& root) {
    std::vector<std::string> out;
    for (const auto& path : found.paths) {
        out.push_back(path.substr(root.size() + 1));
    }
    return out;
}

TEST(NaturalOrder, SortsLikeAPerson) {
    std::vector<std::string> names = {"a_10.png", "a_2.png",   "B_1.png", "a_1.png", "A_1.png",
                                      "a_01.png", "_x.png",    "ab.png",  "a.png",   "10",
                                      "9",        "x\xC3\xA9", "xz"};
    std::sort(names.begin(), names.end(), naturalLess);
    // Runs of digits compare by value, so a_2 comes before a_10, and letters compare without
    // regard to case, so ab comes before B_1. Names that are equal by those rules come out in byte
    // order: A_1, then a_01, then a_1. Bytes outside ASCII follow the letters, which puts xz
    // before the accented name.
    const std::vector<std::string> expected = {
        "9",       "10",       "_x.png", "a.png",   "A_1.png", "a_01.png", "a_1.png",
        "a_2.png", "a_10.png", "ab.png", "B_1.png", "xz",      "x\xC3\xA9"};
    EXPECT_EQ(names, expected);
}

TEST(NaturalOrder, SortingAgreesWithTheComparison) {
    std::vector<std::string> names;
    const char* pieces[] = {"a", "B", "0", "01", "1", "10", "9", "_", ".", "z", "\xC3\xA9"};
    // Gives 11 x 11 x 11 = 1331 names that mix digit runs, leading zeros, case and high bytes.
    // Some repeat: "0" + "1" + "01" and "01" + "0" + "1" both make 0101.
    for (const char* x : pieces) {
        for (const char* y : pieces) {
            for (const char* z : pieces) {
                names.push_back(std::string(x) + y + z);
            }
        }
    }
    std::vector<std::string> expected = names;
    std::stable_sort(expected.begin(), expected.end(), naturalLess);
    // Takes no comparison as an argument, so its agreement with naturalLess has to be checked. The
    // lists can be compared exactly as long as names that tie are identical strings.
    sortNaturally(names);
    EXPECT_EQ(names, expected);
}

TEST(NaturalOrder, DigitRunsAgainstOtherBytes) {
    // The rows sit where a run of digits meets another byte. A run ends before the values are
    // compared, so a9z precedes a10 because 9 is less than 10, whatever the z. The bytes '/' and
    // ':' are the direct neighbours of '0' and '9' in ASCII, so "1/" and "z:" catch a digit test
    // that is off by one.
    const struct {
        const char* less;
        const char* more;
    } pairs[] = {{"a2b", "a10"}, {"x", "x0"},    {"x0", "x00"},       {"x00", "x1"},
                 {"a-1", "a1"},  {"a.1", "a_1"}, {"a1", "a1a"},       {"a9z", "a10"},
                 {"A1", "a01"},  {"a01", "a1"},  {"img99", "img100"}, {"a1b2", "a1b10"},
                 {"a", "a\x80"}, {"0", "a"},     {"1/", "1a"},        {"z9", "z:"}};
    for (const auto& pair : pairs) {
        EXPECT_TRUE(naturalLess(pair.less, pair.more)) << pair.less << " < " << pair.more;
        // The reverse is checked too, since a comparison that says true both ways would pass the
        // line above and break std::sort.
        EXPECT_FALSE(naturalLess(pair.more, pair.less)) << pair.more << " < " << pair.less;
    }
}

TEST(NaturalOrder, IsAStrictWeakOrder) {
    const std::vector<std::string> names = {"a1", "a01", "A1", "a001b", "a1b", "a", "", "0", "00"};
    for (const auto& a : names) {
        EXPECT_FALSE(naturalLess(a, a)) << a;
        for (const auto& b : names) {
            if (a != b) {
                // Exactly one direction must hold for two different names. That is stricter than a
                // weak order needs: a1, a01 and A1 may not tie, so a sorted list does not depend
                // on the order in which names were read.
                EXPECT_NE(naturalLess(a, b), naturalLess(b, a)) << a << " vs " << b;
            }
        }
    }
}

TEST(ScanFolder, FilesFirstThenSubfoldersInPreOrder) {
    test::TempDir dir;
    const std::string root = dir.str() + "/s";
    for (const char* file :
         {"s/b_2.png", "s/b_10.png", "s/A_1.jpg", "s/sub10/z.png", "s/sub2/y.png",
          "s/sub2/deeper/x.png", "s/sub2/w.png", "s/.hidden_1.png", "s/.hiddendir/h.png"}) {
        dir.write(file, std::string("x"));
    }
    const auto found = scan(root);
    // The folder sub2 comes before sub10 by value, and its own subfolder is finished before sub10
    // starts. Names that begin with a dot are listed like others, and the dot sorts ahead of the
    // letters.
    const std::vector<std::string> expected = {".hidden_1.png", "A_1.jpg",           "b_2.png",
                                               "b_10.png",      ".hiddendir/h.png",  "sub2/w.png",
                                               "sub2/y.png",    "sub2/deeper/x.png", "sub10/z.png"};
    EXPECT_EQ(relative(found, root), expected);
    EXPECT_EQ(found.names.front(), ".hidden_1.png");
    EXPECT_EQ(found.names.back(), "z.png");
}

TEST(ScanFolder, SeparatorIsAddedOnlyWhenMissing) {
    test::TempDir dir;
    dir.write("s/a.png", std::string("x"));
    EXPECT_EQ(scan(dir.str() + "/s").paths, std::vector<std::string>{dir.str() + "/s/a.png"});
    EXPECT_EQ(scan(dir.str() + "/s/").paths, std::vector<std::string>{dir.str() + "/s/a.png"});
}

TEST(ScanFolder, ExtensionMatchesWithoutRegardToCase) {
    test::TempDir dir;
    for (const char* file : {"a.PNG", "b.png", "c.jpg", "png", "d.xpng", "sub/e.Png"}) {
        dir.write(file, std::string("x"));
    }
    // The whole extension after the dot has to match: d.xpng ends in the same letters but is left
    // out, and so is the file named png, which has no dot.
    EXPECT_EQ(scan(dir.str(), "png").names, (std::vector<std::string>{"a.PNG", "b.png", "e.Png"}));
    // "*" lets every file through. Without recursion that is the five at the top; sub/e.Png is not
    // reached.
    EXPECT_EQ(scan(dir.str(), "*", false).names.size(), 5u);
    EXPECT_EQ(scan(dir.str(), "png", false).names.size(), 2u);
}

TEST(ScanFolder, OnlyRegularFilesAreSamples) {
    test::TempDir dir;
    const std::string root = dir.str();
    dir.write("real.png", std::string("x"));
    // A pipe has a matching name but is no regular file. Opening one to look inside could block
    // until a writer appears.
    ASSERT_EQ(::mkfifo((root + "/pipe.png").c_str(), 0600), 0);
    // The link's target decides: this one leads to a regular file and is listed under the link's
    // own name, while the broken one below has no target and is dropped.
    ASSERT_EQ(::symlink("real.png", (root + "/link.png").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.png", (root + "/broken.png").c_str()), 0);
    std::filesystem::create_directory(root + "/emptydir");
    EXPECT_EQ(scan(root).names, (std::vector<std::string>{"link.png", "real.png"}));
}

TEST(ScanFolder, MissingOrUnreadableFoldersContributeNothing) {
    test::TempDir dir;
    EXPECT_TRUE(scan(dir.str() + "/missing").names.empty());
    dir.write("file.png", std::string("x"));
    EXPECT_TRUE(scan(dir.str() + "/file.png").names.empty());
    // Blanks are a valid relative path, here to a folder that is not expected to exist.
    EXPECT_TRUE(scan("   ").names.empty());
    if (::geteuid() != 0) {  // root reads any folder
        dir.write("locked/a.png", std::string("x"));
        dir.write("open/b.png", std::string("x"));
        ::chmod((dir.str() + "/locked").c_str(), 0);
        // The locked folder adds nothing, but the walk still goes on to the folder after it.
        // file.png remains from the earlier step.
        EXPECT_EQ(scan(dir.str()).names, (std::vector<std::string>{"file.png", "b.png"}));
    }
}

TEST(ScanFolder, LinkCyclesEndWithoutRepeatingTheTree) {
    test::TempDir dir;
    const std::string root = dir.str() + "/s";
    dir.write("s/a.png", std::string("x"));
    dir.write("s/sub/b.png", std::string("x"));
    // A link's target is resolved from the folder that holds the link, so ".." inside sub means s.
    // Following it without a check would descend through s/sub/up/sub/up and onward.
    ASSERT_EQ(::symlink("..", (root + "/sub/up").c_str()), 0);   // back to s
    ASSERT_EQ(::symlink(".", (root + "/sub/self").c_str()), 0);  // to itself
    ASSERT_EQ(::symlink("sub", (root + "/again").c_str()), 0);   // a second way into sub
    const auto found = scan(root);
    // "again" is a sibling of sub, not its ancestor, so it is walked once; the cycles are not.
    EXPECT_EQ(relative(found, root),
              (std::vector<std::string>{"a.png", "again/b.png", "sub/b.png"}));
}

TEST(ScanFolder, AfterSubfolderRunsBetweenSubfoldersAndCanStop) {
    test::TempDir dir;
    for (const char* file : {"s/a.png", "s/one/b.png", "s/two/c.png", "s/three/d.png"}) {
        dir.write(file, std::string("x"));
    }
    std::vector<std::string> seen;
    int pauses = 0;
    // Subfolders run in the order one, three, two. The second callback answers true after "one" (1
    // < 2) and false after "three" (2 < 2 fails), so "two" is not entered and scanFolder returns
    // false.
    const bool completed = scanFolder(
        dir.str() + "/s", "", true,
        [&](const std::string& name, const std::string&) { seen.push_back(name); },
        [&] { return ++pauses < 2; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.png", "b.png", "d.png"}));  // one, three
}

TEST(FindEntry, ListsAdmittedEntriesThenClosesTheHandle) {
    test::TempDir dir;
    dir.write("f/x.png", std::string("x"));
    dir.write("f/sub/y.png", std::string("x"));
    SearchHandle handle;
    // A pattern starts a search and gives its first entry; an empty pattern asks the same handle
    // for the next. An empty answer marks the end, after which the handle can start another
    // search, as the folder search below does.
    EXPECT_EQ(findEntry(dir.str() + "/f/*.*", kFileEntries, handle), "x.png");
    EXPECT_EQ(findEntry("", kFileEntries, handle), "");
    EXPECT_EQ(findEntry(dir.str() + "/f/*.*", kFolderEntries, handle), "sub");
    EXPECT_EQ(findEntry("", kFolderEntries, handle), "");
    // Neither continuing a search that was not started nor searching a missing folder may leave
    // this handle open.
    SearchHandle none;
    EXPECT_EQ(findEntry("", kFileEntries, none), "");
    EXPECT_EQ(findEntry(dir.str() + "/missing/*.*", kFileEntries, none), "");
    EXPECT_FALSE(none.isOpen());
}

// A flat folder of a few thousand files, the case where a walk used to give the window no event
// until the folder ended.
class PacedWalk : public testing::Test {
protected:
    // Built once for the whole suite because writing thousands of files for each test would be
    // slow. The tests share the folder, so they must not change it.
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        for (int i = 0; i < 3000; ++i) {
            folder_->write("flat/s" + std::to_string(i) + "_" + std::to_string(i) + ".png",
                           std::string());
        }
        folder_->write("flat/sub/last_1.png", std::string());
    }
    static void TearDownTestSuite() { delete folder_; }
    static std::string flat() { return folder_->str() + "/flat"; }
    static inline test::TempDir* folder_ = nullptr;
};

TEST_F(PacedWalk, AsksInsideAFolderAsTheBatchSizeSaysAndKeepsTheOrder) {
    std::vector<std::int64_t> counts;
    const auto paced = walkSamples(
        flat(),
        [&](std::int64_t found) {
            counts.push_back(found);
            return true;
        },
        WalkPacing{100, std::chrono::steady_clock::duration::zero()});
    // The batch size is 100 and the interval zero, so the number of entries alone decides when the
    // walk asks.
    ASSERT_TRUE(paced);
    EXPECT_EQ(paced->size(), 3001);
    // Reading and handing over 3,000 entries asks about 60 times, most of them inside the folder.
    EXPECT_GE(counts.size(), 55u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    // A count strictly between 0 and 3000 means that the walk asked while the flat folder was
    // partly handed over. At 100 entries a batch there is room for about 30 such questions, so 20
    // leaves a margin.
    EXPECT_GT(std::count_if(counts.begin(), counts.end(),
                            [](std::int64_t n) { return n > 0 && n < 3000; }),
              20);

    // The plain scan is the reference: pausing to ask must not change which files are found or
    // their order.
    const Found unpaced = scan(flat());
    ASSERT_EQ(unpaced.paths.size(), 3001u);
    for (std::size_t i = 0; i < unpaced.paths.size(); ++i) {
        ASSERT_EQ(paced->path(i), unpaced.paths[i]) << i;
        ASSERT_EQ(paced->name(i), unpaced.names[i]) << i;
    }
}

TEST_F(PacedWalk, StopsAtTheNextBatchWhenToldAndReturnsNothing) {
    int asked = 0;
    // The callback answers true four times and false the fifth time. The files gathered by then
    // are not returned as a partial result.
    const auto stopped = walkSamples(
        flat(), [&](std::int64_t) { return ++asked < 5; },
        WalkPacing{100, std::chrono::steady_clock::duration::zero()});
    EXPECT_FALSE(stopped);
    EXPECT_EQ(asked, 5);  // not asked again after the refusal
}

TEST_F(PacedWalk, WaitsForTheIntervalBeforeAsking) {
    int asked = 0;
    // A batch of one entry would ask constantly, yet the hour has not passed, so the walk asks
    // nothing. Both the batch and the interval have to be reached.
    const auto walked = walkSamples(
        flat(),
        [&](std::int64_t) {
            ++asked;
            return true;
        },
        WalkPacing{1, std::chrono::hours(1)});
    ASSERT_TRUE(walked);
    EXPECT_EQ(asked, 0);
}

// The run directory inside the folder walked: its outputs and model are not samples, however the
// walk reaches them, but a folder given to walk is walked whatever it is.
TEST(WalkSamples, LeavesOutTheFoldersItIsToldToSkip) {
    test::TempDir dir;
    for (const char* file :
         {"in/a_1.png", "in/run/samples/b_2.png", "in/run/samples_new/B_x.bmp",
          "in/run/model/m_3.png", "in/run/.sorvane.lock", "in/run/breakpoint.txt", "in/run/d_5.png",
          "in/z/c_4.png", "in/z/.sorvane.lock"}) {
        dir.write(file, std::string("x"));
    }
    // Reaches the skipped samples_new folder by another path, so comparing path text is not enough
    // to leave it out.
    ASSERT_EQ(::symlink("../run/samples_new", (dir.path() / "in/z/outputs").c_str()), 0);
    // The list mixes folders, files and a path that does not exist, which must do no harm. Entries
    // stand for one place and not for a name: the lock file in run is left out while the one in z
    // stays, and samples is kept although samples_new is skipped.
    const std::vector<std::string> skipped = {
        dir.str() + "/in/run/samples_new", dir.str() + "/in/run/model",
        dir.str() + "/in/run/.sorvane.lock", dir.str() + "/in/run/breakpoint.txt",
        dir.str() + "/missing"};
    const auto keep = [](std::int64_t) { return true; };
    const auto walked = walkSamples(dir.str() + "/in", keep, {}, nullptr, skipped);
    ASSERT_TRUE(walked);
    std::vector<std::string> paths;
    for (std::int64_t i = 0; i < walked->size(); ++i) {
        paths.push_back(walked->path(static_cast<std::size_t>(i)).substr(dir.str().size()));
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/in/a_1.png", "/in/run/d_5.png", "/in/run/samples/b_2.png",
                                        "/in/z/.sorvane.lock", "/in/z/c_4.png"}));

    // The folder to walk is itself on the skip list, but that applies to what a walk meets below
    // its start, so B_x.bmp is found.
    const auto outputs = walkSamples(dir.str() + "/in/run/samples_new", keep, {}, nullptr, skipped);
    ASSERT_TRUE(outputs);
    EXPECT_EQ(outputs->size(), 1);
}

TEST(SampleSet, KeepsEachFoldersPathOnceAndNamesInChunks) {
    SampleSet samples;
    // Each add belongs to the folder begun last, and path joins the two: "/a/" and "x_1.png" give
    // /a/x_1.png. The folder text has to end in its slash.
    samples.beginFolder("/a/");
    samples.add("x_1.png");
    samples.beginFolder("/a/b/");
    const std::string longName(255, 'n');
    for (int i = 0; i < 5000; ++i) {  // more than one chunk of names
        samples.add(longName);
    }
    samples.add("y_2.png");
    ASSERT_EQ(samples.size(), 5002);
    EXPECT_EQ(samples.path(0), "/a/x_1.png");
    EXPECT_EQ(samples.name(0), "x_1.png");
    EXPECT_EQ(samples.path(4000), "/a/b/" + longName);
    EXPECT_EQ(samples.name(5001), "y_2.png");
    // names takes a number counted from 1, unlike path and name, which take an index from 0. With
    // 5002 samples, 1 and 5002 are the ends of its range.
    EXPECT_TRUE(samples.names(1) && samples.names(5002));
    EXPECT_FALSE(samples.names(0) || samples.names(5003));
    // The long names alone take 5000 x 255 = 1,275,000 bytes. The limit of about twice that leaves
    // room for bookkeeping but not for keeping each name several times.
    EXPECT_LT(samples.heapBytes(), 5002u * 255 * 2);
}

}  // namespace
}  // namespace sorvane
