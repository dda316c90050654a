// The house's layout kept as it is drawn: no circle of includes between files or rooms, no file
// that outgrows a reader, no room that holds too much of the code, and every room on README's map.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = PROJECT_SOURCE_DIR;

// Folders that hold no code of the suite's rooms.
bool Outside(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  return top.rfind("build", 0) == 0 || top == "run" || top[0] == '.';
}

struct Source {
  std::string module;                // the path without its extension: a header and its code
  std::string room;                  // the top folder
  long lines = 0;
  bool test = false;                 // a test, a benchmark or a fuzzer, not the suite's code
  std::set<std::string> includes;    // the modules it includes ("room/name")
};

std::vector<Source> Sources() {
  std::vector<Source> sources;
  const std::regex include("^#include \"([^\"]+)\\.h\"");
  for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), kRoot);
    if (it->is_directory() && Outside(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = relative.extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    Source s;
    s.module = (relative.parent_path() / relative.stem()).string();
    s.room = relative.begin()->string();
    const std::string name = relative.filename().string();
    s.test = s.room == "tests" || s.room == "bench" || s.room == "fuzz" ||
             name.find("_test.cpp") != std::string::npos;
    std::ifstream in(it->path());
    std::smatch m;
    for (std::string line; std::getline(in, line); ++s.lines)
      if (std::regex_search(line, m, include) && m[1].str() != s.module) s.includes.insert(m[1].str());
    sources.push_back(s);
  }
  return sources;
}

// The first circle in a graph, as its nodes in order; empty when there is none.
std::vector<std::string> Circle(const std::map<std::string, std::set<std::string>>& graph) {
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path, found;
  std::function<bool(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    const auto edges = graph.find(node);
    if (edges != graph.end())
      for (const std::string& next : edges->second) {
        if (state[next] == 1) {
          found.assign(std::find(path.begin(), path.end(), next), path.end());
          found.push_back(next);
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    path.pop_back();
    state[node] = 2;
    return false;
  };
  for (const auto& [node, edges] : graph)
    if (state[node] == 0 && visit(node)) break;
  return found;
}

std::string Joined(const std::vector<std::string>& nodes) {
  std::string text;
  for (const std::string& n : nodes) text += (text.empty() ? "" : " -> ") + n;
  return text;
}

}  // namespace

TEST(Layout, NoCircleOfIncludesBetweenFilesOrRooms) {
  std::map<std::string, std::set<std::string>> files, rooms;
  for (const Source& s : Sources()) {
    files[s.module].insert(s.includes.begin(), s.includes.end());
    if (s.test) continue;
    for (const std::string& included : s.includes) {
      const std::string room = fs::path(included).begin()->string();
      if (room != s.room) rooms[s.room].insert(room);
    }
  }
  ASSERT_GT(files.size(), 50u) << "the sources were not found under " << kRoot;
  EXPECT_EQ(Joined(Circle(files)), "");
  EXPECT_EQ(Joined(Circle(rooms)), "");
}

TEST(Layout, NoFileAbove500LinesAndNoRoomAbove15PercentOfTheCode) {
  std::map<std::string, long> per_room;
  long total = 0;
  for (const Source& s : Sources()) {
    EXPECT_LE(s.lines, 500) << s.module;
    if (s.test) continue;
    per_room[s.room] += s.lines;
    total += s.lines;
  }
  ASSERT_GT(total, 0);
  for (const auto& [room, lines] : per_room)
    EXPECT_LE(static_cast<double>(lines), 0.15 * static_cast<double>(total))
        << room << " holds " << lines << " of " << total << " lines";
}

TEST(Layout, EveryRoomIsOnReadmesMap) {
  std::ifstream readme(kRoot / "README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t start = all.find("\n## Layout");
  ASSERT_NE(start, std::string::npos) << "README has no layout section";
  const std::string layout = all.substr(start, all.find("\n## ", start + 1) - start);
  std::set<std::string> rooms;
  for (const Source& s : Sources())
    if (s.room != s.module) rooms.insert(s.room);
  for (const std::string& room : rooms) EXPECT_NE(layout.find("`" + room + "/`"), std::string::npos) << room;
}
