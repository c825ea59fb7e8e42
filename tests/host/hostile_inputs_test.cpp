// metronova render against inputs that are not what they claim and children that misbehave:
// each case ends fast with its exit status and one bounded line, and leaves nothing behind.
// The children are stand-in ffmpeg and ffprobe scripts on PATH.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "test_support.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

constexpr char kFrame[] = "render --layer 32x24 --frame 0 ";

// Names in the folder besides the captured output and the fixtures.
std::vector<std::string> LeftBehind(const fs::path& dir, const std::vector<std::string>& fixtures) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt" &&
        std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end()) {
      names.push_back(name);
    }
  }
  return names;
}

void ExpectOneBoundedLine(const RunResult& r) {
  EXPECT_EQ(r.err.rfind("metronova: ", 0), 0u) << r.err.substr(0, 400);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 400);
  EXPECT_LT(r.err.size(), 700u) << r.err.substr(0, 400);
}

// Whether a process runs: it exists and is not a zombie waiting for a parent to reap it.
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t name_end = line.rfind(") ");
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z' &&
         line[name_end + 2] != 'X';
}

void WriteScript(const fs::path& path, const std::string& body) {
  WriteBytes(path, Ascii("#!/bin/sh\n" + body));
  fs::permissions(path, fs::perms::owner_all);
}

// Files that are not what their option reads: refused at once, by kind, size or shape, the file
// named, before anything is rendered or written.
TEST(HostileInputs, FilesAreRefusedByKindSizeAndShape) {
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((d + "fifo.wav").c_str(), 0600), 0);
  fs::create_directory(d + "folder");
  WriteBytes(d + "dup.json", Ascii(R"({"fps": 24, "fps": 30})"));
  WriteBytes(d + "deep.json", Bytes(1 << 20, '['));
  WriteBytes(d + "long.json", Ascii("{\"fps\": \"" + std::string(1 << 20, 'x')));
  WriteBytes(d + "esc.csv", Ascii("0,\x1b]0;owned\x07\n"));
  WriteBytes(d + "wide.csv", Ascii("0,120\n" + std::string(1 << 20, ',') + "\n"));
  const std::vector<std::string> fixtures = {"fifo",     "fifo.wav",  "folder",  "dup.json",
                                             "deep.json", "long.json", "esc.csv", "wide.csv"};
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--tempo-map /dev/zero", 2,
       "--tempo-map \"/dev/zero\": is a character device, not a tempo map file"},
      {"--tempo-map " + d + "fifo", 2, "fifo\": is a FIFO, not a tempo map file"},
      {"--tempo-map " + d + "folder", 2, "folder\": is a directory, not a tempo map file"},
      {"--tempo-map " + d + "fifo.wav", 2, "fifo.wav\": is a FIFO, not a tempo map file"},
      {"--audio " + d + "fifo.wav -o " + d + "v.mov", 2,
       "--audio \"" + d + "fifo.wav\": is a FIFO, not a sound file"},
      {"--project " + d + "fifo", 2, "fifo\": is a FIFO, not a project file"},
      {"--project " + d + "dup.json", 2, "dup.json\": fps: given twice; keep one of them"},
      {"--project " + d + "deep.json", 2, "nested more than 8 deep; not a project file"},
      {"--project " + d + "long.json", 2, "xxx [...cut]'"},
      {"--tempo-map " + d + "esc.csv", 2, "\"\\x1b]0;owned\\x07\" is not a BPM above 0"},
      {"--tempo-map " + d + "wide.csv", 2, "line 2 (byte 6): a line of 1048576 bytes"},
      {"--fps " + std::string(100000, '9') + "x", 2, "999 [...cut]\": expected"},
      {"-o " + d + std::string(300, 'n') + ".png", 2,
       "a name of 304 bytes, longer than the 255 its folder takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 80));
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = host_test::Run(
        Quote(kCliPath.string()) + " " + kFrame + c.args + " -o " + Quote(d + "out.png"),
        dir.path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 400);
    ExpectOneBoundedLine(r);
    EXPECT_EQ(LeftBehind(dir.path(), fixtures), std::vector<std::string>{});
  }
}

// ffmpeg and ffprobe that hang, stop reading, flood or decode nothing: stopped after the stall
// timeout (or at once), one line, no video, no child left running.
TEST(HostileInputs, ChildrenThatHangOrFloodAreStopped) {
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  fs::create_directories(d + "bin");
  WriteBytes(d + "clip.mov", Ascii("not really a video"));
  constexpr char kVideo[] = "--layer 320x240 --frames 0..3 -o v.mov";
  constexpr char kFootage[] = "--layer clip.mov --frame 0 --max-memory 16G -o v.png";
  // What each stand-in does after writing its process id where the test can find it.
  const std::string pid_file = d + "child.pid";
  const struct {
    const char* what;
    const char* ffmpeg;
    const char* ffprobe;
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      // Frames larger than a pipe holds, so that an encoder that never reads stops the writing.
      {"an encoder that never reads", "exec /bin/sleep 30", nullptr, kVideo, 1,
       "ffmpeg stopped reading frames: it made no progress for 0.5 s and was stopped"},
      {"an encoder that closes its input and hangs", "exec 0<&-; exec /bin/sleep 30", nullptr,
       kVideo, 1, "ffmpeg stopped reading frames: it made no progress for 0.5 s and was stopped"},
      {"an encoder that floods its messages", "exec /usr/bin/yes >&2", nullptr, kVideo, 1,
       "it wrote more than 16 MiB of messages and was stopped"},
      {"an encoder that fails with a long line",
       "/usr/bin/head -c 100000 /dev/zero | /usr/bin/tr '\\0' e >&2; exit 1", nullptr, kVideo, 1,
       "eee [...cut]"},
      {"a probe that hangs", nullptr, "exec /bin/sleep 30", kFootage, 2,
       "clip.mov\": ffprobe did not answer within 0.5 s (--child-timeout)"},
      {"a probe that floods its answer", nullptr, "exec /usr/bin/yes", kFootage, 2,
       "clip.mov\": ffprobe did not answer within 0.5 s"},
      {"a video of no decodable frame", "echo 'Invalid data found' >&2; exit 1",
       "echo '{\"streams\": [{\"width\": 16000, \"height\": 16000, "
       "\"avg_frame_rate\": \"24/1\"}]}'",
       kFootage, 2,
       "clip.mov\": ffmpeg decoded no frame of its 16000x16000 video (exit status 1): Invalid "
       "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pid_file);
    const std::string record = "echo $$ > " + Quote(pid_file) + "\n";
    WriteScript(d + "bin/ffmpeg", record + (c.ffmpeg ? c.ffmpeg : "exit 9") + "\n");
    WriteScript(d + "bin/ffprobe", record + (c.ffprobe ? c.ffprobe : "exit 9") + "\n");
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = host_test::Run("cd " + Quote(d) + " && PATH=" + Quote(d + "bin") + " " +
                                           Quote(kCliPath.string()) +
                                           " render --fps 24 --child-timeout 0.5 " + c.args,
                                       dir.path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 400);
    ExpectOneBoundedLine(r);
    EXPECT_EQ(LeftBehind(dir.path(), {"bin", "clip.mov", "child.pid"}), std::vector<std::string>{});
    const std::string pid = ReadText(pid_file);
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(Running(std::stoi(pid))) << "the stand-in still runs";
  }
}

// However the command ends, even by SIGKILL, its encoder ends with it.
TEST(HostileInputs, ChildrenDieWithTheCommand) {
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  fs::create_directories(d + "bin");
  const std::string pid_file = d + "child.pid";
  WriteScript(d + "bin/ffmpeg", "echo $$ > " + Quote(pid_file) + "\nexec /bin/sleep 30\n");
  const pid_t command = fork();
  ASSERT_GE(command, 0);
  if (command == 0) {
    const std::string path = "PATH=" + d + "bin";
    putenv(const_cast<char*>(path.c_str()));
    const std::string out = d + "v.mov";
    execl(kCliPath.c_str(), "metronova", "render", "--layer", "32x24", "--fps", "24", "--frames",
          "0..3", "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadText(pid_file).find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(command, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(command, &status, 0), command);
  const std::string pid = ReadText(pid_file);
  ASSERT_FALSE(pid.empty());
  // The kernel kills it as its parent goes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (Running(std::stoi(pid)) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Running(std::stoi(pid))) << "ffmpeg outlived the command";
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// --max-memory holds the whole run: jobs that would not fit all at once are fewer, said once;
// and the room a sequence needs is there before it renders.
TEST(HostileInputs, MemoryAndDiskHoldTheWholeRun) {
  TempDir dir;
  const RunResult r = host_test::Run(
      Quote(kCliPath.string()) + " render --layer 400x400 --fps 24 --frames 0..3 --jobs 8 " +
          "--max-memory 4M -q -o " + Quote((dir / "f_%02d.pam").string()),
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "metronova: note: --max-memory 4.0 MiB holds 1 frame job at once, not 4; "
            "rendering with 1\n");
  for (int i = 0; i <= 3; ++i) {
    EXPECT_TRUE(std::filesystem::exists(dir / ("f_0" + std::to_string(i) + ".pam"))) << i;
  }
  // A sequence the disk cannot hold is refused before anything renders.
  const RunResult full = host_test::Run(
      Quote(kCliPath.string()) + " render --layer 1000x1000 --fps 24 --frames 0..9999999 -o " +
          Quote((dir / "g_%07d.f32").string()),
      dir.path());
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("g_%07d.f32\": needs 145.5 TiB, more than the "), std::string::npos)
      << full.err;
  ExpectOneBoundedLine(full);
  EXPECT_FALSE(std::filesystem::exists(dir / "g_0000000.f32"));
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// Files of the folder staged for a sequence (the hidden folder its frames wait in); -1: none.
int StagedFrames(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".metronova-", 0) == 0 && name.ends_with(".frames")) {
      std::error_code ec;
      int count = 0;
      for ([[maybe_unused]] const auto& f : fs::directory_iterator(e.path(), ec)) ++count;
      return count;
    }
  }
  return -1;
}

// Starts a render writing into `dir`; its messages go to stderr.txt there.
pid_t StartRender(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {kCliPath.string(), "render"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err = (dir / "stderr.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A 200-frame sequence rendered again over an older one and stopped at any moment leaves the
// older frames byte for byte and nothing else; a run killed outright leaves its hidden folder,
// which the next run into the folder removes.
TEST(HostileInputs, ASequenceRerunIsAllOrNothing) {
  TempDir dir;
  const std::string pattern = (dir / "f_%03d.pam").string();
  const std::vector<std::string> clip = {"--layer", "32x32", "--fps", "24", "--frames", "0..199",
                                         "--jobs",  "2",     "-q",    "-o", pattern};
  std::vector<std::string> older = clip, newer = clip;
  older.insert(older.end(), {"--set", "Size=30"});
  newer.insert(newer.end(), {"--set", "Size=20"});
  ASSERT_EQ(WaitStatus(StartRender(dir.path(), older)), 0) << ReadText(dir / "stderr.txt");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".pam") names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 200u);
  std::map<std::string, Bytes> frames;
  for (const std::string& name : names) frames[name] = ReadBytes(dir / name);

  // Stopped before the hidden folder exists, and with 1, 60 and 150 frames in it.
  for (const int staged : {-1, 1, 60, 150}) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::to_string(staged) + " staged, signal " + std::to_string(signal));
      const pid_t pid = StartRender(dir.path(), newer);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (StagedFrames(dir.path()) < staged && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(pid, signal);
      EXPECT_EQ(WaitStatus(pid), signal == SIGINT ? 130 : 143);
      EXPECT_EQ(LeftBehind(dir.path(), names), std::vector<std::string>{});
      for (const std::string& name : names) {
        ASSERT_EQ(ReadBytes(dir / name), frames[name]) << name;
      }
    }
  }
  // Killed outright: the frames stay as they were; the next run clears the hidden folder.
  const pid_t pid = StartRender(dir.path(), newer);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (StagedFrames(dir.path()) < 30 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  WaitStatus(pid);
  for (const std::string& name : names) ASSERT_EQ(ReadBytes(dir / name), frames[name]) << name;
  ASSERT_EQ(WaitStatus(StartRender(dir.path(), newer)), 0) << ReadText(dir / "stderr.txt");
  EXPECT_EQ(LeftBehind(dir.path(), names), std::vector<std::string>{});
  EXPECT_NE(ReadBytes(dir / names[100]), frames[names[100]]);
}

}  // namespace
}  // namespace host_test
