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
        const std::string binary = pattern_bytes(700) + std::string(300, 'z');
        a.members.push_back(packed_member("HUFF.BIN", binary, 1));
        contents["HUFF.BIN"] = binary;
        a.members.push_back(packed_member("FAST.BIN", binary, 4));
        contents["FAST.BIN"] = binary;
        a.members.push_back(packed_member("LOCKED.BIN", binary.substr(0, 200), 2, {}, "pw", 9));
        contents["LOCKED.BIN"] = binary.substr(0, 200);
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

}  // namespace
}  // namespace okutest
