// The target tree: directories reached from the user's directory without following a link below
// it, held open by descriptor whatever happens to their paths afterwards, names found whatever their
// case (also names the run made itself), and files created, renamed and opened by name in a held
// directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/codepage.hpp"
#include "platform/file.hpp"
#include "platform/target_tree.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

using namespace oku::platform;
namespace fs = std::filesystem;

std::string dos(std::string path) {
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

// The user's directory as a DOS path with its separator, and a path below it.
struct Target {
    std::string user;
    std::string below(const std::string& rest) const { return user + rest; }
};

TEST(TargetTree, ReachesDirectoriesWithoutFollowingLinks) {
    TempDir d;
    fs::create_directories(d.file("t/Sub/deep"));
    fs::create_directory(d.file("outside"));
    fs::create_directory_symlink("../outside", d.file("t/LINK"));
    fs::create_directory_symlink("outside", d.file("userlink"));
    write_file(d.file("t/FILE"), "x");
    TargetTree tree;
    const Target t{dos(d.file("t")) + "\\"};

    struct Case {
        std::string path;
        Reach status;
        std::string stopped;  // the path up to the component that stopped the walk
    };
    const Case cases[] = {
        {t.below("SUB\\DEEP"), Reach::Reached, ""},  // found whatever its case
        {t.below("LINK"), Reach::Link, t.below("LINK")},
        {t.below("LINK\\X"), Reach::Link, t.below("LINK")},
        {t.below("FILE\\X"), Reach::NotDirectory, t.below("FILE")},
        {t.below("SUB\\NONE\\X"), Reach::Missing, t.below("SUB\\NONE")},
    };
    for (const Case& c : cases) {
        const Reached r = reach_directory(tree, c.path, t.user.size());
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.status != Reach::Reached) {
            EXPECT_EQ(c.path.substr(0, r.stopped_at), c.stopped) << c.path;
        }
    }
    // The user's own part may be a link: it is theirs.
    const std::string user_link = dos(d.file("userlink")) + "\\";
    EXPECT_EQ(reach_directory(tree, user_link, user_link.size()).status, Reach::Reached);
    EXPECT_EQ(reach_directory(tree, user_link + "X", user_link.size()).status, Reach::Missing);
}

// A directory once reached stays the directory written into: another process that renames it and
// puts a link to elsewhere in its place does not turn a later file there.
TEST(TargetTree, HeldDirectoriesOutliveTheirPaths) {
    TempDir d;
    fs::create_directories(d.file("t/A"));
    fs::create_directory(d.file("outside"));
    TargetTree tree;
    const Target t{dos(d.file("t")) + "\\"};
    const Reached first = reach_directory(tree, t.below("A"), t.user.size());
    ASSERT_EQ(first.status, Reach::Reached);
    fs::rename(d.file("t/A"), d.file("t/A.moved"));
    fs::create_directory_symlink("../outside", d.file("t/A"));

    const Reached again = reach_directory(tree, t.below("A"), t.user.size());
    ASSERT_EQ(again.status, Reach::Reached);
    File f;
    std::string temporary;
    ASSERT_TRUE(create_staged(*again.directory, f, temporary));
    ASSERT_TRUE(write_text(f, "member"));
    ASSERT_TRUE(flush_file(f));
    EXPECT_EQ(place_staged(*again.directory, f, temporary, "F", false), Placed::Placed);
    EXPECT_EQ(read_file(d.file("t/A.moved/F")), "member");
    EXPECT_TRUE(fs::is_empty(d.file("outside")));

    // Once let go, the path is reached anew, and the link is seen as one.
    release_directories(tree);
    EXPECT_EQ(reach_directory(tree, t.below("A"), t.user.size()).status, Reach::Link);
}

TEST(TargetTree, HoldsABoundedNumberOfDirectories) {
    TempDir d;
    TargetTree tree;
    const Target t{dos(d.path) + "\\"};
    for (int i = 0; i < 3 * static_cast<int>(HELD_DIRECTORIES_MAX); ++i) {
        fs::create_directory(d.file("D" + std::to_string(i)));
        ASSERT_EQ(reach_directory(tree, t.below("D" + std::to_string(i)), t.user.size()).status, Reach::Reached);
    }
    EXPECT_LE(tree.recent.size(), HELD_DIRECTORIES_MAX);
    EXPECT_EQ(tree.recent.size(), tree.by_key.size());
}

// Names are found whatever their case, those there before and those the run made, and a staged file
// never takes a name that is taken in any way unless it replaces it; staged files unnamed (where the
// file system has them) or under temporary names.
class StagedFiles : public testing::TestWithParam<bool> {
protected:
    void TearDown() override { allow_unnamed_staging(true); }
};

TEST_P(StagedFiles, EntriesByNameInAHeldDirectory) {
    ASSERT_TRUE(select_code_page(437));
    allow_unnamed_staging(GetParam());
    TempDir d;
    write_file(d.file("Old.Txt"), "old");
    fs::create_symlink("Old.Txt", d.file("link"));
    TargetTree tree;
    const Target t{dos(d.path) + "\\"};
    const Reached r = reach_directory(tree, t.user, t.user.size());
    ASSERT_EQ(r.status, Reach::Reached);
    HeldDirectory& dir = *r.directory;

    const Entry old = look_up_entry(dir, "OLD.TXT");
    EXPECT_EQ(old.kind, EntryKind::Regular);
    EXPECT_EQ(old.name, "Old.Txt");
    EXPECT_EQ(look_up_entry(dir, "LINK").kind, EntryKind::Link);
    EXPECT_EQ(look_up_entry(dir, "NONE").kind, EntryKind::Missing);

    // A staged file has no name until it is placed (or, where the file system has no unnamed files,
    // a temporary one that goes when it is placed); a name that is taken in any way is not.
    File f;
    std::string temporary;
    ASSERT_TRUE(create_staged(dir, f, temporary));
    ASSERT_TRUE(write_text(f, "new"));
    ASSERT_TRUE(flush_file(f));
    EXPECT_EQ(place_staged(dir, f, temporary, "link", false), Placed::Exists);
    EXPECT_FALSE(is_open(f));
    ASSERT_TRUE(create_staged(dir, f, temporary));
    ASSERT_TRUE(write_text(f, "new"));
    ASSERT_TRUE(flush_file(f));
    EXPECT_EQ(place_staged(dir, f, temporary, "Made.Bin", false), Placed::Placed);
    EXPECT_EQ(read_file(d.file("Made.Bin")), "new");
    ASSERT_TRUE(create_staged(dir, f, temporary));
    // A named one stands under a name that tells what it is, until it is placed or discarded.
    if (!GetParam()) {
        EXPECT_TRUE(temporary.starts_with(TEMPORARY_PREFIX) && temporary.ends_with(TEMPORARY_SUFFIX)) << temporary;
        EXPECT_TRUE(exists(d.file(temporary)));
    }
    discard_staged(dir, f, temporary);
    // Made by the run itself, and found by another spelling.
    const Entry made = look_up_entry(dir, "MADE.BIN");
    EXPECT_EQ(made.kind, EntryKind::Regular);
    EXPECT_EQ(made.name, "Made.Bin");

    // Another name of the file: written in place it would change both; replaced by rename it does not.
    fs::create_hard_link(d.file("Old.Txt"), d.file("other"));
    EXPECT_TRUE(look_up_entry(dir, "OLD.TXT").other_links);
    EXPECT_EQ(open_in_place(dir, "Old.Txt", f), InPlace::OtherLinks);
    EXPECT_EQ(open_in_place(dir, "link", f), InPlace::Link);
    ASSERT_TRUE(create_staged(dir, f, temporary));
    ASSERT_TRUE(write_text(f, "replaced"));
    ASSERT_TRUE(flush_file(f));
    EXPECT_EQ(place_staged(dir, f, temporary, "Old.Txt", true), Placed::Placed);
    EXPECT_EQ(read_file(d.file("Old.Txt")), "replaced");
    EXPECT_EQ(read_file(d.file("other")), "old");
    EXPECT_EQ(open_in_place(dir, "Old.Txt", f), InPlace::Opened);
    close_file(f);

    EXPECT_TRUE(make_directory_in(dir, "NewDir"));
    EXPECT_EQ(look_up_entry(dir, "NEWDIR").kind, EntryKind::Directory);
    EXPECT_TRUE(remove_entry(dir, "Made.Bin"));
    EXPECT_EQ(look_up_entry(dir, "MADE.BIN").kind, EntryKind::Missing);
    // Nothing of the staged files is left: every name here is one the test made.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"NewDir", "Old.Txt", "link", "other"}));
}

INSTANTIATE_TEST_SUITE_P(TargetTree, StagedFiles, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return std::string(p.param ? "unnamed" : "named"); });

}  // namespace
}  // namespace okutest
