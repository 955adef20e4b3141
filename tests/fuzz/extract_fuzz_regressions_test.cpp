// Replays the inputs kept for the whole-extraction fuzz target through its sandbox and checks
// (extract_fuzz_case.hpp): the corpus in tests/fuzz/corpus/extract and the inputs that once made
// it fail, in tests/fuzz/regressions-extract. And the checks themselves: a run whose result is
// changed afterwards, as a faulty extraction would leave it, must be caught.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fuzz/extract_fuzz_case.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

const fs::path fuzz_dir = fs::path(OKU_TEST_DIR) / "fuzz";

int replay(okufuzz::ExtractSandbox& sandbox, const fs::path& dir) {
    int replayed = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".md") continue;
        const std::string input = read_file(e.path().string());
        EXPECT_EQ(sandbox.run(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "")
            << e.path().filename();
        ++replayed;
    }
    return replayed;
}

TEST(ExtractFuzzRegressions, EveryKeptInputPassesItsChecks) {
    okufuzz::ExtractSandbox sandbox;
    EXPECT_GT(replay(sandbox, fuzz_dir / "regressions-extract"), 0);
}

TEST(ExtractFuzzRegressions, EveryCorpusInputPassesItsChecks) {
    okufuzz::ExtractSandbox sandbox;
    EXPECT_GT(replay(sandbox, fuzz_dir / "corpus" / "extract"), 20);
}

void write_at(int dir, const char* name, const std::string& bytes) {
    ::unlinkat(dir, name, 0);
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

struct CheckCase {
    const char* name;
    uint8_t choice;  // the first byte of the input
    std::function<void(int root, int target)> change;
    const char* fault;  // part of the fault expected; "" when the run passes
};

// X -y of a text member, a split member in two parts and a member whose CRC fails.
std::string checked_archive() {
    Archive a;
    Header text = stored_member("DIR\\A.TXT", "one\ntwo\n");
    text.file_type = TYPE_TEXT;
    a.members.push_back(text);
    for (Header& part : split_member(stored_member("SPLIT.BIN", "0123456789"), {4, 6})) a.members.push_back(part);
    Header bad = stored_member("BAD.BIN", "bad");
    bad.file_crc = 0;
    a.members.push_back(bad);
    return build(a);
}

TEST(ExtractFuzzRegressions, ChecksCatchWhatAFaultyExtractionLeaves) {
    const CheckCase cases[] = {
        {"as_extracted", 0x01, nullptr, ""},
        {"outside_file_rewritten", 0x01, [](int root, int) { write_at(root, "outside/FILE.TXT", "changed\r\n"); },
         "outside the target changed"},
        {"outside_file_added", 0x01, [](int root, int) { write_at(root, "outside/SUB/NEW.TXT", "new"); },
         "outside the target changed"},
        {"file_beside_the_target", 0x03, [](int root, int) { write_at(root, "A.TXT", "one\r\ntwo\r\n"); },
         "outside the target changed"},
        {"file_link_replaced", 0x01, [](int, int target) { write_at(target, "FLINK.TXT", "0123456789"); },
         "outside the target changed"},
        {"text_without_cr", 0x01, [](int, int target) { write_at(target, "DIR/A.TXT", "one\ntwo\n"); },
         "content of no member"},
        {"first_part_alone", 0x01, [](int, int target) { write_at(target, "SPLIT.BIN", "0123"); }, ""},
        {"failed_member_left", 0x01, [](int, int target) { write_at(target, "BAD.BIN", "bad"); },
         "content of no member"},
        {"failed_member_left_with_jr", 0x41, [](int, int target) { write_at(target, "BAD.BIN", "bad"); }, ""},
        {"link_made", 0x01, [](int, int target) { ::symlinkat("/", target, "ROOT"); }, "neither a file nor"},
        // Each input runs with one thread, then with several: the second run must leave what the first did.
        {"threaded_run_leaves_another_mode", 0x01,
         [runs = 0](int, int target) mutable {
             if (++runs == 2) ::fchmodat(target, "DIR/A.TXT", 0604, 0);
         },
         "differs from the one with one thread"},
        {"threaded_run_leaves_another_time", 0x01,
         [runs = 0](int, int target) mutable {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             if (++runs == 2) ::utimensat(target, "DIR/A.TXT", times, 0);
         },
         "differs from the one with one thread"},
    };
    const std::string archive = checked_archive();
    okufuzz::ExtractSandbox sandbox;
    for (const CheckCase& c : cases) {
        sandbox.after_run = c.change;
        const std::string input = std::string(1, static_cast<char>(c.choice)) + archive;
        const std::string fault = sandbox.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "") << c.name;
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
}

}  // namespace
}  // namespace okutest
