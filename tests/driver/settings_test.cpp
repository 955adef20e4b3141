// Switch words, their parameters and checks, finish_settings and the date parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "driver/switches.hpp"
#include "select/name_list.hpp"
#include "support/case_names.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

using oku::Settings;

// Applies switch words as one source does (the first switch word fixes the switch character).
void apply(CapturedRun& c, const std::vector<std::string>& words) {
    // Each word is offered to is_switch_word first, and only the words it accepts are parsed. So
    // words it declines are skipped here instead of ending the run: a "/b" path, and anything
    // after "--".
    oku::Settings& s = c.run->settings;
    for (const std::string& w : words)
        if (oku::is_switch_word(s, w)) oku::parse_switch_word(*c.run, w);
}

// One row of the switch table. what names the row and its test, words are applied in order through
// apply, and holds checks the settings that result.
struct SwitchCase {
    const char* what;
    std::vector<std::string> words;
    std::function<bool(const Settings&)> holds;
};

class Switches : public testing::TestWithParam<SwitchCase> {};

// Every row starts from a fresh CapturedRun, so no switch state carries from one row to the next.
TEST_P(Switches, SetFields) {
    CapturedRun c;
    // The exclusion list is set up first, as XAddsToTheExclusionList does before its -x words, so
    // that any row's words find it ready.
    oku::init_name_list(c.run->names.exclusion, oku::EXCLUSION_LIST_CAPACITY, false, false);
    apply(c, GetParam().words);
    EXPECT_TRUE(GetParam().holds(c.run->settings)) << GetParam().what;
}

// Rules the rows pin down. A bare flag toggles, so given twice it is off; "+" sets it and "-"
// clears it. A digit suffix stores the digit plus one, so -i1 gives 2 and -jt2 gives 3. K
// multiplies by 1000 (-jx2k is 2000, -jd5000000K is 5000000000). -jd keeps 64 bits and stops at
// INT64_MAX, while -jx stops at INT32_MAX.
const SwitchCase SWITCH_CASES[] = {
    {"flag on", {"-y"}, [](const Settings& s) { return s.assume_yes == 1; }},
    {"flag twice is off", {"-y", "-y"}, [](const Settings& s) { return s.assume_yes == 0; }},
    {"y+ always on", {"-y", "-y+"}, [](const Settings& s) { return s.assume_yes == 1; }},
    {"y- off", {"-y", "-y-"}, [](const Settings& s) { return s.assume_yes == 0; }},
    {"digit suffix stores digit+1", {"-i1", "-jt2"}, [](const Settings& s) { return s.progress_switch == 2 && s.test_switch == 3; }},
    {"letters in one word", {"-ny"}, [](const Settings& s) { return s.new_files_only == 1 && s.assume_yes == 1; }},
    {"digit then letter", {"-s1y"}, [](const Settings& s) { return s.archive_time_switch == 2 && !oku::sets_archive_time(s) && s.assume_yes == 1; }},
    {"jj switches the table back", {"-jjv"}, [](const Settings& s) { return s.multi_volume == 1 && s.verbose_switch == 0; }},
    {"j letters go on", {"-jyoa"}, [](const Settings& s) { return s.auto_yes_given && s.auto_yes_letters == "OA"; }},
    {"jy with letters", {"-jyo"}, [](const Settings& s) { return s.auto_yes_given == 1 && s.auto_yes_letters == "O"; }},
    {"jy alone answers nothing", {"-jy"}, [](const Settings& s) { return s.auto_yes_given == 1 && s.auto_yes_letters.empty(); }},
    {"jy Y and R", {"-jyyr"}, [](const Settings& s) { return s.single_key_answers == 1 && s.flush_before_question == 1; }},
    {"jy minus clears Y and R", {"-jyyr-"}, [](const Settings& s) { return s.single_key_answers == 0 && s.flush_before_question == 0; }},
    {"jp0 keeps 25 lines", {"-jp0"}, [](const Settings& s) { return s.paging_given == 1 && s.page_lines == 25; }},
    {"jp sets lines", {"-jp40"}, [](const Settings& s) { return s.paging_given == 1 && s.page_lines == 40; }},
    {"jp alone", {"-jp"}, [](const Settings& s) { return s.paging_given == 1 && s.page_lines == 25; }},
    {"h+ takes + as letters", {"-h+"}, [](const Settings& s) { return s.debug_given == 1 && s.debug_letters == "+"; }},
    {"o alone is today", {"-o"}, [](const Settings& s) { return s.after_date_given == 1 && s.after_date_text.empty(); }},
    {"ob- switches before off", {"-ob920101", "-ob-"}, [](const Settings& s) { return s.before_date_given == 0; }},
    {"ob with date", {"-ob920101"}, [](const Settings& s) { return s.before_date_given == 1 && s.before_date_text == "920101"; }},
    {"dollar letter", {"-$a"}, [](const Settings& s) { return s.volume_labels_enabled == 1 && s.volume_label_drive == 'A'; }},
    {"dollar letter colon", {"-$B:"}, [](const Settings& s) { return s.volume_label_drive == 'B'; }},
    {"bang alone turns list files off", {"-!"}, [](const Settings& s) { return s.list_files_enabled == 0; }},
    {"bang with a character", {"-!@"}, [](const Settings& s) { return s.list_files_enabled == 1 && s.list_file_char == '@'; }},
    {"m digit", {"-m3"}, [](const Settings& s) { return s.method_given == 1 && s.method_digit == 3; }},
    {"jh in range", {"-jh4096"}, [](const Settings& s) { return s.buffer_size == 4096; }},
    {"jx with K", {"-jx2k"}, [](const Settings& s) { return s.start_position_given == 1 && s.start_position == 2000; }},
    {"jd with K", {"-jd10K"}, [](const Settings& s) { return s.disk_reserve == 10000; }},
    {"jd past 32 bits", {"-jd5000000000"}, [](const Settings& s) { return s.disk_reserve == 5000000000u; }},
    {"jd with K past 32 bits", {"-jd5000000K"}, [](const Settings& s) { return s.disk_reserve == 5000000000u; }},
    {"jd past 64 bits with K is the most", {"-jd99999999999999999999K"}, [](const Settings& s) { return s.disk_reserve == static_cast<uint64_t>(INT64_MAX); }},
    {"jd negative keeps nothing", {"-jd-5K"}, [](const Settings& s) { return s.disk_reserve_given == 1 && s.disk_reserve == 0; }},
    {"jx past 32 bits is the most", {"-jx5000000K"}, [](const Settings& s) { return s.start_position == INT32_MAX; }},
    {"jc with number", {"-jc2"}, [](const Settings& s) { return s.stop_after_given == 1 && s.stop_after_count == 2; }},
    {"v alone", {"-v"}, [](const Settings& s) { return s.multi_volume == 1 && s.volume_command_mode == oku::VolumeCommand::None; }},
    {"v bell and auto", {"-vva"}, [](const Settings& s) { return s.multi_volume == 2 && s.volume_bell == 1; }},
    {"v command shown", {"-vvsls -l"}, [](const Settings& s) { return s.volume_command_mode == oku::VolumeCommand::Shown && s.volume_command == "ls -l"; }},
    {"v size then silent command", {"-v360kzdir"}, [](const Settings& s) { return s.volume_command_mode == oku::VolumeCommand::Silent && s.volume_command == "dir"; }},
    {"v shell", {"-vs"}, [](const Settings& s) { return s.volume_command_mode == oku::VolumeCommand::Shown && s.volume_command.empty(); }},
    {"t accepted", {"-t1gf.txt"}, [](const Settings& s) { return s.ignored_flag == 0; }},
    {"w alone toggles its flag", {"-w"}, [](const Settings& s) { return s.work_directory_given == 1 && s.work_directory.empty(); }},
    {"path parameters take slashes", {"-ljunk/names.lst"}, [](const Settings& s) { return s.name_list_output_file == "junk\\names.lst"; }},
    {"-- ends switches", {"-y", "--", "-n"}, [](const Settings& s) { return s.assume_yes == 1 && s.new_files_only == 0; }},
    {"slash words are paths", {"-a", "/b"}, [](const Settings& s) { return s.hidden_switch == 1 && s.path_match_switch == 0; }},
    {"ju turns later slashes", {"-ju"}, [](const Settings& s) { return s.unix_slashes == 1; }},
    // What the switches of more than two meanings are read as.
    {"jt alone tests first", {"-jt"}, [](const Settings& s) { return oku::test_level(s) == oku::TestLevel::ArchiveFirst; }},
    {"jt1 compares all", {"-jt1"}, [](const Settings& s) { return oku::test_level(s) == oku::TestLevel::CompareAll; }},
    {"jt2 compares named", {"-jt2"}, [](const Settings& s) { return oku::test_level(s) == oku::TestLevel::CompareNamed; }},
    {"jt3 as jt2", {"-jt3"}, [](const Settings& s) { return oku::test_level(s) == oku::TestLevel::CompareNamed; }},
    {"jt twice is off", {"-jt", "-jt"}, [](const Settings& s) { return oku::test_level(s) == oku::TestLevel::Off; }},
    {"jv path lines", {"-jv"}, [](const Settings& s) { return oku::verbosity(s) == oku::Verbosity::PathLines; }},
    {"jv1 one line", {"-jv1"}, [](const Settings& s) { return oku::verbosity(s) == oku::Verbosity::OneLine; }},
    {"jv2 unnumbered", {"-jv2"}, [](const Settings& s) { return oku::verbosity(s) == oku::Verbosity::Unnumbered; }},
    {"p same directory", {"-p"}, [](const Settings& s) { return oku::path_match(s) == oku::PathMatch::SameDirectory; }},
    {"p1 whole directories", {"-p1"}, [](const Settings& s) { return oku::path_match(s) == oku::PathMatch::WholeDirectories; }},
    {"p2 as p", {"-p2"}, [](const Settings& s) { return oku::path_match(s) == oku::PathMatch::SameDirectory; }},
    {"jg includes backups", {"-jg"}, [](const Settings& s) { return oku::backups(s) == oku::Backups::Include; }},
    {"jg1 only backups", {"-jg1"}, [](const Settings& s) { return oku::backups(s) == oku::Backups::Only; }},
    {"jf keeps paths whole", {"-jf"}, [](const Settings& s) { return oku::stored_path(s) == oku::StoredPath::Whole; }},
    {"jf1 drops the drive", {"-jf1"}, [](const Settings& s) { return oku::stored_path(s) == oku::StoredPath::DriveDropped; }},
    {"jf2 as none", {"-jf2"}, [](const Settings& s) { return oku::stored_path(s) == oku::StoredPath::Reduced; }},
    {"i no progress", {"-i"}, [](const Settings& s) { return oku::progress_shown(s) == oku::ProgressShown::None; }},
    {"i1 bar", {"-i1"}, [](const Settings& s) { return oku::progress_shown(s) == oku::ProgressShown::Bar; }},
    {"i3 no progress", {"-i3"}, [](const Settings& s) { return oku::progress_shown(s) == oku::ProgressShown::None; }},
    {"a hidden", {"-a"}, [](const Settings& s) { return oku::found_files(s) == oku::FoundFiles::HiddenAndSystem; }},
    {"s sets the archive time", {"-s"}, [](const Settings& s) { return oku::sets_archive_time(s); }},
    {"s0 as s", {"-s0"}, [](const Settings& s) { return oku::sets_archive_time(s); }},
    {"a1 directories", {"-a1"}, [](const Settings& s) { return oku::found_files(s) == oku::FoundFiles::WithDirectories; }},
    {"nothing given", {}, [](const Settings& s) {
         // With no words, every reading function yields its default, so none of these defaults
         // needs a switch to reach it.
         return oku::test_level(s) == oku::TestLevel::Off && oku::verbosity(s) == oku::Verbosity::Off &&
                oku::path_match(s) == oku::PathMatch::NameAnywhere && oku::backups(s) == oku::Backups::Skip &&
                oku::stored_path(s) == oku::StoredPath::Reduced && oku::progress_shown(s) == oku::ProgressShown::Percent &&
                oku::found_files(s) == oku::FoundFiles::Plain;
     }},
};
// The row's what text becomes the test name, so a failing row is reported by its description.
INSTANTIATE_TEST_SUITE_P(Table, Switches, testing::ValuesIn(SWITCH_CASES),
                         named_by<SwitchCase>([](const SwitchCase& c) { return c.what; }));

// A word the parser must refuse. shown is the same word as the message prints it, which differs
// only where a password follows %g.
struct BadSwitch {
    std::string word;
    std::string shown;  // as the message shows it
};

class InvalidSwitches : public testing::TestWithParam<BadSwitch> {};

// ends_with runs the callable and reports the code the run ended with. The same helper yields -1
// when the callable returns normally, as Finish asserts.
TEST_P(InvalidSwitches, EndTheRunWithCode7) {
    CapturedRun c;
    EXPECT_EQ(c.ends_with([&] { apply(c, {GetParam().word}); }), 7);
    // The message is preceded by an empty line and repeats the word as given, except for masked
    // secrets.
    EXPECT_EQ(c.out(), "\nInvalid switch: " + GetParam().shown + "\n");
}

// Bounds the rows show: -h needs letters (while -h+ is accepted), -$ takes one drive letter, -m
// stops below 5 and -t below 2. -jh refuses 1000 and 70000 while 4096 passes, -jx refuses a
// negative value, and -jy refuses q.
INSTANTIATE_TEST_SUITE_P(Table, InvalidSwitches, testing::ValuesIn(std::vector<BadSwitch>{
    {"-h", "-h"}, {"-$ab", "-$ab"}, {"-$1", "-$1"}, {"-m5", "-m5"}, {"-t2", "-t2"},
    {"-jh1000", "-jh1000"}, {"-jh70000", "-jh70000"}, {"-jx-5", "-jx-5"}, {"-jyq", "-jyq"},
    {"-%", "-%"}, {"-j!", "-j!"},
    // The password never shows.
    {"-%gsecret", "-%g***"},
}), named_by<BadSwitch>([](const BadSwitch& c) { return c.word; }));

// Three -x words leave two names: the bare -x adds nothing. Names are upper-cased and "/" becomes
// "\\", so "doc/" is stored as "DOC\\".
TEST(Switches, XAddsToTheExclusionList) {
    CapturedRun c;
    oku::init_name_list(c.run->names.exclusion, oku::EXCLUSION_LIST_CAPACITY, false, false);
    apply(c, {"-x", "-x*.bak", "-xdoc/"});
    ASSERT_EQ(c.run->names.exclusion.count(), 2);
    EXPECT_EQ(oku::get_name(c.run->names.exclusion, 0), "*.BAK");
    EXPECT_EQ(oku::get_name(c.run->names.exclusion, 1), "DOC\\");
    // -x! with no file name after the "!" ends the run with code 7 and names -x in the message.
    EXPECT_EQ(c.ends_with([&] { apply(c, {"-x!"}); }), 7);
    EXPECT_EQ(c.out(), "\nMissing filename argument for -x\n");
}

// The list file is read line by line. Surrounding blanks, tabs and the CR of a CRLF ending are
// dropped and empty lines are skipped, so the four raw lines give two names, upper-cased with
// slashes turned.
TEST(Switches, XReadsAListFile) {
    CapturedRun c;
    oku::init_name_list(c.run->names.exclusion, oku::EXCLUSION_LIST_CAPACITY, false, false);
    write_file(c.dir.file("ex.lst"), "  *.tmp \r\n\n\tsub/old/*.*\n");
    apply(c, {"-x!" + c.dir.file("ex.lst")});
    ASSERT_EQ(c.run->names.exclusion.count(), 2);
    EXPECT_EQ(oku::get_name(c.run->names.exclusion, 0), "*.TMP");
    EXPECT_EQ(oku::get_name(c.run->names.exclusion, 1), "SUB\\OLD\\*.*");
    // A list file that cannot be read ends the run with code 6, not the 7 of a malformed switch.
    EXPECT_EQ(c.ends_with([&] { apply(c, {"-x!" + c.dir.file("missing.lst")}); }), 6);
}

// Text after a main-table g is replaced by ***, even a lone "?". A bare -g stays as it is, and a g
// read in the j table, as in -jg1 or -jqgrep, is left alone. mask_switch_string applies this word
// by word and keeps the spacing between words.
TEST(Switches, MaskSecrets) {
    EXPECT_EQ(oku::mask_secrets("-gsecret"), "-g***");
    EXPECT_EQ(oku::mask_secrets("-ygsecret"), "-yg***");
    EXPECT_EQ(oku::mask_secrets("-g?"), "-g***");
    EXPECT_EQ(oku::mask_secrets("-jg1"), "-jg1");
    EXPECT_EQ(oku::mask_secrets("-g"), "-g");
    EXPECT_EQ(oku::mask_secrets("-jqgrep"), "-jqgrep");
    EXPECT_EQ(oku::mask_switch_string(" -y  -gpass -jyo"), " -y  -g*** -jyo");
}

// finish_settings after a command line: aliases, checks and defaults.
struct FinishCase {
    const char* what;
    char command;
    std::vector<std::string> words;
    std::function<bool(const Settings&)> holds;
};

class Finish : public testing::TestWithParam<FinishCase> {};

TEST_P(Finish, AppliesAliasesAndDefaults) {
    CapturedRun c;
    Settings& s = c.run->settings;
    apply(c, GetParam().words);
    s.command = GetParam().command;
    // The archive name counts as seen, so the missing-archive check cannot end these runs.
    // FinishFailures covers that check.
    s.archive_name_seen = true;
    // -1 means finish_settings returned without ending the run. The printed output is shown to
    // explain any failure.
    ASSERT_EQ(c.ends_with([&] { oku::finish_settings(*c.run); }), -1) << c.out();
    EXPECT_TRUE(GetParam().holds(s)) << GetParam().what;
}

// Command aliases are resolved here. B becomes E in execute mode writing OKUTEMP.$$$ unless -jw
// names a file, S becomes P with paging, V becomes L verbose, and X becomes E with full paths.
// With no names the list is "*.*", a single argument, which is why a bare -jc counts 1.
const FinishCase FINISH_CASES[] = {
    {"B extracts into the temporary file", 'B', {},
     [](const Settings& s) { return s.command == 'E' && s.execute_mode && s.single_output_file == "OKUTEMP.$$$"; }},
    {"B keeps a -jw file", 'B', {"-jwOUT"}, [](const Settings& s) { return s.single_output_file == "OUT"; }},
    {"S pages", 'S', {}, [](const Settings& s) { return s.command == 'P' && s.paged_display == 1; }},
    {"P pages with -jp", 'P', {"-jp"}, [](const Settings& s) { return s.command == 'P' && s.paged_display == 1; }},
    {"P without -jp", 'P', {}, [](const Settings& s) { return s.paged_display == 0; }},
    {"V lists verbosely", 'V', {}, [](const Settings& s) { return s.command == 'L' && s.verbose_list == 1; }},
    {"X keeps paths", 'X', {}, [](const Settings& s) { return s.command == 'E' && s.full_paths == 1; }},
    {"no names means all", 'L', {}, [](const Settings& s) { return s.file_name_args == std::vector<std::string>{"*.*"}; }},
    {"jc alone counts the arguments", 'E', {"-jc"}, [](const Settings& s) { return s.stop_after_count == 1; }},
    {"jr keeps damaged output", 'E', {"-jr"}, [](const Settings& s) { return s.keep_damaged_output == 1; }},
    {"m not given", 'E', {}, [](const Settings& s) { return s.method_digit == 1; }},
    {"z missing only matters for E", 'L', {"-z"}, [](const Settings& s) { return s.comment_file_given == 1; }},
};
// Rows are named by their what text, as in the switch table.
INSTANTIATE_TEST_SUITE_P(Table, Finish, testing::ValuesIn(FINISH_CASES),
                         named_by<FinishCase>([](const FinishCase& c) { return c.what; }));

// -$ without a drive letter leaves the drive open, and finish_settings takes it from the base
// directory: "B:" gives 'B'.
TEST(Finish, DriveOfTheBaseDirectoryLabelsVolumes) {
    CapturedRun c;
    Settings& s = c.run->settings;
    apply(c, {"-$"});
    s.command = 'E';
    s.archive_name_seen = true;
    s.base_directory = "B:";
    oku::finish_settings(*c.run);
    EXPECT_EQ(s.volume_label_drive, 'B');
}

// A finish_settings call that must fail. archive_name false exercises the missing-archive check,
// and message is the text printed after an empty line.
struct FinishFailure {
    char command;
    std::vector<std::string> words;
    bool archive_name;
    std::string message;
};

class FinishFailures : public testing::TestWithParam<FinishFailure> {};

TEST_P(FinishFailures, EndTheRunWithCode7) {
    CapturedRun c;
    Settings& s = c.run->settings;
    apply(c, GetParam().words);
    s.command = GetParam().command;
    s.archive_name_seen = GetParam().archive_name;
    // Each of these failures ends the run with code 7, the same code as an invalid switch word.
    EXPECT_EQ(c.ends_with([&] { oku::finish_settings(*c.run); }), 7);
    EXPECT_EQ(c.out(), "\n" + GetParam().message + "\n");
}

// Each switch that takes a file name is refused without one. When -l and -w both lack a name under
// E, -w is reported, so its check runs before the one for -l.
INSTANTIATE_TEST_SUITE_P(Table, FinishFailures, testing::ValuesIn(std::vector<FinishFailure>{
    {'L', {}, false, "Archive name argument missing"},
    {'T', {"-jt1", "-e"}, true, "Can't use -jt1 or -jt2 with -e or -e1"},
    {'E', {"-w"}, true, "Missing filename argument for -w"},
    {'E', {"-jw"}, true, "Missing filename argument for -jw"},
    {'L', {"-l"}, true, "Missing filename argument for -l"},
    {'L', {"-ji"}, true, "Missing filename argument for -ji"},
    {'L', {"-jn"}, true, "Missing filename argument for -jn"},
    {'X', {"-z"}, true, "Missing filename argument for -z"},
    // The first missing name in the order of the checks is named.
    {'E', {"-l", "-w"}, true, "Missing filename argument for -w"},
}), named_by<FinishFailure>([](const FinishFailure& c) { return c.message; }));

// A date text and the timestamp it must give. A year of 0 marks a text that must be refused.
struct DateCase {
    std::string text;
    int year, month, day, hour, minute, second;  // year 0: invalid
};

class Dates : public testing::TestWithParam<DateCase> {};

TEST_P(Dates, ParseOrFail) {
    const DateCase& d = GetParam();
    CapturedRun c;
    uint32_t got = 0;
    // got stays 0 when the parse ends the run, so it is compared only on the success branch.
    const int code = c.ends_with([&] { got = oku::parse_date_parameter(*c.run, d.text); });
    if (d.year == 0) {
        EXPECT_EQ(code, 7);
        EXPECT_EQ(c.out(), "\nInvalid date string: " + d.text + "\n");
    } else {
        EXPECT_EQ(code, -1);
        // The parser's result is compared with make_dos_timestamp of the expected fields, so the
        // two must pack the same way.
        EXPECT_EQ(got, oku::make_dos_timestamp(d.year, d.month, d.day, d.hour, d.minute, d.second));
    }
}

// Two-digit years from 80 up fall in 1900s and those below 80 in 2000s, so 92 is 1992 and 79 is
// 2079. Fields left off become midnight, but a day is required: "9201" is read with day 00 and
// refused. Only the first 12 characters are read, which drops the trailing 1 of the last row.
INSTANTIATE_TEST_SUITE_P(Table, Dates, testing::ValuesIn(std::vector<DateCase>{
    {"920101", 1992, 1, 1, 0, 0, 0},
    {"800101", 1980, 1, 1, 0, 0, 0},
    {"791231235958", 2079, 12, 31, 23, 59, 58},
    {"05063012", 2005, 6, 30, 12, 0, 0},
    {"9201", 0, 0, 0, 0, 0, 0},          // day 00
    {"921301", 0, 0, 0, 0, 0, 0},        // month 13
    {"920132", 0, 0, 0, 0, 0, 0},        // day 32
    {"9201012400", 0, 0, 0, 0, 0, 0},    // hour 24
    {"92010123596", 0, 0, 0, 0, 0, 0},   // second 60
    {"92-1-1", 0, 0, 0, 0, 0, 0},        // not digits
    {"9201011200001", 1992, 1, 1, 12, 0, 0},  // only 12 characters count
}), named_by<DateCase>([](const DateCase& c) { return (c.year ? "date " : "bad ") + c.text; }));

// Packing: year minus 1980 at bit 25, month at 21, day at 16, hour at 11, minute at 5 and seconds
// halved in the low five bits. For 2107-12-31 23:59:59 that is 127, 12, 31, 23, 59 and 29, which
// combine to 0xFF9FBF7D.
TEST(Dates, DosTimestampPacking) {
    EXPECT_EQ(oku::make_dos_timestamp(1995, 6, 1, 12, 0, 0), (15u << 25) | (6u << 21) | (1u << 16) | (12u << 11));
    EXPECT_EQ(oku::make_dos_timestamp(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du);
}

// The prescan returns the command letter upper-cased and applies the switches that must act before
// the full parse. -+NAME sets the environment variable's name, a bare -+ skips the environment, -&
// sets own_critical_handler, and -* or -*1 choose the quiet mode.
TEST(Prescan, FindsTheCommandAndTheEarlySwitches) {
    CapturedRun c;
    EXPECT_EQ(oku::prescan_command_line(*c.run, {"-+MYSW", "-*1", "s", "arc"}), 'S');
    EXPECT_EQ(c.run->settings.environment_name, "MYSW");
    EXPECT_EQ(c.run->settings.quiet_mode, oku::Quiet::OutputButFatal);
    // messages_to_error follows the command of the latest call: set for S here, clear after the L
    // call below on the same run.
    EXPECT_TRUE(c.run->console.messages_to_error);
    EXPECT_EQ(oku::prescan_command_line(*c.run, {"-+", "-&", "-*", "l"}), 'L');
    EXPECT_EQ(c.run->settings.skip_environment, 1);
    EXPECT_EQ(c.run->settings.own_critical_handler, 1);
    EXPECT_EQ(c.run->settings.quiet_mode, oku::Quiet::Output);
    EXPECT_FALSE(c.run->console.messages_to_error);
    // After -- every word is a command or a name.
    EXPECT_EQ(oku::prescan_command_line(*c.run, {"--", "-x", "l"}), '-');
}

}  // namespace
}  // namespace okutest
