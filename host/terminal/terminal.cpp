// The terminal front-end. One thread: the program runs and calls the host hooks, and the
// terminal is served from inside them, as the window is. A wait for a key brings the
// terminal up to date and sleeps in poll() on the terminal's input and a pipe that the
// signal handlers write to, with no timeout unless an Esc waits for the rest of its
// sequence; a key-status poll, which the decoder makes once per code, looks at the clock
// only every few hundred calls and then reads the keys and shows the drawing as it goes,
// as often as the link to the terminal allows.
//
// The terminal is left as found on every way out: the end of RunTerminal (normal end,
// user break, run-time error), exit() from anywhere, SIGTERM, SIGHUP and SIGINT (which
// end the program as a user break through its exit chain) and the signals of a crash
// (the terminal restored from the handler, then the signal goes on to whoever had it).
// SIGTSTP from outside gives the terminal back until SIGCONT.
#include "host/terminal/terminal.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/interactive.h"
#include "host/report.h"
#include "host/terminal/keys.h"
#include "host/terminal/picture.h"
#include "host/terminal/screen.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

extern char** environ;

namespace {

constexpr uint64_t PumpIntervalMs = 10;  // keys while drawing: Escape, Ctrl+C
// The drawing shown during decoding: at most 20 times a second, and never more than a
// fifth of the time goes into writing it, so a slow link slows the redraws, not the view.
constexpr uint64_t FrameIntervalMs = 50;
constexpr uint64_t FrameCostShare = 4;
// How long the terminal has to answer the queries at start; one that never answers costs
// this once.
constexpr int DetectTimeoutMs = 300;
// A notice on the last row: a few seconds; what the machine could not show, longer.
constexpr uint64_t NoticeMs = 2000;
constexpr uint64_t LimitNoticeMs = 5000;

struct TerminalState {
  int In, Out;
  bool InIsTerminal;
  bool HaveTermios;
  termios Saved, Raw;
  bool Entered;     // the alternate screen and the modes are on
  bool OutputDead;  // the terminal has gone (hang-up, closed pipe): nothing more is written

  TermGraphics Graphics;
  Multiplexer Inside;  // tmux or screen between the program and the terminal
  TermColours Colours;
  bool OnlyBlocks;    // the Linux console's font: half blocks only
  bool CursorShapes;  // the terminal takes DECSCUSR
  int Columns, Rows;
  int CellWidth, CellHeight;  // pixels; 0 not known

  // What the terminal shows.
  TermGrid Shown, Want;
  bool PictureShown;  // a sixel or kitty picture is on it
  bool HaveScreen;
  bool NeedFull;  // start, resize, continue: everything again
  uint64_t Generation;
  CursorLook Cursor;
  bool CursorKnown;
  std::vector<uint8_t> Indices;
  uint8_t Codes[DisplayColumns * DisplayRows];
  TermCell Cells[DisplayColumns * DisplayRows];
  std::string Output;
  uint64_t LastPresent, FrameCost;
  // The interactive host's notice on the terminal's last row, until NoticeUntil (0 none).
  std::string NoticeText;
  uint64_t NoticeUntil;
  bool NoticeChanged;  // the last row is to be drawn again

  // Input (the keys' order, the script, Alt+S: host/interactive.h).
  TermKeys Keys;
  uint64_t KeysSince;  // when the bytes waiting for the rest of a sequence came
  bool Closed;
};

TerminalState Term;

// ---- What signal handlers reach: globals set before any handler is installed.

volatile sig_atomic_t StopSignal;    // SIGTERM, SIGHUP or SIGINT came
volatile sig_atomic_t HangUp;        // SIGHUP: the terminal is gone
volatile sig_atomic_t ResizeSignal;  // SIGWINCH
volatile sig_atomic_t ContinueSignal;
int WakePipe[2] = {-1, -1};
char RestoreBytes[128];
size_t RestoreLength;
volatile sig_atomic_t RestorePending;  // the terminal is in our modes
int RestoreIn = -1, RestoreOut = -1;
termios RestoreTermios;
bool RestoreHaveTermios;

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP};
constexpr int StopSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int OtherSignals[] = {SIGWINCH, SIGCONT, SIGPIPE, SIGTSTP};
struct sigaction PreviousCrash[std::size(CrashSignals)];
struct sigaction PreviousStop[std::size(StopSignals)];
struct sigaction PreviousOther[std::size(OtherSignals)];

// Async-signal-safe: write() and tcsetattr() only.
void RestoreNow() {
  if (!RestorePending) return;
  RestorePending = 0;
  // Even after a hang-up: a terminal that is really gone fails the write at once.
  size_t done = 0;
  while (done < RestoreLength) {
    const ssize_t n = write(RestoreOut, RestoreBytes + done, RestoreLength - done);
    if (n > 0) {
      done += size_t(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  if (RestoreHaveTermios) tcsetattr(RestoreIn, TCSANOW, &RestoreTermios);
}

void Wake() {
  const int saved = errno;
  const char byte = 0;
  if (WakePipe[1] >= 0) [[maybe_unused]]
    ssize_t n = write(WakePipe[1], &byte, 1);
  errno = saved;
}

void OnCrash(int signal, siginfo_t* info, void*) {
  RestoreNow();
  size_t i = 0;
  while (i < std::size(CrashSignals) && CrashSignals[i] != signal) ++i;
  if (i < std::size(CrashSignals)) sigaction(signal, &PreviousCrash[i], nullptr);
  // A fault comes again from the same instruction, now to the handler it had before
  // (the sanitizers' report, or the default core); a sent signal is sent again.
  if (info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGQUIT ||
      signal == SIGTRAP)
    raise(signal);
}

void OnStop(int signal) {
  // A second one while the first is still being handled: the user means it.
  if (StopSignal) {
    RestoreNow();
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  if (signal == SIGHUP) HangUp = 1;
  StopSignal = signal;
  Wake();
}

void OnOther(int signal) {
  if (signal == SIGWINCH) ResizeSignal = 1;
  if (signal == SIGCONT) ContinueSignal = 1;
  if (signal == SIGTSTP) {
    // Stopped from outside (the keyboard's Ctrl+Z is the machine's): the shell gets its
    // terminal back meanwhile; SIGCONT takes it again.
    const int saved = errno;
    RestoreNow();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    struct sigaction again {};
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    again.sa_handler = OnOther;
    sigaction(SIGTSTP, &again, nullptr);
    errno = saved;
  }
  Wake();
}

void InstallSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = OnCrash;
  for (size_t i = 0; i < std::size(CrashSignals); ++i)
    sigaction(CrashSignals[i], &action, &PreviousCrash[i]);
  // No SA_RESTART: a write blocked on a stalled link returns, and the loop sees the stop.
  struct sigaction stop {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = OnStop;
  for (size_t i = 0; i < std::size(StopSignals); ++i)
    sigaction(StopSignals[i], &stop, &PreviousStop[i]);
  struct sigaction other {};
  sigemptyset(&other.sa_mask);
  other.sa_flags = SA_RESTART;
  other.sa_handler = OnOther;
  for (size_t i = 0; i < std::size(OtherSignals); ++i) {
    // A pipe closed under the output is an error of write(), not the end of the process.
    if (OtherSignals[i] == SIGPIPE) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, &PreviousOther[i]);
    } else {
      sigaction(OtherSignals[i], &other, &PreviousOther[i]);
    }
  }
}

void RemoveSignals() {
  for (size_t i = 0; i < std::size(CrashSignals); ++i)
    sigaction(CrashSignals[i], &PreviousCrash[i], nullptr);
  for (size_t i = 0; i < std::size(StopSignals); ++i)
    sigaction(StopSignals[i], &PreviousStop[i], nullptr);
  for (size_t i = 0; i < std::size(OtherSignals); ++i)
    sigaction(OtherSignals[i], &PreviousOther[i], nullptr);
}

void RestoreAtExit() { RestoreNow(); }

// ---- Time and output.

uint64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

void WriteAll(const char* data, size_t size) {
  size_t done = 0;
  while (done < size && !Term.OutputDead) {
    const ssize_t n = write(Term.Out, data + done, size - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      // A stop signal: the rest of this frame is not worth waiting for.
      if (StopSignal) break;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{Term.Out, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      Term.OutputDead = true;
    }
  }
  if (HangUp) Term.OutputDead = true;
}

void Flush() {
  WriteAll(Term.Output.data(), Term.Output.size());
  Term.Output.clear();
}

// ---- The terminal's size and kind.

void ReadSize() {
  winsize size{};
  bool known = ioctl(Term.Out, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
  if (!known) known = ioctl(Term.In, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
  if (known) {
    Term.Columns = size.ws_col;
    Term.Rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      Term.CellWidth = size.ws_xpixel / size.ws_col;
      Term.CellHeight = size.ws_ypixel / size.ws_row;
    }
  } else {
    const char* columns = std::getenv("COLUMNS");
    const char* lines = std::getenv("LINES");
    Term.Columns = columns ? std::atoi(columns) : 0;
    Term.Rows = lines ? std::atoi(lines) : 0;
    if (Term.Columns <= 0) Term.Columns = DisplayColumns;
    if (Term.Rows <= 0) Term.Rows = DisplayRows;
  }
  Term.Columns = std::clamp(Term.Columns, 1, 1000);
  Term.Rows = std::clamp(Term.Rows, 1, 1000);
}

bool Small() { return Term.Columns < DisplayColumns || Term.Rows < DisplayRows; }

// Rows the machine's screen may use: a small terminal keeps its last row for the notice.
int UsableRows() { return Small() ? std::max(Term.Rows - 1, 1) : Term.Rows; }

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// A multiplexer says so in the environment; over ssh only its TERM is passed on.
Multiplexer FindMultiplexer() {
  const std::string term = EnvOr("TERM", "");
  if (!EnvOr("TMUX", "").empty() || term.starts_with("tmux")) return Multiplexer::Tmux;
  if (!EnvOr("STY", "").empty() || term.starts_with("screen")) return Multiplexer::Screen;
  return Multiplexer::None;
}

// Sixel or kitty graphics by the terminal's name alone, for one that does not answer.
TermGraphics GraphicsFromEnvironment() {
  // Under a multiplexer the names (KITTY_WINDOW_ID, say) are those of the terminal outside.
  if (Term.Inside != Multiplexer::None) return TermGraphics::Symbols;
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
  TermGraphics graphics = TermGraphics::Symbols;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    graphics = TermGraphics::Kitty;
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
    graphics = TermGraphics::Sixel;
  chafa_term_info_unref(info);
  return graphics;
}

void TakeKeys(const std::vector<KeyResult>& keys);

// Asks the terminal what it can do: the kitty graphics query, the cell size, and the
// device attributes, which every terminal answers and answers last. Keys typed meanwhile
// are kept.
//
// A multiplexer takes the kitty query for a title (tmux, screen's hardstatus), so there it
// is not asked: the multiplexer's own device attributes say what it can draw (tmux draws
// sixel itself when it can). A kitty picture sent through tmux's passthrough would land
// wherever the outer terminal's cursor is and be painted over by tmux, which knows nothing
// of it, so an answer through passthrough would be of no use.
void Detect(GraphicsChoice choice, bool linuxConsole) {
  const bool ask = Term.InIsTerminal && !linuxConsole;
  std::string query;
  if (ask && choice == GraphicsChoice::Auto && Term.Inside == Multiplexer::None)
    query += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  if (ask && Term.CellWidth == 0) query += "\x1b[16t";
  if (ask && !query.empty()) {
    query += "\x1b[c";
    WriteAll(query.data(), query.size());
    const uint64_t deadline = Now() + DetectTimeoutMs;
    std::vector<KeyResult> keys;
    while (!Term.Keys.Reports.DeviceAttributes && !Term.OutputDead) {
      const uint64_t now = Now();
      if (now >= deadline) break;
      pollfd in{Term.In, POLLIN, 0};
      if (poll(&in, 1, int(deadline - now)) <= 0) continue;
      uint8_t bytes[256];
      const ssize_t n = read(Term.In, bytes, sizeof bytes);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) FeedTermKeys(Term.Keys, bytes[i], keys);
      Term.KeysSince = Now();
    }
    TakeKeys(keys);
  }
  const TermReports& reports = Term.Keys.Reports;
  if (Term.CellWidth == 0 && reports.CellWidth > 0) {
    Term.CellWidth = reports.CellWidth;
    Term.CellHeight = reports.CellHeight;
  }
  switch (choice) {
    case GraphicsChoice::Kitty:
      // Asked for by name: through tmux's passthrough (dropped when that is off); screen
      // passes nothing this long.
      Term.Graphics =
          Term.Inside == Multiplexer::Screen ? TermGraphics::Symbols : TermGraphics::Kitty;
      break;
    case GraphicsChoice::Sixel: Term.Graphics = TermGraphics::Sixel; break;
    case GraphicsChoice::Symbols: Term.Graphics = TermGraphics::Symbols; break;
    case GraphicsChoice::Auto:
      if (reports.KittyGraphics)
        Term.Graphics = TermGraphics::Kitty;
      else if (reports.Sixel)
        Term.Graphics = TermGraphics::Sixel;
      else if (reports.DeviceAttributes || linuxConsole)
        Term.Graphics = TermGraphics::Symbols;
      else
        Term.Graphics = GraphicsFromEnvironment();
      break;
  }
}

// ---- Entering and leaving.

void SetRestoreBytes() {
  std::string bytes = "\x1b\\";  // ends a picture cut short by a signal
  if (Term.Graphics == TermGraphics::Kitty) bytes += ForMultiplexer(KittyDelete, Term.Inside);
  bytes += "\x1b[m\x1b[?7h";
  if (Term.CursorShapes) bytes += "\x1b[0 q";
  bytes += "\x1b[?25h\x1b[?1049l";
  RestoreLength = std::min(bytes.size(), sizeof RestoreBytes);
  std::memcpy(RestoreBytes, bytes.data(), RestoreLength);
}

// Raw mode: every byte as typed, no echo, no signals from the keyboard (Ctrl+C is a key
// of the machine), output unchanged.
void EnterRaw() {
  if (!Term.HaveTermios) return;
  tcsetattr(Term.In, TCSANOW, &Term.Raw);
}

void EnterScreen() {
  // Alternate screen, no automatic margins (the last column is written without
  // scrolling), cursor hidden until placed.
  Term.Output += "\x1b[?1049h\x1b[?7l\x1b[?25l";
  Flush();
  RestorePending = 1;
  Term.NeedFull = true;
  Term.CursorKnown = false;
}

void Leave() {
  RestoreNow();
  RemoveSignals();
  if (WakePipe[0] >= 0) {
    close(WakePipe[0]);
    close(WakePipe[1]);
    WakePipe[0] = WakePipe[1] = -1;
  }
  ResetPictures();
}

// ---- Presenting.

// The status line, the terminal's last row: a notice of the interactive host while it
// lasts (over whatever the row shows: the rows below the machine's screen, or its command
// bar in a terminal of exactly 25 rows), else in a small terminal what is done about its
// size: a text screen is clipped, a picture fitted.
enum class SizeNote : uint8_t { None, Clipped, Fitted };

void PutNotice(TermGrid& grid, SizeNote note) {
  std::string line;
  if (Term.NoticeUntil) {
    line = Term.NoticeText;
  } else if (Small() && note != SizeNote::None) {
    line = "terminal " + std::to_string(Term.Columns) + "x" + std::to_string(Term.Rows) +
           " is smaller than 80x25: " +
           (note == SizeNote::Clipped ? "screen clipped" : "picture fitted");
  } else {
    return;
  }
  const int row = Term.Rows - 1;
  if (int(line.size()) > grid.Columns)
    line = line.substr(0, size_t(std::max(grid.Columns - 3, 0))) + "...";
  for (int c = 0; c < grid.Columns; ++c) grid.At(c, row) = TermCell{U' ', 0, 7};
  PutText(grid, 0, row, line, 0, 7);
}

void SayNotice(const HostNotice& notice) {
  Term.NoticeText = notice.Text;
  Term.NoticeUntil = Now() + (notice.Kind == NoticeKind::Limit ? LimitNoticeMs : NoticeMs);
  Term.NoticeChanged = true;
}

void ExpireNotice(uint64_t now) {
  if (!Term.NoticeUntil || now < Term.NoticeUntil) return;
  Term.NoticeUntil = 0;
  Term.NoticeChanged = true;
}

void ClearTerminal() {
  if (Term.PictureShown && Term.Graphics == TermGraphics::Kitty)
    Term.Output += ForMultiplexer(KittyDelete, Term.Inside);
  Term.Output += "\x1b[m\x1b[H\x1b[2J";
  Term.Shown.Reset(Term.Columns, Term.Rows, BlankCell);
  Term.PictureShown = false;
}

void PlaceCursor(const DisplayFrame& display, bool text) {
  CursorLook cursor = CursorLookOf(display);
  cursor.Visible = cursor.Visible && text;
  if (cursor.Column >= Term.Columns || cursor.Row >= UsableRows()) cursor.Visible = false;
  if (cursor.Visible) {
    Term.Output +=
        "\x1b[" + std::to_string(cursor.Row + 1) + ";" + std::to_string(cursor.Column + 1) + "H";
  }
  if (Term.CursorKnown && cursor == Term.Cursor) return;
  if (cursor.Visible && Term.CursorShapes) Term.Output += cursor.Block ? "\x1b[1 q" : "\x1b[3 q";
  Term.Output += cursor.Visible ? "\x1b[?25h" : "\x1b[?25l";
  Term.Cursor = cursor;
  Term.CursorKnown = true;
}

// A text screen in a small terminal: whether any of its text lies beyond what it shows.
bool TextCut() {
  if (!Small()) return false;
  const int rows = UsableRows();
  for (int r = 0; r < DisplayRows; ++r)
    for (int c = 0; c < DisplayColumns; ++c)
      if ((r >= rows || c >= Term.Columns) && Term.Cells[r * DisplayColumns + c].Code != U' ')
        return true;
  return false;
}

// Brings the terminal up to what the display shows, if anything changed.
void Present() {
  if (Term.OutputDead) return;
  const DisplayFrame display = QueryDisplay();
  const bool changed = !Term.HaveScreen || Term.NeedFull || display.Generation != Term.Generation;
  if (!changed && !Term.NoticeChanged) return;
  Term.NoticeChanged = false;
  const uint64_t start = Now();
  ComposeDisplay(display, Term.Indices.data());
  ComposeCharacters(Term.Codes);
  const bool text = ReadTextScreen(display, Term.Indices.data(), Term.Codes, Term.Cells);
  if (Term.NeedFull) {
    ClearTerminal();
    Term.CursorKnown = false;
    Term.NeedFull = false;
  }
  Term.Want.Reset(Term.Columns, Term.Rows, BlankCell);
  const int rows = UsableRows();
  if (text || Term.Graphics == TermGraphics::Symbols) {
    if (Term.PictureShown) ClearTerminal();
    if (text) {
      for (int r = 0; r < std::min(rows, DisplayRows); ++r)
        for (int c = 0; c < std::min(Term.Columns, DisplayColumns); ++c)
          Term.Want.At(c, r) = Term.Cells[r * DisplayColumns + c];
    } else {
      const PictureArea area =
          FitPictureFor(Term.Graphics, Term.Columns, rows, Term.CellWidth, Term.CellHeight);
      DrawSymbols(display, Term.Indices.data(), area, Term.OnlyBlocks, Term.Want);
    }
    PutNotice(Term.Want, !text ? SizeNote::Fitted : TextCut() ? SizeNote::Clipped : SizeNote::None);
    UpdateCells(Term.Want, Term.Shown, Term.Colours, Term.Output);
  } else {
    // A sixel image may not reach the last row: the cursor would go below it and scroll.
    const int pictureRows = Term.Graphics == TermGraphics::Sixel ? std::max(rows - 1, 1) : rows;
    PictureArea area =
        FitPictureFor(Term.Graphics, Term.Columns, pictureRows, Term.CellWidth, Term.CellHeight);
    if (!Term.PictureShown) ClearTerminal();
    // A notice alone leaves the picture as it is.
    if (changed || !Term.PictureShown) {
      Term.Output += "\x1b[?25l\x1b[H";
      Term.CursorKnown = false;
      Term.Output +=
          Term.Graphics == TermGraphics::Sixel
              ? SixelPicture(display, Term.Indices.data(), area)
              : ForMultiplexer(KittyPicture(display, Term.Indices.data(), area), Term.Inside);
    }
    Term.PictureShown = true;
    PutNotice(Term.Want, SizeNote::Fitted);
    UpdateCells(Term.Want, Term.Shown, Term.Colours, Term.Output);
  }
  PlaceCursor(display, text);
  Flush();
  Term.HaveScreen = true;
  Term.Generation = display.Generation;
  Term.LastPresent = Now();
  Term.FrameCost = Term.LastPresent - start;
}

bool FrameDue(uint64_t now) {
  return now - Term.LastPresent >= std::max(FrameIntervalMs, FrameCostShare * Term.FrameCost);
}

// ---- Input.

void TakeKeys(const std::vector<KeyResult>& keys) {
  for (const KeyResult& key : keys) {
    switch (key.Action) {
      case KeyAction::Type: InteractiveTypeKey(key.Byte); break;
      case KeyAction::Break: InteractiveTypeBreak(); break;
      case KeyAction::Screenshot: InteractiveType({HostInput::Shot, 0}); break;
      case KeyAction::NextPicture: InteractiveType({HostInput::NextPicture, 0}); break;
      case KeyAction::PreviousPicture: InteractiveType({HostInput::PreviousPicture, 0}); break;
      default: break;  // full screen and scaling belong to the terminal itself
    }
  }
}

// The end of input is a user break: the program unwinds through its exit chain, and
// every later wait gets a break at once.
void Close() {
  if (Term.Closed) return;
  Term.Closed = true;
  InteractiveClose();
}

void ReadKeys() {
  uint8_t bytes[256];
  const ssize_t n = read(Term.In, bytes, sizeof bytes);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    if (n < 0 && errno == EIO) Term.OutputDead = true;  // the terminal hung up
    Close();
    return;
  }
  if (n < 0) return;
  std::vector<KeyResult> keys;
  for (ssize_t i = 0; i < n; ++i) FeedTermKeys(Term.Keys, bytes[i], keys);
  Term.KeysSince = Now();
  TakeKeys(keys);
}

void ExpireKeys(uint64_t now) {
  if (!TermKeysWaiting(Term.Keys) || now - Term.KeysSince < uint64_t(EscTimeoutMs)) return;
  std::vector<KeyResult> keys;
  ExpireTermKeys(Term.Keys, keys);
  TakeKeys(keys);
}

// Signals noted by the handlers, acted on here.
void TakeSignals() {
  if (WakePipe[0] >= 0) {
    char drain[64];
    while (read(WakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (StopSignal && !Term.Closed) {
    if (HangUp) Term.OutputDead = true;
    Close();
  }
  if (ContinueSignal) {
    // Back from a stop: the shell had the terminal meanwhile.
    ContinueSignal = 0;
    EnterRaw();
    Term.Output += "\x1b[?1049h\x1b[?7l\x1b[?25l";
    Term.CursorKnown = false;
    Term.NeedFull = true;
    RestorePending = 1;
  }
  if (ResizeSignal) {
    ResizeSignal = 0;
    ReadSize();
    Term.NeedFull = true;
  }
  // A late answer of the terminal may name its cell size.
  const TermReports& reports = Term.Keys.Reports;
  if (reports.CellWidth > 0 && Term.CellWidth == 0) {
    Term.CellWidth = reports.CellWidth;
    Term.CellHeight = reports.CellHeight;
    Term.NeedFull = true;
  }
}

// Alt+S: both kinds into the capture folder, as the window saves them; the notice says
// where (standard error is the terminal too: what went wrong waits for the end).
void TakeShot() { InteractiveSaveShot(); }

void TerminalWaitInput() {
  InteractiveLook(true);
  for (;;) {
    TakeSignals();
    if (Term.Closed) {
      if (Keyboard.Queue.empty()) KeyboardPushBreak();
      return;
    }
    const uint64_t now = Now();
    ExpireKeys(now);
    ExpireNotice(now);
    const WaitTurn turn = InteractiveWaitTurn();
    if (turn == WaitTurn::Key) return;
    if (turn == WaitTurn::ScriptKey) {
      // Typed at full speed; the screen follows at the frame rate.
      if (FrameDue(now)) Present();
      return;
    }
    Present();
    pollfd fds[2] = {{Term.In, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
    int timeout = -1;
    if (TermKeysWaiting(Term.Keys)) {
      const uint64_t waited = Now() - Term.KeysSince;
      timeout = waited >= uint64_t(EscTimeoutMs) ? 0 : int(uint64_t(EscTimeoutMs) - waited);
    }
    if (Term.NoticeUntil) {
      const uint64_t at = Now();
      const int left = Term.NoticeUntil > at ? int(Term.NoticeUntil - at) : 0;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    const int ready = poll(fds, 2, timeout);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadKeys();
    if (ready > 0 && (fds[0].revents & POLLNVAL)) Close();
  }
}

void TerminalPollInput() {
  if (StopSignal && !Term.Closed) TakeSignals();
  if (!InteractivePoll(Now, PumpIntervalMs)) return;
  const uint64_t now = Now();
  TakeSignals();
  pollfd in{Term.In, POLLIN, 0};
  if (!Term.Closed && poll(&in, 1, 0) > 0) ReadKeys();
  ExpireKeys(now);
  ExpireNotice(now);
  InteractiveDrawingTurn();
  if (FrameDue(now)) Present();
}

void TerminalBell() {
  Term.Output += '\a';
  Flush();
}

}  // namespace

bool TerminalCanRun(std::string* why) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return true;
  if (why) *why = "standard input and output are not a terminal";
  return false;
}

int RunTerminal(const HostOptions& options) {
  Term = TerminalState{};
  Term.In = STDIN_FILENO;
  Term.Out = STDOUT_FILENO;
  Term.Indices.assign(size_t(DisplayWidth) * 2 * FieldLines, 0);
  InteractiveReset({TakeShot, SayNotice, nullptr});
  std::string error;
  if (!InteractiveLoadScript(options.HasKeys, options.KeyScript, options.CaptureDir, &error)) {
    ReportHostError(error);
    return HostExitFailure;
  }

  const std::string name = EnvOr("TERM", "");
  const bool linuxConsole = name == "linux";
  const std::string colourTerm = EnvOr("COLORTERM", "");
  Term.Colours =
      colourTerm == "truecolor" || colourTerm == "24bit" ? TermColours::Direct : TermColours::Ansi8;
  Term.Inside = FindMultiplexer();
  Term.OnlyBlocks = linuxConsole;
  Term.CursorShapes = !linuxConsole;
  Term.InIsTerminal = isatty(Term.In);
  Term.HaveTermios = Term.InIsTerminal && tcgetattr(Term.In, &Term.Saved) == 0;
  if (Term.HaveTermios) {
    Term.Raw = Term.Saved;
    cfmakeraw(&Term.Raw);
    Term.Raw.c_cc[VMIN] = 1;
    Term.Raw.c_cc[VTIME] = 0;
  }
  ReadSize();

  StopSignal = 0;
  HangUp = 0;
  ResizeSignal = 0;
  ContinueSignal = 0;
  if (pipe(WakePipe) == 0) {
    for (int fd : WakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  RestoreIn = Term.In;
  RestoreOut = Term.Out;
  RestoreTermios = Term.Saved;
  RestoreHaveTermios = Term.HaveTermios;
  // Detection may choose kitty, whose pictures the restore then deletes.
  Term.Graphics = TermGraphics::Symbols;
  SetRestoreBytes();
  static bool atExitSet = false;
  if (!atExitSet) atExitSet = std::atexit(RestoreAtExit) == 0;
  InstallSignals();
  EnterRaw();
  EnterScreen();
  Detect(options.TerminalGraphics, linuxConsole);
  SetRestoreBytes();

  Host = HostLink{TerminalWaitInput, TerminalPollInput, TerminalBell};
  const int code = RunProgram(ProgramEntry);
  Host = HostLink{};
  Leave();
  // The last notices, which the terminal showed only for a while, stay on standard error.
  for (const std::string& notice : Interactive.Recent) ReportHostError(notice);
  return InteractiveExitCode(code);
}

namespace {

constexpr TerminalModuleEntry ModuleEntry{TerminalCanRun, RunTerminal, TerminalKeymapText};

}  // namespace

// The one name the module shows; everything else in it stays its own.
extern "C" __attribute__((visibility("default"))) const TerminalModuleEntry*
PictoraTerminalModule() {
  return &ModuleEntry;
}
