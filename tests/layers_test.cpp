// The README's table of layers and folders says what each folder may include; the build compiles
// each folder with an include root that holds just those folders. This test holds the two
// together: every folder of the table has its root, and the root holds exactly what the table says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Row {
    std::string folder;             // "platform", "members", ...
    std::set<std::string> allowed;  // the folders it may include besides its own
};

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) cells.push_back(cell);
    return cells;
}

// The words in backticks of a cell (`members`, `src/run`, ...).
std::vector<std::string> backticked_words(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open)) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        words.push_back(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return words;
}

// The folder names among them.
std::set<std::string> backticked(const std::string& text) {
    std::set<std::string> names;
    for (const std::string& w : backticked_words(text))
        if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) names.insert(w);
    return names;
}

// The rows of the README table whose header has a "Folder" and a "May include" column.
std::vector<Row> table_rows() {
    std::ifstream in(std::string(OKU_SOURCE_DIR) + "/README.md");
    std::vector<Row> rows;
    std::string line;
    int folder_column = -1, include_column = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '|') {
            if (folder_column >= 0 && !rows.empty()) break;
            continue;
        }
        const std::vector<std::string> cells = cells_of(line);
        if (folder_column < 0) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i].find("Folder") != std::string::npos) folder_column = static_cast<int>(i);
                if (cells[i].find("May include") != std::string::npos) include_column = static_cast<int>(i);
            }
            if (include_column < 0) folder_column = -1;
            continue;
        }
        if (line.rfind("|---", 0) == 0) continue;
        std::string folder;
        for (const std::string& w : backticked_words(cells.at(folder_column)))
            if (w.rfind("src/", 0) == 0) folder = w.substr(4);
        if (folder.empty()) continue;
        Row row{folder, backticked(cells.at(include_column))};
        row.allowed.erase(row.folder);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The folders an include root holds, but the folder's own.
std::set<std::string> root_of(const std::string& folder) {
    const fs::path roots = fs::path(OKU_BUILD_DIR) / "include-roots";
    for (const std::string& name : {"oku" + folder, "okucore_" + folder}) {
        if (!fs::is_directory(roots / name)) continue;
        std::set<std::string> held;
        for (const fs::directory_entry& e : fs::directory_iterator(roots / name)) held.insert(e.path().filename());
        held.erase(folder);
        return held;
    }
    ADD_FAILURE() << "no include root for src/" << folder;
    return {};
}

TEST(Layers, EveryFolderIncludesWhatTheReadmeSays) {
    const std::vector<Row> rows = table_rows();
    ASSERT_GE(rows.size(), 5u) << "the README's table of folders was not found";
    std::set<std::string> listed;
    for (const Row& row : rows) {
        listed.insert(row.folder);
        EXPECT_EQ(root_of(row.folder), row.allowed) << "src/" << row.folder;
    }
    // Every folder of the program is in the table.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(OKU_SOURCE_DIR) / "src"))
        EXPECT_TRUE(listed.count(e.path().filename())) << e.path().filename() << " is not in the README's table";
}

}  // namespace
