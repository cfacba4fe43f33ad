// A device document placed under a name this process placed one under
// lately: appended to the file there at once, or, when the name has gone
// or leads to another file since, placed the usual way. On real files; the
// bytes are those of a placement that knows nothing of earlier names.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "place_record.h"

namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/cwmp-records-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    for (const std::string &name : names()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(path_.c_str())) {
      while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Placement, ADocumentUnderARecentNameFollowsWhatTheNameHoldsNow) {
  const struct {
    const char *why;
    // What happens to the name between the two placements, as the shipper
    // or an operator would do it.
    std::function<void(const TempDir &)> between;
    std::vector<std::string> files;
    std::vector<std::string> contents;
  } kCases[] = {
      {"nothing: the second follows the first in one file", [](const TempDir &) {}, {"dev_1"}, {"{a}{b}"}},
      {"claimed by a rename: a file of its own",
       [](const TempDir &d) { std::rename(d.file("dev_1").c_str(), d.file("claimed").c_str()); },
       {"claimed", "dev_1"},
       {"{a}", "{b}"}},
      {"removed: a file of its own", [](const TempDir &d) { ::unlink(d.file("dev_1").c_str()); }, {"dev_1"}, {"{b}"}},
      {"another file under the name: appended to that one",
       [](const TempDir &d) {
         std::rename(d.file("dev_1").c_str(), d.file("claimed").c_str());
         write_file(d.file("dev_1"), "{x}");
       },
       {"claimed", "dev_1"},
       {"{a}", "{x}{b}"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_TRUE(dir.made());
    const std::string path = dir.file("dev_1");
    ASSERT_TRUE(place_record(path, "{a}", WriteFailureKind::device_document));
    c.between(dir);
    EXPECT_TRUE(place_record(path, "{b}", WriteFailureKind::device_document));
    ASSERT_EQ(dir.names(), c.files) << "no temporary file stays";
    for (size_t i = 0; i < c.files.size(); ++i) EXPECT_EQ(read_file(dir.file(c.files[i])), c.contents[i]) << c.files[i];
  }
}

}  // namespace
