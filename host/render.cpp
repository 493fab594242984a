#include "host/render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "host/capture.h"
#include "host/libraries.h"
#include "host/notices.h"
#include "host/output_folder.h"
#include "host/printable.h"
#include "host/render_batch.h"
#include "host/render_manifest.h"
#include "host/render_sheet.h"
#include "host/report.h"
#include "host/safe_write.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/gif_reader.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

RenderTestHooks RenderHooks;

namespace {

// The copy of the picture that the worker's program lists: one name, always "*.gif".
constexpr const char* PictureName = "PICTURE.GIF";
constexpr uint8_t EnterKey = 13;
constexpr uint8_t F0Key = 0x96;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

// ---- The child: one picture played through the viewer.

enum class Phase { List, Viewing, Back, Done };

struct PlayState {
  Phase Step;
  std::string Answers;  // for the size questions, in turn
  size_t AnswersUsed;
  bool BellRang;  // the view's end: the picture is complete
  bool Captured;
  RenderResult* Result;
  int OutFolder;       // the output folder's descriptor
  std::string OutDir;  // its path, as messages name it
};

PlayState Play;

std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  std::istringstream in(CaptureText());
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the picture is, as far as the reader got, and both captures of the screen.
void CaptureScreen() {
  RenderResult& r = *Play.Result;
  Play.Captured = true;
  r.Width = Reader.ImageWidth;
  r.Height = Reader.ImageHeight;
  r.Colors = Reader.Signature.size() == 6 ? Reader.ColorCount : 0;
  const DisplayFrame frame = QueryDisplay();
  r.Lines = frame.Lines;
  std::vector<uint8_t> indices(size_t(DisplayWidth) * size_t(frame.Lines));
  ComposeDisplay(frame, indices.data());
  // The colours of the picture's place only, not of the margin around it.
  const uint32_t w = Raster.HalveWidth    ? (uint32_t(r.Width) + 1) / 2
                     : Raster.DoubleWidth ? 2 * uint32_t(r.Width)
                                          : uint32_t(r.Width);
  const uint32_t h = Raster.HalveHeight ? (uint32_t(r.Height) + 1) / 2 : uint32_t(r.Height);
  const uint32_t placeW = std::min<uint32_t>(w, DisplayWidth);
  const uint32_t placeH = std::min<uint32_t>(h, uint32_t(frame.Lines));
  bool seen[8] = {};
  for (uint32_t y = 0; y < placeH; ++y)
    for (uint32_t x = 0; x < placeW; ++x) seen[indices[size_t(y) * DisplayWidth + x] & 7] = true;
  r.ShownColors = int(std::count(std::begin(seen), std::end(seen), true));
  std::string error;
  const auto write = [&](const std::string& name, const std::vector<uint8_t>& png) {
    const std::string shown = (fs::path(Play.OutDir) / name).string();
    if (png.empty()) {
      error = "cannot write " + shown + ": PNG encoding failed";
      return false;
    }
    return WriteOutputFile(Play.OutFolder, name, png.data(), png.size(), shown, &error);
  };
  if (!write(r.Output + ".png", EncodeDisplayPng()) ||
      !write(r.Output + "-4x3.png", EncodeViewPng())) {
    r.Status = RenderStatus::Failed;
    r.Message = error;
  }
}

// The program waits for a key: what it waits for decides the key.
void PlayWaitInput() {
  for (std::string& notice : TakeNotices(true)) Play.Result->Notes.push_back(std::move(notice));
  switch (Play.Step) {
    case Phase::List:
      KeyboardPush(EnterKey);
      Play.Step = Phase::Viewing;
      return;
    case Phase::Viewing: {
      if (Play.BellRang) {
        CaptureScreen();
        if (Play.Result->Message.empty()) Play.Result->Status = RenderStatus::Rendered;
        KeyboardPush(' ');
        Play.Step = Phase::Back;
        return;
      }
      const std::vector<std::string> rows = ScreenRows();
      const DisplayFrame frame = QueryDisplay();
      const std::string cursorRow = frame.CursorRow < rows.size() ? rows[frame.CursorRow] : "";
      if (cursorRow.find("? [Y]") != std::string::npos) {
        const char answer =
            Play.AnswersUsed < Play.Answers.size() ? Play.Answers[Play.AnswersUsed++] : 0;
        KeyboardPush(answer ? uint8_t(answer) : EnterKey);
        return;
      }
      for (const std::string& row : rows) {
        const size_t press = row.find("Press any key");
        if (press == std::string::npos) continue;
        CaptureScreen();
        if (Play.Result->Message.empty()) {
          Play.Result->Status = RenderStatus::Refused;
          Play.Result->Message = Trimmed(row.substr(0, press));
        }
        KeyboardPush(' ');
        Play.Step = Phase::Back;
        return;
      }
      CaptureScreen();
      Play.Result->Status = RenderStatus::Failed;
      Play.Result->Message = "the program waited for a key with nothing to answer on the screen";
      Play.Step = Phase::Done;
      KeyboardPushBreak();
      return;
    }
    case Phase::Back:
      KeyboardPush(F0Key);
      Play.Step = Phase::Done;
      return;
    case Phase::Done: KeyboardPushBreak(); return;
  }
}

void PlayBell() {
  if (Play.Step == Phase::Viewing) Play.BellRang = true;
}

// ---- Copying what the reader can take.

std::string Reason(int code) { return std::strerror(code); }

// At most RenderReadLimit bytes of file as drive/PICTURE.GIF; "" or why not. Opened
// without waiting (a FIFO would hang the worker) and looked at once open.
std::string CopyPicture(const std::string& file, const std::string& drive, uint64_t& bytes) {
  const int in = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    const int code = errno;
    std::error_code ec;
    if (code == ENOENT) return fs::is_symlink(file, ec) ? "a link to no file" : "no such file";
    return "cannot read it: " + Reason(code);
  }
  struct stat st;
  if (fstat(in, &st) != 0) {
    const int code = errno;
    close(in);
    return "cannot read it: " + Reason(code);
  }
  if (!S_ISREG(st.st_mode)) {
    close(in);
    return S_ISDIR(st.st_mode) ? "a folder that cannot be read" : "not a file";
  }
  bytes = uint64_t(st.st_size);
  const std::string copy = drive + "/" + PictureName;
  const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int code = errno;
    close(in);
    return "cannot copy it for the machine's drive: " + Reason(code);
  }
  uint64_t left = std::min<uint64_t>(bytes, RenderReadLimit);
  std::string why;
  bool plain = false;  // copy_file_range refused (another file system, an old kernel)
  while (left > 0 && why.empty()) {
    ssize_t n = -1;
    if (!plain) {
      n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
    } else {
      char buffer[65536];
      n = read(in, buffer, size_t(std::min<uint64_t>(left, sizeof buffer)));
      if (n > 0 && !WriteWhole(out, buffer, size_t(n)))
        why = "cannot copy it for the machine's drive: " + Reason(errno);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && why.empty()) why = "cannot read it: " + Reason(errno);
    if (n == 0) break;  // shorter than it said: the file shrank meanwhile
    if (n > 0) left -= uint64_t(n);
  }
  close(in);
  if (close(out) != 0 && why.empty())
    why = "cannot copy it for the machine's drive: " + Reason(errno);
  return why;
}

// ---- What a worker sends back: a frame of a length and the fields, texts with their
// lengths, so any byte a text holds arrives as it was.

void PutNumber(std::string& out, int64_t n) { out.append(reinterpret_cast<const char*>(&n), 8); }

void PutText(std::string& out, const std::string& text) {
  PutNumber(out, int64_t(text.size()));
  out += text;
}

std::string EncodeResult(const RenderResult& r) {
  std::string body;
  for (int64_t n : {int64_t(r.Status), int64_t(r.FileBytes), int64_t(r.Width), int64_t(r.Height),
                    int64_t(r.Colors), int64_t(r.ShownColors), int64_t(r.Lines)})
    PutNumber(body, n);
  PutText(body, r.Message);
  PutText(body, r.Sha256);
  PutNumber(body, int64_t(r.Notes.size()));
  for (const std::string& note : r.Notes) PutText(body, note);
  std::string frame;
  PutNumber(frame, int64_t(body.size()));
  return frame + body;
}

struct FrameReader {
  const std::string& Bytes;
  size_t At;
  bool Ok = true;
  int64_t Number() {
    int64_t n = 0;
    if (At + 8 > Bytes.size()) {
      Ok = false;
      return 0;
    }
    std::memcpy(&n, Bytes.data() + At, 8);
    At += 8;
    return n;
  }
  std::string Text() {
    const int64_t size = Number();
    if (!Ok || size < 0 || uint64_t(size) > Bytes.size() - At) {
      Ok = false;
      return "";
    }
    std::string text = Bytes.substr(At, size_t(size));
    At += size_t(size);
    return text;
  }
};

// A whole frame at the start of bytes: its size, else 0 (more is to come).
size_t FrameSize(const std::string& bytes) {
  if (bytes.size() < 8) return 0;
  int64_t body = 0;
  std::memcpy(&body, bytes.data(), 8);
  return bytes.size() - 8 >= uint64_t(body) ? 8 + size_t(body) : 0;
}

bool DecodeResult(const std::string& frame, RenderResult& r) {
  FrameReader in{frame, 8};
  const int64_t status = in.Number();
  r.FileBytes = uint64_t(in.Number());
  r.Width = int(in.Number());
  r.Height = int(in.Number());
  r.Colors = int(in.Number());
  r.ShownColors = int(in.Number());
  r.Lines = int(in.Number());
  r.Message = in.Text();
  r.Sha256 = in.Text();
  const int64_t notes = in.Number();
  r.Notes.clear();
  for (int64_t i = 0; in.Ok && i < notes; ++i) r.Notes.push_back(in.Text());
  r.Status = RenderStatus(std::clamp<int64_t>(status, 0, 2));
  return in.Ok;
}

bool WriteAll(int fd, const std::string& bytes) {
  return WriteWhole(fd, bytes.data(), bytes.size());
}

bool ReadAll(int fd, void* data, size_t size) { return ReadWhole(fd, data, size) == ssize_t(size); }

// ---- The parent: workers, results, progress.

volatile sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }

// A worker process and the picture it is on.
struct Worker {
  pid_t Pid = -1;
  int Jobs = -1;     // the pictures to render: an index each (the write end)
  int Results = -1;  // a frame for each (the read end)
  int Said = -1;     // its standard error, a file kept for the picture's message
  bool Busy = false;
  bool Retiring = false;  // ends after its picture: no more for it
  bool Killed = false;
  RenderItem Item;  // the picture it is on
  std::chrono::steady_clock::time_point Started;
  std::string Received;
};

// What the worker wrote on its standard error for the picture it was on: its first line.
std::string FirstLineSaid(int said) {
  char text[512];
  const ssize_t n = pread(said, text, sizeof text - 1, 0);
  if (n <= 0) return "";
  std::string line(text, size_t(n));
  return line.substr(0, line.find('\n'));
}

// The size of an input a worker could not say, as far as it can be known here.
uint64_t InputBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Duration(double seconds) {
  const long s = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// Standard streams the process was started without: the descriptors are taken, so no
// file or pipe of the batch becomes "standard output", and writes to them fail as they
// would have.
void HoldClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

RenderResult RenderOnePicture(const std::string& file, int outFolder, const std::string& outDir,
                              const std::string& output, const std::string& answers,
                              const std::string& drive, const MachineSetup& base) {
  RenderResult r;
  r.Input = file;
  r.HostName = fs::path(file).filename().string();
  r.Output = output;
  r.Message = CopyPicture(file, drive, r.FileBytes);
  if (r.Message.empty()) {
    // Of the whole file, where the copy holds what the reader can take.
    r.Sha256 = FileSha256(file);
    MachineSetup setup = base;
    setup.Drives = {{'C', drive}};
    setup.WorkingDirectory = drive;
    std::string error;
    if (!MachineReset(setup, &error)) {
      r.Message = error;
    } else {
      ProgramReset();
      NoticesReset();
      Play = PlayState{Phase::List, answers, 0, false, false, &r, outFolder, outDir};
      Host = HostLink{PlayWaitInput, nullptr, PlayBell};
      const int code = RunProgram(ProgramEntry);
      Host = HostLink{};
      if (!Play.Captured) {
        // Ended without waiting for a key ("Insufficient memory available!" and the like):
        // the screen says why.
        CaptureScreen();
        std::string last;
        for (const std::string& row : ScreenRows())
          if (!Trimmed(row).empty()) last = Trimmed(row);
        r.Status = code == 0 ? RenderStatus::Refused : RenderStatus::Failed;
        r.Message =
            last.empty() ? "the program ended with exit code " + std::to_string(code) : last;
      } else if (code != 0 && r.Status != RenderStatus::Failed) {
        r.Status = RenderStatus::Failed;
        r.Message = Runtime.ErrorReport.empty()
                        ? "the program ended with exit code " + std::to_string(code)
                        : Runtime.ErrorReport;
      }
    }
  }
  unlink((drive + "/" + PictureName).c_str());
  Play = PlayState{};
  return r;
}

std::string ProgressLine(size_t done, size_t total, double seconds, int width) {
  const std::string count = std::to_string(done) + "/" + std::to_string(total);
  std::string rate = "--/s", left = "--:-- left";
  if (done > 0 && seconds > 0) {
    const double perSecond = double(done) / seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f/s", perSecond);
    rate = text;
    left = Duration(double(total - done) / perSecond) + " left";
  }
  const int bar = std::max(10, width - int(count.size() + rate.size() + left.size()) - 5);
  const int filled = total ? int(double(bar) * double(done) / double(total)) : bar;
  std::string line = count + " [" + std::string(size_t(filled), '=');
  if (filled < bar) line += ">" + std::string(size_t(bar - filled - 1), ' ');
  return line + "] " + rate + " " + left;
}

namespace {

// A worker's life: the index of a picture at a time, its result back; it ends when no more
// come, when its result cannot be sent, and after a picture that failed, which may have
// left the machine in any state.
// A picture to render, as a worker is given it: its path and its output name.
std::string EncodeJob(const RenderItem& item) {
  std::string job;
  PutText(job, item.Path);
  PutText(job, item.Output);
  return job;
}

bool ReadJob(int fd, std::string& path, std::string& output) {
  for (std::string* text : {&path, &output}) {
    int64_t size = 0;
    if (!ReadAll(fd, &size, sizeof size) || size < 0 || size > (int64_t(1) << 24)) return false;
    text->resize(size_t(size));
    if (size > 0 && !ReadAll(fd, text->data(), size_t(size))) return false;
  }
  return true;
}

[[noreturn]] void WorkerMain(int jobs, int results, int outFolder, const HostOptions& options,
                             const std::string& work) {
  std::string drive = work + "/drive-XXXXXX";
  const bool haveDrive = mkdtemp(drive.data()) != nullptr;
  for (std::string file, output; ReadJob(jobs, file, output);) {
    // Only this picture's words are kept on the standard error.
    if (ftruncate(STDERR_FILENO, 0) == 0) lseek(STDERR_FILENO, 0, SEEK_SET);
    RenderResult r;
    if (RenderHooks.BeforePicture) RenderHooks.BeforePicture(file);
    if (haveDrive) {
      r = RenderOnePicture(file, outFolder, options.RenderDir, output, options.Answers, drive,
                           options.Machine);
    } else {
      r.Message = "cannot make a folder for the machine's drive";
    }
    std::fflush(nullptr);
    if (!WriteAll(results, EncodeResult(r)) || r.Status == RenderStatus::Failed) break;
  }
  if (haveDrive) rmdir(drive.c_str());
  _exit(0);
}

}  // namespace

int RunRender(const HostOptions& options) {
  HoldClosedStandardStreams();
  // The pictures come from the walk one at a time and go into the manifest as they end:
  // nothing of a picture is kept here once it is recorded.
  RenderBatch batch(options);
  std::string error;
  // Opened once here, before anything is made, for every worker to inherit.
  if (!LoadRenderLibraries(&error)) {
    ReportHostError("cannot render: " + error);
    return HostExitFailure;
  }
  if (!batch.Start(&error)) {
    ReportHostError(error);
    return HostExitFailure;
  }
  const int outFolder = batch.Folder();
  std::error_code ec;
  std::string work = (fs::temp_directory_path(ec) / "pictora-batch-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    ReportHostError("cannot make a working folder in " + fs::temp_directory_path(ec).string());
    return HostExitFailure;
  }
  const int jobs =
      options.Jobs > 0 ? options.Jobs : std::max(1, int(std::thread::hardware_concurrency()));
  const bool progress = isatty(STDERR_FILENO);

  struct sigaction interrupt {
  }, ignore{}, previous[3], previousPipe{};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  const int caught[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(caught[i], &interrupt, &previous[i]);
  // A worker gone is seen as the end of its pipe, and the summary's reader gone as a write
  // that fails: neither ends the batch by a signal.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
  Interrupted = 0;

  const auto start = std::chrono::steady_clock::now();
  auto lastProgress = start - ProgressInterval;
  std::vector<Worker> workers;
  size_t done = 0;
  const size_t total = batch.ToRender();
  size_t counts[3] = {};
  std::vector<std::string> problems;  // a line for each picture not rendered
  bool recorded = true;               // every outcome is in the manifest
  std::string recordError;

  // The one place an input is picked: the next picture to render, or none.
  const auto pickInput = [&]() -> std::optional<RenderItem> {
    RenderItem item;
    if (!recorded || !batch.Next(item)) return std::nullopt;
    return item;
  };
  // The one place a picture's outcome is known: counted, and into the manifest.
  const auto finished = [&](RenderResult& r) {
    ++counts[int(r.Status)];
    if (r.Status != RenderStatus::Rendered)
      problems.push_back(std::string(RenderStatusWord(r.Status)) + " " + PrintableText(r.Input) +
                         ": " + PrintableText(r.Message));
    if (recorded && !batch.Record(r, &recordError)) recorded = false;
    ++done;
  };

  const auto startWorker = [&](Worker& w) {
    int jobPipe[2], resultPipe[2];
    // A file of its own, nameless once open: a worker started in a gone one's place never
    // shares it (nor empties it) with one still at work.
    std::string saidPath = work + "/said-XXXXXX";
    w.Said = mkostemp(saidPath.data(), O_CLOEXEC);
    if (w.Said < 0) return false;
    unlink(saidPath.c_str());
    if (pipe2(jobPipe, O_CLOEXEC) != 0) return close(w.Said), false;
    if (pipe2(resultPipe, O_CLOEXEC) != 0) {
      close(jobPipe[0]);
      close(jobPipe[1]);
      return close(w.Said), false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < 3; ++i) sigaction(caught[i], &previous[i], nullptr);
      sigaction(SIGPIPE, &previousPipe, nullptr);
      // The other workers' pipes are theirs alone: held here, a worker's end would never
      // be seen.
      for (const Worker& other : workers) {
        if (&other == &w) continue;
        for (int fd : {other.Jobs, other.Results, other.Said})
          if (fd >= 0) close(fd);
      }
      close(jobPipe[1]);
      close(resultPipe[0]);
      // Whatever the worker has to say is kept for its picture's line, not strewn over the
      // progress bar.
      dup2(w.Said, STDERR_FILENO);
      WorkerMain(jobPipe[0], resultPipe[1], outFolder, options, work);
    }
    close(jobPipe[0]);
    close(resultPipe[1]);
    if (pid < 0) {
      close(jobPipe[1]);
      close(resultPipe[0]);
      return close(w.Said), false;
    }
    w.Pid = pid;
    w.Jobs = jobPipe[1];
    w.Results = resultPipe[0];
    return true;
  };
  const auto give = [&](Worker& w, const RenderItem& item) {
    w.Busy = true;
    w.Killed = false;
    w.Item = item;
    w.Started = std::chrono::steady_clock::now();
    w.Received.clear();
    if (!WriteAll(w.Jobs, EncodeJob(item))) {
      // Gone already: its pipe's end says so, and the picture fails with it.
      w.Retiring = true;
    }
  };
  // A worker ended on a picture may have been writing one of its outputs: what it left
  // beside them goes.
  const auto sweep = [&](const Worker& w) {
    for (const char* ending : {".png", "-4x3.png"})
      RemoveOutputTemporaries(outFolder, w.Item.Output + ending, w.Pid);
  };
  // A worker whose pipe ended: reaped, and its picture (if it was on one) failed.
  const auto reap = [&](Worker& w) {
    int status = 0;
    while (waitpid(w.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (w.Busy) {
      sweep(w);
      RenderResult r = RenderResultOf(w.Item, options.StdinPicture);
      r.FileBytes = InputBytes(w.Item.Path);
      r.Status = RenderStatus::Failed;
      r.Message =
          w.Killed ? "still not shown after " + std::to_string(RenderHooks.TimeLimitSeconds) + " s"
          : WIFSIGNALED(status)
              ? std::string("the renderer crashed (") + strsignal(WTERMSIG(status)) + ")"
              : "the renderer ended without a result";
      const std::string said = FirstLineSaid(w.Said);
      if (!said.empty()) r.Message += ": " + said;
      w.Busy = false;
      finished(r);
    }
    for (int fd : {w.Jobs, w.Results, w.Said})
      if (fd >= 0) close(fd);
    w.Pid = -1;
  };

  bool inputsLeft = true;
  while (!Interrupted) {
    // Every idle worker gets a picture, and new workers start while pictures are left.
    for (Worker& w : workers) {
      if (w.Busy || w.Retiring || !inputsLeft) continue;
      const std::optional<RenderItem> item = pickInput();
      if (!item) {
        inputsLeft = false;
        break;
      }
      give(w, *item);
    }
    while (inputsLeft) {
      const size_t active = size_t(std::count_if(workers.begin(), workers.end(),
                                                 [](const Worker& w) { return !w.Retiring; }));
      if (active >= size_t(jobs)) break;
      const std::optional<RenderItem> item = pickInput();
      if (!item) {
        inputsLeft = false;
        break;
      }
      Worker w;
      if (!startWorker(w)) {
        RenderResult r = RenderResultOf(*item, options.StdinPicture);
        r.FileBytes = InputBytes(item->Path);
        r.Message = "cannot start a process for it";
        finished(r);
        continue;
      }
      workers.push_back(std::move(w));
      give(workers.back(), *item);
    }
    if (workers.empty()) break;

    std::vector<pollfd> watched;
    for (const Worker& w : workers) watched.push_back({w.Results, POLLIN, 0});
    const int ready = poll(watched.data(), watched.size(), int(ProgressInterval.count()));
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; ready > 0 && i < workers.size(); ++i) {
      if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker& w = workers[i];
      char buffer[65536];
      const ssize_t n = read(w.Results, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        reap(w);
        continue;
      }
      w.Received.append(buffer, size_t(n));
      if (const size_t size = FrameSize(w.Received); size > 0 && w.Busy) {
        RenderResult r = RenderResultOf(w.Item, options.StdinPicture);
        if (!DecodeResult(w.Received.substr(0, size), r)) {
          r.Status = RenderStatus::Failed;
          r.Message = "the renderer sent no result";
        }
        w.Received.erase(0, size);
        w.Busy = false;
        // A failed picture may have left the machine in any state: its worker ends.
        if (r.Status == RenderStatus::Failed) w.Retiring = true;
        finished(r);
      }
    }
    workers.erase(
        std::remove_if(workers.begin(), workers.end(), [](const Worker& w) { return w.Pid < 0; }),
        workers.end());
    for (Worker& w : workers) {
      if (w.Busy && !w.Killed &&
          now - w.Started > std::chrono::seconds(RenderHooks.TimeLimitSeconds)) {
        kill(w.Pid, SIGKILL);
        w.Killed = true;
      }
      // No more pictures for it: the end of its pipe tells it to end.
      if (!w.Busy && (w.Retiring || !inputsLeft) && w.Jobs >= 0) {
        close(w.Jobs);
        w.Jobs = -1;
        w.Retiring = true;
      }
    }
    if (progress && (now - lastProgress >= ProgressInterval || done == total)) {
      lastProgress = now;
      const double seconds = std::chrono::duration<double>(now - start).count();
      std::fprintf(stderr, "\r%s",
                   ProgressLine(done, total, seconds, TerminalColumns() - 1).c_str());
    }
  }
  for (Worker& w : workers) {
    kill(w.Pid, SIGKILL);
    if (w.Busy) {
      while (waitpid(w.Pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      sweep(w);
      w.Busy = false;  // interrupted: its picture is not accounted
    }
    reap(w);
  }
  for (int i = 0; i < 3; ++i) sigaction(caught[i], &previous[i], nullptr);
  if (progress) std::fputs("\n", stderr);
  fs::remove_all(work, ec);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::string sheet;
  const bool sheetWritten = batch.Finish(sheet, &error);
  for (const std::string& line : problems) std::printf("%s\n", line.c_str());
  // Pictures a resumed run found done count as they came out before.
  const size_t resumed = batch.Resumed(), resumedRefused = batch.ResumedRefused();
  char rate[64] = "";
  if (done > 0 && seconds > 0)
    std::snprintf(rate, sizeof rate, "%.1f pictures/s, ", double(done) / seconds);
  const std::string before = resumed ? "; " + std::to_string(resumed) + " done before" : "";
  std::printf(
      "rendered %zu, refused %zu, failed %zu of %zu pictures in %.1f s (%s%d at once)%s%s\n",
      counts[0] + resumed - resumedRefused, counts[1] + resumedRefused, counts[2], total + resumed,
      seconds, rate, jobs, before.c_str(), Interrupted ? "; interrupted" : "");
  if (sheetWritten && !sheet.empty())
    std::printf("contact sheet: %s\n", PrintableText(sheet).c_str());
  if (sheetWritten && sheet.empty())
    std::printf("contact sheet: pictora --render-index %s, once every shard is done\n",
                PrintableText(options.RenderDir).c_str());
  const bool summaryWritten = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int summaryError = errno;
  sigaction(SIGPIPE, &previousPipe, nullptr);
  if (!recorded) ReportHostError(recordError);
  if (!sheetWritten) ReportHostError(error);
  if (!summaryWritten)
    ReportHostError("cannot write the summary to standard output: " + Reason(summaryError));
  const bool allAccounted = !Interrupted && counts[2] == 0 && done == total && recorded;
  return allAccounted && sheetWritten && summaryWritten ? 0 : HostExitFailure;
}

int RunRenderIndex(const HostOptions& options) {
  const std::string& dir = options.RenderIndexDir;
  const std::vector<std::string> manifests = ManifestsIn(dir);
  if (manifests.empty()) {
    ReportHostError("no manifest in " + dir + " (manifest.jsonl or manifest-K-of-N.jsonl)");
    return HostExitFailure;
  }
  std::string error;
  const int folder = OpenOutputFolder(dir, &error);
  size_t pictures = 0;
  const bool written = folder >= 0 && WriteContactSheet(folder, dir, manifests, &pictures, &error);
  if (folder >= 0) close(folder);
  if (!written) {
    ReportHostError(error);
    return HostExitFailure;
  }
  std::printf("%zu pictures from %zu %s: contact sheet %s\n", pictures, manifests.size(),
              manifests.size() == 1 ? "manifest" : "manifests",
              PrintableText((fs::path(dir) / "index.html").string()).c_str());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : HostExitFailure;
}
