// Name lists, wildcard matching, exclusion and member selection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "format/records.hpp"
#include "platform/wildcard.hpp"
#include "select/name_list.hpp"
#include "support/case_names.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

// Swaps every '/' for '\\' and leaves all other characters as they are, so paths in the test
// folder take the DOS form the program hands to the search; the length stays the same.
std::string dos(std::string path) {
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

// One row of the wildcard table: a member name, a pattern, and whether oku::wildcard_match must
// accept the pair.
struct MatchCase {
    const char* name;
    const char* pattern;
    bool match;
};

class Wildcards : public testing::TestWithParam<MatchCase> {};

// Each row runs as its own test; the streamed name and pattern show which row failed.
TEST_P(Wildcards, Match) {
    EXPECT_EQ(oku::wildcard_match(GetParam().name, GetParam().pattern), GetParam().match)
        << GetParam().name << " ~ " << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(Table, Wildcards, testing::ValuesIn(std::vector<MatchCase>{
    {"README", "*.*", true},       // *.* matches names without a dot too
    {"A.C", "*", false},           // * stops at the dot
    {"MAKEFILE", "*", true},
    {"MAKEFILE", "*.", true},      // *. matches names without a dot
    {"A.C", "*.", false},
    {"A.C", "A?.C", true},         // ? matches nothing at a dot
    {"AB.C", "A?.C", true},
    {"ABC.C", "A?.C", false},
    {"ABC.C", "A*.C", true},
    {"X.C", "*X.C", true},         // characters after * up to the dot are ignored
    {"Y.C", "*X.C", true},
    {"NAME", "NAME.", true},
    {"name.txt", "NAME.TXT", true},  // letters compare in upper case
    {"A.TXT", "A.T??", true},
    {"A.T", "A.T??", true},
    {"A.TXT", "A.TX", false},
    {"", "", true},
    {"A", "", false},
    {"\x84.TXT", "\x8e.TXT", true},  // the country case map: a umlaut
}), named_by<MatchCase>([](const MatchCase& c) {
    // The row's text, such as "A.C fails *", becomes its gtest name through named_by and
    // case_name, which spell out '.' and '*' and add the row index.
    return std::string(c.name) + (c.match ? " matches " : " fails ") + c.pattern;
}));

// host_wildcard_match takes the last dot of a host name as the start of its extension, so
// "backup.2024.oku" matches "*.OKU". A name whose only dot is the first character, ".profile",
// still matches "*", while "a.oku" does not.
TEST(Wildcards, LinuxNamesTakeTheirLastDotAsExtension) {
    using oku::platform::host_wildcard_match;
    EXPECT_TRUE(host_wildcard_match("backup.2024.oku", "*.OKU"));
    EXPECT_TRUE(host_wildcard_match(".hidden.oku", "*.OKU"));
    EXPECT_TRUE(host_wildcard_match("a.b.oku", "A.B.OKU"));
    EXPECT_TRUE(host_wildcard_match(".profile", "*"));
    EXPECT_FALSE(host_wildcard_match("a.oku", "*"));
    EXPECT_FALSE(oku::wildcard_match("backup.2024.oku", "*.OKU"));  // member names keep the DOS rule
}

// Every test gets a fresh captured run whose exclusion list already holds TEMP_FILE_PATTERN;
// ExclusionRules relies on that for "OKUTEMP.$01".
struct ListFixture : testing::Test {
    CapturedRun c;
    // This member must stay below c: members are initialised in declaration order, and run
    // dereferences c.run.
    oku::Run& run = *c.run;

    ListFixture() {
        oku::init_name_list(run.names.exclusion, oku::EXCLUSION_LIST_CAPACITY, false, false);
        oku::add_names(run, run.names.exclusion, oku::TEMP_FILE_PATTERN, false, false, oku::FoundFiles::Plain, nullptr);
    }
    void exclude(const std::string& pattern) {
        oku::add_names(run, run.names.exclusion, pattern, false, false, oku::FoundFiles::Plain, nullptr);
    }
    // Rebuilds the include list from args. Duplicates are dropped only when more than one argument
    // is given, which KeepsDuplicatesWithoutDedupe uses with its single argument.
    void include(const std::vector<std::string>& args) {
        oku::init_name_list(run.names.include, oku::INCLUDE_LIST_CAPACITY, args.size() > 1, true);
        for (const auto& a : args) oku::add_names(run, run.names.include, a, false, false, oku::FoundFiles::Plain, nullptr);
        // states gets count()+1 entries, all Active, and patterns is emptied. This lets a second
        // include() in the same test start from the new list rather than the earlier one.
        run.names.states.assign(static_cast<std::size_t>(run.names.include.count()) + 1, oku::NameState::Active);
        run.names.patterns.clear();
    }
    // Selects a member with the given stored name (and flags) as the current header.
    bool selects(const std::string& name, int number = 1, uint8_t flags = 0) {
        run.header.name = name;
        run.header.flags = flags;
        run.header.entry_name_position = static_cast<uint16_t>(oku::split_path(name));
        return oku::select_by_include_list(run, number) == oku::Named::Yes && oku::passes_filters(run);
    }
};

// "src\\b.c" is upper-cased to "SRC\\B.C" and the second "SRC\\A.C" is dropped. That leaves three
// names, with SRC and DOC each stored once as a directory.
TEST_F(ListFixture, SharesDirectoryPartsAndDropsDuplicates) {
    include({"SRC\\A.C", "src\\b.c", "SRC\\A.C", "DOC\\A.C"});
    EXPECT_EQ(run.names.include.count(), 3);
    EXPECT_EQ(run.names.include.directories.size(), 2u);
    EXPECT_EQ(oku::get_name(run.names.include, 1), "SRC\\B.C");
    EXPECT_EQ(oku::get_name(run.names.include, 2), "DOC\\A.C");
}

TEST_F(ListFixture, KeepsDuplicatesWithoutDedupe) {
    include({"A.C"});
    oku::add_names(run, run.names.include, "A.C", false, false, oku::FoundFiles::Plain, nullptr);
    EXPECT_EQ(run.names.include.count(), 2);
}

// With capacity 3, A, B and C go in. The fourth add reports NoRoom, leaves added at 3, and prints
// the limit message naming D.
TEST_F(ListFixture, NameLimitStopsAdding) {
    oku::NameList small;
    oku::init_name_list(small, 3, true, false);
    int added = 0;
    for (const char* n : {"A", "B", "C"}) EXPECT_EQ(oku::add_name(run, small, n, &added), oku::Adding::Done);
    EXPECT_EQ(oku::add_names(run, small, "D", false, false, oku::FoundFiles::Plain, &added), oku::Adding::NoRoom);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(c.out(), "Exceeded name limit of 3 at D\n");
}

// i % 1000 spreads the names over D0 to D999, 16 files each. The later add of "X" getting NoRoom
// shows the list is full at 16000 names.
TEST_F(ListFixture, ManyNamesStayLinear) {
    // 16000 names in 1000 directories, with duplicate checks: well within a second.
    oku::init_name_list(run.names.include, oku::INCLUDE_LIST_CAPACITY, true, true);
    for (int i = 0; i < 16000; ++i) {
        std::string name = "D";
        name += std::to_string(i % 1000);
        name += "\\F";
        name += std::to_string(i);
        ASSERT_EQ(oku::add_name(run, run.names.include, name, nullptr), oku::Adding::Done);
    }
    EXPECT_EQ(run.names.include.count(), 16000);
    EXPECT_EQ(run.names.include.directories.size(), 1000u);
    EXPECT_EQ(oku::add_names(run, run.names.include, "X", false, false, oku::FoundFiles::Plain, nullptr), oku::Adding::NoRoom);
}

TEST_F(ListFixture, ExclusionRules) {
    // A trailing backslash makes the pattern a whole directory: everything below DOC goes, but
    // DOCS does not.
    exclude("DOC\\");
    exclude("*.BAK");
    exclude("SUB\\*.TMP");
    EXPECT_TRUE(oku::is_excluded(run, "DOC\\A.TXT"));
    EXPECT_TRUE(oku::is_excluded(run, "DOC\\SUB\\B.TXT"));   // a directory excludes everything below it
    EXPECT_TRUE(oku::is_excluded(run, "X.BAK"));
    EXPECT_TRUE(oku::is_excluded(run, "SUB\\X.BAK"));        // no directory: any directory
    EXPECT_TRUE(oku::is_excluded(run, "SUB\\X.TMP"));
    EXPECT_FALSE(oku::is_excluded(run, "X.TMP"));            // a directory must be the same
    EXPECT_FALSE(oku::is_excluded(run, "SUB\\DEEP\\X.TMP"));
    EXPECT_FALSE(oku::is_excluded(run, "DOCS\\A.TXT"));
    EXPECT_TRUE(oku::is_excluded(run, "OKUTEMP.$01"));       // the temporary file of command B
}

// A name that matches an exclusion pattern still returns Done, but nothing is added, so added
// stays 0.
TEST_F(ListFixture, ExcludedArgumentsAddNothing) {
    exclude("*.BAK");
    int added = 0;
    oku::init_name_list(run.names.include, oku::INCLUDE_LIST_CAPACITY, false, true);
    EXPECT_EQ(oku::add_names(run, run.names.include, "old.bak", false, false, oku::FoundFiles::Plain, &added), oku::Adding::Done);
    EXPECT_EQ(added, 0);
}

TEST_F(ListFixture, SelectByNameAndPathMode) {
    include({"A.C"});
    EXPECT_TRUE(selects("A.C"));
    EXPECT_TRUE(selects("SUB\\A.C"));      // no directory in the argument: any directory
    run.settings.path_match_switch = 1;      // -p
    EXPECT_FALSE(selects("SUB\\A.C"));
    EXPECT_TRUE(selects("A.C"));

    run.settings.path_match_switch = 0;
    include({"SRC\\*.C"});
    EXPECT_TRUE(selects("SRC\\MAIN.C"));
    EXPECT_TRUE(selects("src\\main.c"));   // paths from other systems keep their case
    EXPECT_FALSE(selects("SRC\\SUB\\MAIN.C"));
    EXPECT_FALSE(selects("MAIN.C"));

    run.settings.path_match_switch = 2;      // -p1: whole directories
    EXPECT_FALSE(selects("SRC\\SUB\\B.C"));  // the component after SRC\ is SUB
    // Under -p1, both "SRC\\*.*" and a bare "SRC" reach every level below SRC. A bare "SRC" still
    // does not match the longer component SRCX.
    include({"SRC\\*.*"});
    EXPECT_TRUE(selects("SRC\\SUB\\B.C"));
    EXPECT_TRUE(selects("SRC\\A.C"));
    include({"SRC"});
    EXPECT_TRUE(selects("SRC\\SUB\\B.C"));
    EXPECT_FALSE(selects("SRCX\\B.C"));
}

// The typed drive and "." are reduced away the way stored paths are, so the arguments match
// SRC\\A.C and DOC\\README. With stored_path_switch 1 they stay whole and no longer match.
TEST_F(ListFixture, SelectReducesTypedPaths) {
    include({"C:\\SRC\\*.C", ".\\DOC\\*.*"});
    EXPECT_TRUE(selects("SRC\\A.C"));
    EXPECT_TRUE(selects("DOC\\README"));
    run.settings.stored_path_switch = 1;     // -jf keeps them whole
    // patterns is emptied before selecting again under the new switch, as include() also does.
    run.names.patterns.clear();
    EXPECT_FALSE(selects("SRC\\A.C"));
}

// With match_by_number the arguments are member numbers and ranges, and the name is ignored. Of
// members 1 to 9, only 3, 4, 5 and 8 pass.
TEST_F(ListFixture, SelectByNumber) {
    run.settings.match_by_number = 1;
    include({"3-5", "8"});
    const bool expected[] = {false, false, true, true, true, false, false, true, false};
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(selects("ANY.TXT", n), expected[n - 1]) << n;
}

// states[0] marks the first name; with it at BeforeRestart, A.C is not selected while B.C, still
// Active, is.
TEST_F(ListFixture, BackupFlagAndRestartStates) {
    include({"*.*"});
    EXPECT_FALSE(selects("A.C", 1, oku::FLAG_BACKUP));   // backups are skipped
    run.settings.backup_switch = 1;
    EXPECT_TRUE(selects("A.C", 1, oku::FLAG_BACKUP));
    run.settings.backup_switch = 2;                      // only backups
    EXPECT_FALSE(selects("A.C", 1, 0));
    EXPECT_TRUE(selects("A.C", 1, oku::FLAG_BACKUP));

    run.settings.backup_switch = 0;
    include({"A.C", "B.C"});
    run.names.states[0] = oku::NameState::BeforeRestart;  // before the -jn entry
    EXPECT_FALSE(selects("A.C"));
    EXPECT_TRUE(selects("B.C"));
}

// The after-date is inclusive: 0x20000000 passes and 0x1FFFFFFF fails. The before-date excludes
// its own value. 0xF0000000 passing the after-date shows an unsigned compare, since as a signed
// value it would be negative and fail.
TEST_F(ListFixture, DateFilters) {
    include({"*.*"});
    run.settings.after_date_given = 1;
    run.settings.after_date = 0x20000000;
    run.header.timestamp = 0x1FFFFFFF;
    run.header.name = "A.C";
    EXPECT_FALSE(oku::passes_filters(run));
    run.header.timestamp = 0x20000000;
    EXPECT_TRUE(oku::passes_filters(run));
    run.settings.before_date_given = 1;
    run.settings.before_date = 0x20000000;               // on or after the before-date: out
    EXPECT_FALSE(oku::passes_filters(run));
    run.header.timestamp = 0xF0000000;                   // compared unsigned
    run.settings.before_date_given = 0;
    EXPECT_TRUE(oku::passes_filters(run));
}

// kept is the length of the leading part each mode removes. For "C:\\SRC\\A.C": Reduced removes
// "C:\\" (3), DriveDropped removes "C:" (2), Whole removes nothing. "C:..\\A" loses all 5
// characters before A.
TEST(StoredPaths, Reduce) {
    using enum oku::StoredPath;
    struct Case {
        const char* path;
        oku::StoredPath mode;
        std::size_t kept;
    } cases[] = {
        {"C:\\SRC\\A.C", Reduced, 3}, {"C:\\SRC\\A.C", Whole, 0}, {"C:\\SRC\\A.C", DriveDropped, 2},
        {".\\A.C", Reduced, 2},       {"..\\A.C", Reduced, 3},     {"\\A.C", Reduced, 1},
        {"A.C", Reduced, 0},           {"C:..\\A", Reduced, 5},
    };
    for (const Case& k : cases)
        EXPECT_EQ(oku::reduce_stored_path(k.path, k.mode), k.kept) << k.path << " " << static_cast<int>(k.mode);
    // split_path gives the offset just past the last '\\' or ':'. "A:B\\C.D" gives 4, "C:X" gives
    // 2, and a bare name gives 0.
    EXPECT_EQ(oku::split_path("A:B\\C.D"), 4u);
    EXPECT_EQ(oku::split_path("C:X"), 2u);
    EXPECT_EQ(oku::split_path("X"), 0u);
}

// The plain search matches "one.oku" and "Two.OKU" whatever their case, skips ".hidden.oku" and
// note.txt, and returns upper-cased full paths. The second call also returns the dot-file and the
// subdirectories, each directory's files before those of its subdirectories.
TEST_F(ListFixture, DiskSearchFindsFilesCaseInsensitivelyAndRecurses) {
    const std::string base = c.dir.path;
    ::mkdir((base + "/arc").c_str(), 0755);
    ::mkdir((base + "/arc/Sub").c_str(), 0755);
    ::mkdir((base + "/arc/Sub/deeper").c_str(), 0755);
    for (const char* f : {"/arc/one.oku", "/arc/Two.OKU", "/arc/.hidden.oku", "/arc/note.txt",
                          "/arc/Sub/three.oku", "/arc/Sub/deeper/four.oku"})
        write_file(base + f, "x");
    // The program hands the search DOS paths: '/' has become '\\' by then.
    const std::string dos_base = dos(base);
    oku::NameList list;
    oku::init_name_list(list, oku::ARCHIVE_LIST_CAPACITY, false, false);
    ASSERT_EQ(oku::add_names(run, list, dos_base + "\\ARC\\*.OKU", true, false, oku::FoundFiles::Plain, nullptr), oku::Adding::Done);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(oku::get_name(list, 0), oku::upper_cased(dos_base) + "\\ARC\\ONE.OKU");

    oku::init_name_list(list, oku::ARCHIVE_LIST_CAPACITY, false, false);
    ASSERT_EQ(oku::add_names(run, list, dos_base + "\\ARC\\*.OKU", true, true, oku::FoundFiles::HiddenAndSystem, nullptr), oku::Adding::Done);
    std::vector<std::string> names;
    // substr(base.size()) strips the test folder; it works on the upper-cased DOS names because
    // dos() never changes the length.
    for (int i = 0; i < list.count(); ++i) names.push_back(oku::get_name(list, i).substr(base.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"\\ARC\\.HIDDEN.OKU", "\\ARC\\ONE.OKU", "\\ARC\\TWO.OKU",
                                               "\\ARC\\SUB\\THREE.OKU", "\\ARC\\SUB\\DEEPER\\FOUR.OKU"}));
}

// The file with a 250-character name inside the 200-character directory gives a path too long to
// keep. It is reported with "Can't open " and counted as one error, while short.oku is still
// listed. The 60-character directory in the pattern is created before the search resolves its
// "..".
TEST_F(ListFixture, DiskSearchRefusesPathsTooLongToKeep) {
    const std::string dir = c.dir.path + "/" + std::string(200, 'd');
    ::mkdir(dir.c_str(), 0755);
    write_file(dir + "/" + std::string(250, 'n') + ".oku", "x");
    write_file(dir + "/short.oku", "x");
    oku::NameList list;
    oku::init_name_list(list, oku::ARCHIVE_LIST_CAPACITY, false, false);
    const std::string pattern = dos(dir + "/" + std::string(60, 'p') + "/../*.oku");
    ::mkdir((dir + "/" + std::string(60, 'p')).c_str(), 0755);
    ASSERT_EQ(oku::add_names(run, list, pattern, true, false, oku::FoundFiles::Plain, nullptr), oku::Adding::Done);
    EXPECT_EQ(list.count(), 1);
    EXPECT_NE(c.out().find("Can't open "), std::string::npos);
    EXPECT_EQ(run.error_count, 1);
}

}  // namespace
}  // namespace okutest
