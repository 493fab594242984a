#include "host/render.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "host/capture.h"
#include "host/notices.h"
#include "host/render_sheet.h"
#include "host/report.h"
#include "host/safe_write.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/gif_reader.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

// The copy of the picture that the child's program lists: one name, always "*.gif".
constexpr const char* PictureName = "PICTURE.GIF";
// A picture is decoded from at most 127000 bytes of codes: a second or two at worst. A
// child still running after this is stuck, and is failed.
constexpr int PictureTimeLimitSeconds = 60;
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
  std::string OutDir;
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
  bool seen[8] = {};
  for (uint8_t c : indices) seen[c & 7] = true;
  r.ShownColors = int(std::count(std::begin(seen), std::end(seen), true));
  const fs::path base = fs::path(Play.OutDir) / r.Output;
  std::string error;
  if (!WriteDisplayPng(base.string() + ".png", &error) ||
      !WriteViewPng(base.string() + "-4x3.png", &error)) {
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

// ---- The parent: children, results, progress.

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One line per field; the texts never hold a line end (screen rows, host messages).
void SaveResult(const RenderResult& r, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "status " << int(r.Status) << "\n"
      << "size " << r.Width << " " << r.Height << " " << r.Colors << " " << r.ShownColors << " "
      << r.Lines << "\n"
      << "message " << r.Message << "\n";
  for (const std::string& note : r.Notes) out << "note " << note << "\n";
}

bool LoadResult(const std::string& path, RenderResult& r) {
  std::ifstream in(path, std::ios::binary);
  bool any = false;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "status") {
      r.Status = RenderStatus(std::clamp(std::atoi(value.c_str()), 0, 2));
      any = true;
    } else if (key == "size") {
      std::istringstream(value) >> r.Width >> r.Height >> r.Colors >> r.ShownColors >> r.Lines;
    } else if (key == "message") {
      r.Message = value;
    } else if (key == "note") {
      r.Notes.push_back(value);
    }
  }
  return any;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

volatile sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }

struct Child {
  size_t Index;
  std::chrono::steady_clock::time_point Started;
  bool Killed;
};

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

}  // namespace

std::vector<std::string> RenderInputFiles(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      files.push_back(input);
      continue;
    }
    std::vector<std::string> found;
    fs::directory_iterator folder(input, ec);
    if (ec) {
      files.push_back(input);  // a folder that cannot be read fails as itself
      continue;
    }
    for (const fs::directory_entry& entry : folder) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".gif" &&
          entry.is_regular_file(ec))
        found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::vector<std::string> RenderOutputNames(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  std::set<std::string> taken = {"index.html"};  // lower case: safe on any file system
  for (const std::string& file : files) {
    std::string stem = fs::path(file).filename().string();
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    for (char& c : stem)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    if (stem.empty() || stem[0] == '.') stem.insert(0, "_");
    std::string name = stem;
    for (int n = 2; taken.count(Lower(name) + ".png") || taken.count(Lower(name) + "-4x3.png") ||
                    Lower(name) == "index";
         ++n)
      name = stem + "-" + std::to_string(n);
    taken.insert(Lower(name) + ".png");
    taken.insert(Lower(name) + "-4x3.png");
    names.push_back(name);
  }
  return names;
}

RenderResult RenderOnePicture(const std::string& file, const std::string& outDir,
                              const std::string& output, const std::string& answers,
                              const std::string& scratch, const MachineSetup& base) {
  RenderResult r;
  r.Input = file;
  r.HostName = fs::path(file).filename().string();
  r.Output = output;
  std::error_code ec;
  r.FileBytes = fs::file_size(file, ec);
  std::string drive = (fs::path(scratch) / "drive-XXXXXX").string();
  if (!mkdtemp(drive.data())) {
    r.Message = "cannot make a folder for the machine's drive";
    return r;
  }
  if (!fs::is_regular_file(file, ec)) {
    r.Message = fs::is_directory(file, ec) ? "a folder that cannot be read"
                : fs::exists(file, ec)     ? "not a file"
                                           : "no such file";
  } else if (!fs::copy_file(file, fs::path(drive) / PictureName, ec)) {
    r.Message = "cannot read it: " + ec.message();
  } else {
    MachineSetup setup = base;
    setup.Drives = {{'C', drive}};
    setup.WorkingDirectory = drive;
    std::string error;
    if (!MachineReset(setup, &error)) {
      r.Message = error;
    } else {
      ProgramReset();
      NoticesReset();
      Play = PlayState{Phase::List, answers, 0, false, false, &r, outDir};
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
  fs::remove_all(drive, ec);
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

int RunRender(const HostOptions& options) {
  const std::vector<std::string> files = RenderInputFiles(options.RenderInputs);
  const std::vector<std::string> outputs = RenderOutputNames(files);
  std::error_code ec;
  fs::create_directories(options.RenderDir, ec);
  if (ec || !fs::is_directory(options.RenderDir)) {
    ReportHostError("cannot make the output folder " + options.RenderDir +
                    (ec ? ": " + ec.message() : ""));
    return HostExitFailure;
  }
  std::string work = (fs::temp_directory_path(ec) / "pictora-batch-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    ReportHostError("cannot make a working folder in " + fs::temp_directory_path(ec).string());
    return HostExitFailure;
  }
  const int jobs =
      options.Jobs > 0 ? options.Jobs : std::max(1, int(std::thread::hardware_concurrency()));
  const bool progress = isatty(STDERR_FILENO);

  std::vector<RenderResult> results(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    results[i].Input = files[i];
    results[i].HostName = fs::path(files[i]).filename().string();
    results[i].Output = outputs[i];
    results[i].FileBytes = fs::file_size(files[i], ec);
    if (ec) results[i].FileBytes = 0;
  }

  struct sigaction interrupt {
  }, previous[3];
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  const int caught[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(caught[i], &interrupt, &previous[i]);
  Interrupted = 0;

  const auto start = std::chrono::steady_clock::now();
  auto lastProgress = start - ProgressInterval;
  std::map<pid_t, Child> running;
  size_t next = 0, done = 0;
  const auto resultPath = [&](size_t i) { return work + "/" + std::to_string(i) + ".result"; };
  const auto errorPath = [&](size_t i) { return work + "/" + std::to_string(i) + ".err"; };
  while (done < files.size() && !Interrupted) {
    while (int(running.size()) < jobs && next < files.size()) {
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        for (int i = 0; i < 3; ++i) sigaction(caught[i], &previous[i], nullptr);
        // Whatever the child has to say is kept for its picture's line, not strewn over the
        // progress bar.
        if (!std::freopen(errorPath(next).c_str(), "w", stderr)) _exit(3);
        const RenderResult r = RenderOnePicture(files[next], options.RenderDir, outputs[next],
                                                options.Answers, work, options.Machine);
        SaveResult(r, resultPath(next));
        std::fflush(nullptr);
        _exit(0);
      }
      if (pid < 0) {
        results[next].Message = "cannot start a process for it";
        ++next;
        ++done;
        continue;
      }
      running[pid] = Child{next++, std::chrono::steady_clock::now(), false};
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    const auto now = std::chrono::steady_clock::now();
    if (pid > 0 && running.count(pid)) {
      const Child child = running[pid];
      running.erase(pid);
      RenderResult& r = results[child.Index];
      const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!exited || !LoadResult(resultPath(child.Index), r)) {
        r.Status = RenderStatus::Failed;
        r.Message = child.Killed
                        ? "still not shown after " + std::to_string(PictureTimeLimitSeconds) + " s"
                    : WIFSIGNALED(status)
                        ? std::string("the renderer crashed (") + strsignal(WTERMSIG(status)) + ")"
                        : "the renderer ended without a result";
        const std::string said = FirstLine(errorPath(child.Index));
        if (!said.empty()) r.Message += ": " + said;
      }
      ++done;
    } else {
      for (auto& [childPid, child] : running) {
        if (!child.Killed && now - child.Started > std::chrono::seconds(PictureTimeLimitSeconds)) {
          kill(childPid, SIGKILL);
          child.Killed = true;
        }
      }
      if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (progress && (now - lastProgress >= ProgressInterval || done == files.size())) {
      lastProgress = now;
      const double seconds = std::chrono::duration<double>(now - start).count();
      std::fprintf(stderr, "\r%s",
                   ProgressLine(done, files.size(), seconds, TerminalColumns() - 1).c_str());
    }
  }
  for (auto& [childPid, child] : running) kill(childPid, SIGKILL);
  for (auto& entry : running) waitpid(entry.first, nullptr, 0);
  for (int i = 0; i < 3; ++i) sigaction(caught[i], &previous[i], nullptr);
  if (progress) std::fputs("\n", stderr);
  fs::remove_all(work, ec);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::string sheet = (fs::path(options.RenderDir) / "index.html").string();
  const std::string html = ContactSheetHtml(results);
  std::string error;
  const bool sheetWritten = WriteFileSafely(sheet, html.data(), html.size(), &error);
  size_t counts[3] = {};
  for (const RenderResult& r : results) ++counts[int(r.Status)];
  for (const RenderResult& r : results) {
    if (r.Status == RenderStatus::Rendered) continue;
    std::printf("%s %s: %s\n", RenderStatusWord(r.Status), r.Input.c_str(), r.Message.c_str());
  }
  std::printf(
      "rendered %zu, refused %zu, failed %zu of %zu pictures in %.1f s (%.1f pictures/s, "
      "%d at once)%s\n",
      counts[0], counts[1], counts[2], files.size(), seconds,
      seconds > 0 ? double(done) / seconds : 0.0, jobs, Interrupted ? "; interrupted" : "");
  if (sheetWritten) std::printf("contact sheet: %s\n", sheet.c_str());
  std::fflush(stdout);
  if (!sheetWritten) ReportHostError(error);
  const bool allAccounted = !Interrupted && counts[2] == 0 && done == files.size();
  return allAccounted && sheetWritten ? 0 : HostExitFailure;
}
