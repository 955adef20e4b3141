// The program on archives cut short at every byte: whatever the command, it ends with one of its
// own exit codes and never a signal or a hang, and a member it reports "CRC OK" is exactly the
// member's bytes; a file it leaves behind is never a damaged one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/harness.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// A small archive with one member of every kind the decoders read.
struct Small {
    std::map<std::string, std::string> contents;  // member name -> the bytes extraction writes
    std::string bytes;

    Small() {
        Archive a;
        a.header.comment = "cut at every byte\n";
        const std::string text = "line one\nline two\n";
        a.members.push_back(stored_member("PLAIN.TXT", text));
        a.members.back().file_type = TYPE_TEXT;
        contents["PLAIN.TXT"] = "line one\r\nline two\r\n";
        const std::string binary = pattern_bytes(150) + std::string(100, 'z');
        a.members.push_back(packed_member("HUFF.BIN", binary, 1));
        contents["HUFF.BIN"] = binary;
        a.members.push_back(packed_member("FAST.BIN", binary, 4));
        contents["FAST.BIN"] = binary;
        // Stored: a broken table of a garbled packed member costs a 5-second wait each time.
        a.members.push_back(packed_member("LOCKED.BIN", binary.substr(0, 60), 0, {}, "pw", 9));
        contents["LOCKED.BIN"] = binary.substr(0, 60);
        bytes = build(a);
    }
};

struct Command {
    std::vector<std::string> args;  // before the archive name
    bool extracts;                  // writes member files into the working directory
};

TEST(Faults, ArchivesCutAtEveryByte) {
    const Small small;
    const Command commands[] = {
        {{"l"}, false}, {{"v"}, false},        {{"e", "-y", "-gpw"}, true}, {{"x", "-y", "-gpw"}, true},
        {{"p", "-gpw"}, false}, {{"t", "-gpw"}, false}, {{"w", "-gpw", "-jq+/line/zzz"}, false},
        {{"e", "-y", "-jr", "-gpw"}, true},
    };
    TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 10;
    // Every cut for extraction and test; every third one for the other commands.
    ASSERT_LT(small.bytes.size(), 1000u);
    for (std::size_t cut = 0; cut <= small.bytes.size(); ++cut) {
        write_file(dir.file("CUT.OKU"), small.bytes.substr(0, cut));
        for (const Command& c : commands) {
            if (cut % 3 != 0 && c.args[0] != "e" && c.args[0] != "t") continue;
            std::vector<std::string> args = c.args;
            args.push_back("CUT.OKU");
            const ProcessResult r = run_oku(args, options);
            const std::string what = c.args[0] + " cut at " + std::to_string(cut);
            ASSERT_GE(r.exit_code, 0) << what << " timed out";
            ASSERT_LE(r.exit_code, 8) << what << " ended by a signal or an unknown code: " << r.exit_code;
            if (!c.extracts) continue;
            const bool keep_damaged = c.args[2] == "-jr";
            for (const auto& e : fs::directory_iterator(dir.path)) {
                const std::string name = e.path().filename().string();
                if (name == "CUT.OKU") continue;
                const auto it = small.contents.find(name);
                ASSERT_NE(it, small.contents.end()) << what << " wrote " << name;
                // A file that is left is the member's whole content, unless -jr kept a damaged one
                // that was not reported good.
                const std::string line = "Extracting " + name;
                const auto at = r.out.find(line);
                const bool reported_good = at != std::string::npos && r.out.find("CRC OK", at) < r.out.find('\n', at);
                if (!keep_damaged || reported_good) {
                    EXPECT_EQ(read_file(e.path().string()), it->second) << what << ": " << name;
                }
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
                fs::remove(e.path());
            }
        }
    }
}

// A disk that fills up inside each member in turn: the run ends with "Can't write file. Disk
// full?" and exit code 5, the members before are complete, the one being written is gone and no
// later one is begun.
TEST(Faults, DiskFullInsideEveryMember) {
    constexpr std::size_t MEMBER_SIZE = 3000;
    Archive a;
    std::vector<std::string> names, contents;
    for (int i = 0; i < 4; ++i) {
        names.push_back("PART" + std::to_string(i) + ".BIN");
        contents.push_back(pattern_bytes(MEMBER_SIZE + static_cast<std::size_t>(i)));
        a.members.push_back(i % 2 ? packed_member(names.back(), contents.back(), i) : stored_member(names.back(), contents.back()));
    }
    const std::string archive = build(a);
    for (std::size_t full = 0; full < names.size(); ++full) {
        TempDir dir;
        write_file(dir.file("FULL.OKU"), archive);
        ProcessOptions options;
        options.cwd = dir.path;
        // Every file may grow to the limit: the member that is larger than it fills the disk.
        options.file_size_limit = static_cast<long long>(MEMBER_SIZE / 2);
        std::vector<std::string> args = {"e", "-y", "FULL.OKU"};
        for (std::size_t k = full; k < names.size(); ++k) args.push_back(names[k]);
        // The members before `full` are extracted first in a run without the limit.
        if (full > 0) {
            std::vector<std::string> before = {"e", "-y", "FULL.OKU"};
            for (std::size_t k = 0; k < full; ++k) before.push_back(names[k]);
            ProcessOptions unlimited = options;
            unlimited.file_size_limit = 0;
            ASSERT_EQ(run_oku(before, unlimited).exit_code, 0);
        }
        const ProcessResult r = run_oku(args, options);
        EXPECT_EQ(r.exit_code, 5) << r.out;
        EXPECT_NE(r.out.find("\nCan't write file. Disk full?\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("CRC OK"), std::string::npos) << r.out;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (k < full)
                EXPECT_EQ(read_file(dir.file(names[k])), contents[k]) << names[k];
            else
                EXPECT_FALSE(exists(dir.file(names[k]))) << names[k] << " after a full disk in " << names[full];
        }
    }
}

}  // namespace
}  // namespace okutest
