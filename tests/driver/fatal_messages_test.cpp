// Every fatal message once: given its sample value, the text it shows (line ends included) and
// the exit code it ends the run with.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "run/errors.hpp"
#include "support/case_names.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

using oku::Fatal;
using oku::FatalNumber;
using oku::FatalText;

// message picks both the kind of message and the fatal_error overload that raise calls. text is
// read only for FatalText and number only for FatalNumber. shown is the whole standard output, its
// leading line end included, and code is the exit code.
struct FatalCase {
    const char* name;
    std::variant<Fatal, FatalText, FatalNumber> message;
    std::string text;  // the value of a FatalText message
    long number;       // the value of a FatalNumber message
    std::string shown;
    int code;
};

// Raises the case's message with its value.
void raise(oku::Run& run, const FatalCase& c) {
    // Nothing ends these first two branches. The test relies on fatal_error not returning, because
    // otherwise the std::get below would throw for a message that is not a FatalNumber.
    if (const auto* m = std::get_if<Fatal>(&c.message)) oku::fatal_error(run, *m);
    if (const auto* m = std::get_if<FatalText>(&c.message)) oku::fatal_error(run, *m, c.text);
    oku::fatal_error(run, std::get<FatalNumber>(c.message), c.number);
}

int table_code(const FatalCase& c) {
    // The generic lambda calls the exit_code_for_message overload for whichever kind the variant
    // holds, so the code table is checked against the code a real run ends with.
    return std::visit([](auto m) { return oku::exit_code_for_message(m); }, c.message);
}

class FatalMessages : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalMessages, ShowTheirTextAndEndTheRunWithTheirCode) {
    const FatalCase& fc = GetParam();
    CapturedRun c;
    // ends_with returns the exit code the run ends with once raise is called. Every message is
    // expected on standard output, with nothing on standard error.
    EXPECT_EQ(c.ends_with([&] { raise(*c.run, fc); }), fc.code);
    EXPECT_EQ(c.out(), fc.shown);
    EXPECT_EQ(c.err(), "");
    EXPECT_EQ(table_code(fc), fc.code);
}

// The table's exit codes run from 2 to 8. For FoundErrors, 3 is padded with four spaces to fill
// five columns, while 123456 takes six. CantSeek's 4294967296 is one more than the largest 32-bit
// unsigned value, and it is expected in full.
INSTANTIATE_TEST_SUITE_P(Table, FatalMessages, testing::ValuesIn(std::vector<FatalCase>{
    {"OutOfMemory", Fatal::OutOfMemory, "", 0, "\nOut of memory\n", 8},
    {"SignalFailed", Fatal::SignalFailed, "", 0, "\nSignal failed\n", 2},
    {"NoHelp", Fatal::NoHelp, "", 0, "\nNo help\n", 2},
    {"ArgTableOverflow", Fatal::ArgTableOverflow, "", 0, "\nArg table overflow\n", 7},
    {"ArchiveNameMissing", Fatal::ArchiveNameMissing, "", 0, "\nArchive name argument missing\n", 7},
    {"PasswordMissing", Fatal::PasswordMissing, "", 0, "\nPassword option missing\n", 7},
    {"NoStrings", Fatal::NoStrings, "", 0, "\nNo strings were entered\n", 7},
    {"DiskFull", Fatal::DiskFull, "", 0, "\nCan't write file. Disk full?\n", 5},
    {"HeaderCrcError", Fatal::HeaderCrcError, "", 0, "\nHeader CRC error!\n", 3},
    {"EnvelopeViolated", Fatal::EnvelopeViolated, "", 0,
     "\n*** The OKU-SECURITY envelope on this archive has been violated!!!\n", 4},
    {"BadHeader", Fatal::BadHeader, "", 0, "\nBad header\n", 2},
    {"UnexpectedEnd", Fatal::UnexpectedEnd, "", 0, "\nCan't read file or unexpected end of file\n", 2},
    {"InvalidCommentHeader", Fatal::InvalidCommentHeader, "", 0, "\nInvalid comment header\n", 2},
    {"InvalidVolumeSequence", Fatal::InvalidVolumeSequence, "", 0, "\nInvalid multiple volume file sequence\n", 2},
    {"MissingFilename", FatalText::MissingFilename, "-jw", 0, "\nMissing filename argument for -jw\n", 7},
    {"InvalidDate", FatalText::InvalidDate, "991340", 0, "\nInvalid date string: 991340\n", 7},
    {"CantUseTestLevel", FatalText::CantUseTestLevel, "-e or -e1", 0, "\nCan't use -jt1 or -jt2 with -e or -e1\n", 7},
    // A '%' in the value is shown as it is.
    {"InvalidSwitch", FatalText::InvalidSwitch, "-%d", 0, "\nInvalid switch: -%d\n", 7},
    {"CantOpen", FatalText::CantOpen, "NOSUCH.OKU", 0, "\nCan't open NOSUCH.OKU\n", 6},
    {"CantFindRestart", FatalText::CantFindRestart, "PART.TXT", 0, "\nCan't find restart file: PART.TXT\n", 2},
    {"NotAnArchive", FatalText::NotAnArchive, "README", 0, "\nREADME is not an OKU archive\n", 2},
    {"InvalidParameterString", FatalText::InvalidParameterString, "x5", 0, "\nInvalid parameter string: x5\n", 2},
    // A typed text ends at a NUL.
    {"InvalidParameterStringEndsAtNul", FatalText::InvalidParameterString, std::string("x5\0y", 4), 0,
     "\nInvalid parameter string: x5\n", 2},
    {"ProgramDamaged", FatalText::ProgramDamaged, "oku", 0, "\nProgram file oku is damaged\n", 2},
    {"ProgramUnchecked", FatalText::ProgramUnchecked, "oku", 0, "\nProgram file oku carries no check value\n", 2},
    {"UnknownCodePage", FatalText::UnknownCodePage, "1252", 0,
     "\nUnknown code page: 1252 (437, 850, 852, 866 or 932)\n", 2},
    {"JsonNotForCommand", FatalText::JsonNotForCommand, "X", 0, "\nCan't use --json with command X (only L, V and T)\n", 7},
    {"BadThreadCount", FatalText::BadThreadCount, "0", 0, "\nBad thread count: 0 (1 to 256)\n", 7},
    // Shown as "%5d" showed it: right-aligned in five columns, wider when it needs to be.
    {"FoundErrors", FatalNumber::FoundErrors, "", 3, "\nFound     3 error(s)!\n", 2},
    {"FoundErrorsWide", FatalNumber::FoundErrors, "", 123456, "\nFound 123456 error(s)!\n", 2},
    {"CantSeek", FatalNumber::CantSeek, "", 4294967296L, "\nCan't seek to position 4294967296 in file\n", 2},
}), named_by<FatalCase>([](const FatalCase& c) { return std::string(c.name); }));

// A code set before the message is the one the run ends with.
TEST(FatalMessages, KeepAnExitCodeSetBefore) {
    // Setting 1 beforehand makes the run end with 1 instead of the 5 that DiskFull otherwise
    // gives; the message text stays the same.
    CapturedRun c;
    c.run->exit_code = 1;
    EXPECT_EQ(c.ends_with([&] { oku::fatal_error(*c.run, Fatal::DiskFull); }), 1);
    EXPECT_EQ(c.out(), "\nCan't write file. Disk full?\n");
}

}  // namespace
}  // namespace okutest
