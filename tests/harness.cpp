/*
 * Runs programs under test as child processes and gives the tests scratch folders, snapshots and
 * text helpers to judge the results. A run forks, redirects the console to two files beside the
 * working folder, optionally drops from root to an unprivileged user, and reads the files back
 * once the child has ended. Program copies made for such runs live in one process-wide object and
 * are shared by later runs. The fixture's folder is created before each test and deleted after it,
 * and everything that changes users or mounts depends on the process being root.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "shapes/example_files.h"

namespace {
constexpr uid_t kNobody = 65534;

// Copies of the programs that the user nobody can reach: the checkout may sit in a folder that
// only its owner may enter (a home folder, a private temporary folder). Removed at the end.
class ReachablePrograms {
 public:
  ~ReachablePrograms() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  // The copy of program, or program itself when no copy can be made.
  std::string Of(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The folder is made on the first call and reused by later ones.
    if (folder_.empty()) {
      std::string name = (fs::temp_directory_path() / "ddcharge-programs-XXXXXX").string();
      if (!mkdtemp(name.data())) return program;
      folder_ = name;
      // mkdtemp creates the folder for its owner alone, so others must be given leave to read and
      // enter it.
      fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, error);
    }
    // Copies are told apart by file name alone; one that already exists is used as it is.
    const fs::path copy = folder_ / fs::path(program).filename();
    if (!fs::exists(copy, error) &&
        !fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error))
      return program;
    return copy.string();
  }

 private:
  std::filesystem::path folder_;
};

ReachablePrograms reachable;
}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, bool unprivileged) {
  // The console goes beside the folder, so that the folder holds only what the program made.
  const std::filesystem::path out = dir.string() + ".stdout", err = dir.string() + ".stderr";
  // Resolved before the fork, so that the parent remembers the folder and its copies for the next
  // run.
  const std::string exe = unprivileged && geteuid() == 0 ? reachable.Of(program) : program;
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before the user and the working folder change: the new user may not be allowed to
    // create files here, and a relative path would otherwise resolve against dir.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    // The child leaves by _exit, because exit would run static destructors and delete the parent's
    // program copies.
    if (fd < 0 || fd_err < 0 || in < 0) _exit(127);
    // The group goes first, since a process that has given up root can no longer change it.
    if (unprivileged && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(fd, 1);
    dup2(fd_err, 2);
    dup2(in, 0);
    std::vector<char*> argv;
    // argv[0] keeps the original path even when a copy is executed.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  int status = 0;
  // Waiting first makes the captured text complete. A failed fork or a child killed by a signal
  // leaves status at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  result.output = ReadText(out.string());
  result.error = ReadText(err.string());
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

std::string CannotRunUnprivileged() {
  if (geteuid() != 0) return "";  // permissions hold already
  const pid_t pid = fork();
  // Tried in a child because the switch can't be undone; the test process must stay root.
  if (pid == 0) _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "running as root and cannot switch to the user nobody";
  return "";
}

void GiveToNobody(const std::filesystem::path& folder) {
  if (geteuid() != 0) return;
  // lchown changes a symbolic link itself, not its target, which may lie outside the folder.
  if (lchown(folder.c_str(), kNobody, kNobody) != 0) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return;
}

TinyFileSystem::TinyFileSystem(const std::filesystem::path& folder, int kilobytes)
    : folder_(folder) {
  std::filesystem::create_directories(folder);
  // For 64 kilobytes this gives "size=64k,mode=0777"; the mode lets an unprivileged program write
  // there.
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
  if (geteuid() != 0)
    failure_ = "not root: cannot mount a small file system";
  else if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    failure_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
}

TinyFileSystem::~TinyFileSystem() {
  // An empty failure_ means the mount succeeded. MNT_DETACH lets the unmount go ahead even if
  // something still uses the folder.
  if (failure_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

void TinyFileSystem::Fill() const {
  std::FILE* f = std::fopen((folder_ / "filler").c_str(), "wb");
  if (!f) return;
  const std::string block(4096, 'x');
  // Whole blocks until a write falls short; the single bytes after that are flushed one at a time,
  // so that a full disk shows at once instead of hiding in the buffer.
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  // The last partial block.
  while (std::fputc('x', f) != EOF && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    // Links are tested first, because is_directory and is_regular_file follow them and would
    // report the target.
    if (entry.is_symlink())
      files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      files[name] = "<folder>";
    else if (entry.is_regular_file())
      files[name] = ReadText(entry.path().string());
  }
  return files;
}

void InFolder::SetUp() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterized tests have '/' in their names, which would otherwise split the path. The cast is
  // needed as isalnum is undefined for negative values.
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  // The process id keeps test processes running at the same time apart; leftovers under a reused
  // id are cleared below.
  dir_ = std::filesystem::temp_directory_path() /
         ("ddcharge_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  // Open to everyone, so that a program run as an unprivileged user can work in it.
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
}

void InFolder::TearDown() { std::filesystem::remove_all(dir_); }

void InFolder::Write(const std::string& name, const std::string& text) const {
  // A failed ASSERT returns from this function only, so the calling test continues with the
  // failure recorded.
  ASSERT_TRUE(WriteText(Path(name), text)) << name;
}

std::string InFolder::Read(const std::string& name) const { return ReadText(Path(name)); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a break runs to the end of the text: "a\n\nb" gives "a", "" and "b",
    // while "a\n" gives just "a".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

testing::AssertionResult EndsWith(const std::string& text, const std::string& tail) {
  // The size is compared first, as the unsigned subtraction would wrap for a tail longer than
  // text.
  if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n  text: " << testing::PrintToString(text)
                                     << "\n  does not end with: " << testing::PrintToString(tail);
}

namespace {
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream row(line);
  // Splits at every comma, with no handling of quotes. For "a,,b," getline yields "a", "" and "b",
  // and the line below adds the final "".
  for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
  // An empty last field is a field too.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}
}  // namespace

// The rows of a CSV by its heading's names.
std::vector<std::map<std::string, std::string>> Table(const std::string& csv) {
  std::vector<std::map<std::string, std::string>> rows;
  const std::vector<std::string> lines = Lines(csv);
  if (lines.empty()) return rows;
  const std::vector<std::string> heading = Fields(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    rows.emplace_back();
    // A short row lacks the keys of its missing columns, and fields beyond the heading are
    // dropped.
    for (size_t k = 0; k < heading.size() && k < f.size(); ++k) rows.back()[heading[k]] = f[k];
  }
  return rows;
}

bool SanitizedBuild() {
#ifdef DDCHARGE_SANITIZED
  return true;
#else
  return false;
#endif
}
