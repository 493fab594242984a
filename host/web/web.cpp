// The web front-end: the machine compiled to WebAssembly, its screen on a canvas of the
// page (page.js), its keyboard the browser's, drive C a folder in the page's memory.
//
// One thread, as on the desktop: the program runs and calls the host hooks, and the page
// is served from inside them. The program's blocking key waits and the decoder's key
// polls yield to the browser through Asyncify, which unwinds the call stack into memory
// and rewinds it when the page has a key (or after one turn of the browser's event loop).
// Asyncify rather than running the program in a worker: a worker can block on a key only
// with shared memory (Atomics.wait), which browsers give only to pages served with
// cross-origin isolation headers; Asyncify runs from any static folder on any server.
//
// A drawing yields every YieldIntervalMs; when it has changed the screen, its turn lasts
// until the browser has painted the frame, so the picture shows as it is decoded, on
// animation frames. A drawing shorter than the interval (a 640 x 480 picture takes a few
// milliseconds) never yields: the browser shows it finished.
//
// Keys wait in the page until the program asks for them, so nothing outside the
// program's own calls changes the machine while it runs: of the exports below that the
// page calls at any time, the keymap and the layout read nothing of it, the 4:3 picture
// only reads the display.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/frame.h"
#include "host/interactive.h"
#include "host/keymap.h"
#include "host/report.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

// The decoder gives the browser a turn this often: keys, and a frame presented on the
// next animation frame. Longer turns draw faster; shorter ones answer Escape sooner.
constexpr uint64_t YieldIntervalMs = 24;
constexpr int TextureLimit = 8192;  // the largest canvas side the layout asks for
constexpr const char* DriveFolder = "/c";

// What WebKey gives the page besides a raw key byte (0-255).
constexpr int KeyNotTaken = -1;  // the browser may have it
constexpr int KeyIgnored = -2;   // taken, and nothing happens
constexpr int KeyBreak = 256;
constexpr int KeyFullscreen = 257;
constexpr int KeyScaling = 258;
constexpr int KeyScreenshot = 259;
constexpr int KeyNextPicture = 260;
constexpr int KeyPreviousPicture = 261;

struct WebState {
  std::vector<uint8_t> Indices;  // ComposeDisplay's output, DisplayWidth x FrameHeight
  std::vector<uint32_t> Pixels;  // the frame as the canvas takes it: R, G, B, A bytes
  bool HaveFrame;
  uint64_t Generation;
  int Layout[7];              // WebLayout's answer
  std::vector<uint8_t> View;  // WebViewPicture's answer
  std::string ShotBase;       // WebScreenshotBase's answer
  size_t WarmUpKey;           // the next of WarmUpKeys to type
};

WebState Web;

// The page's side (page.js).
EM_JS(void, PageShow,
      (const uint32_t* pixels, int changed, int lines, int cursorVisible, int cursorX, int cursorY,
       int cursorW, int cursorH),
      {
        Module.page.show(
            changed ? HEAPU8.subarray(pixels, pixels + 640 * 450 * 4) : null, lines,
            cursorVisible ? {x : cursorX, y : cursorY, w : cursorW, h : cursorH} : null);
      });
EM_ASYNC_JS(void, PageWaitInput, (), { await Module.page.waitInput(); });
EM_ASYNC_JS(void, PageYield, (), { await Module.page.yieldTurn(); });
EM_JS(int, PageTakeKey, (), { return Module.page.takeKey(); });
EM_JS(void, PageBell, (), { Module.page.bell(); });
EM_JS(void, PageScreenshot, (), { Module.page.screenshot(); });
EM_JS(void, PageNotice, (int kind, const char* text),
      { Module.page.notice(kind, UTF8ToString(text)); });
EM_JS(void, PageFileTitle, (const char* text), { Module.page.fileTitle(UTF8ToString(text)); });
// The program opened a file: the page puts the picture's bytes into it now (and empties
// the one it filled before), read from the user's File only then.
EM_ASYNC_JS(void, PageFileOpened, (int fd), {
  if (Module.page.fileOpened) await Module.page.fileOpened(fd);
});

uint64_t NowMs() { return uint64_t(emscripten_get_now()); }

// The frame for the canvas, the cursor apart (the page blinks it over the canvas).
void Present() {
  const DisplayFrame display = QueryDisplay();
  const bool changed = !Web.HaveFrame || display.Generation != Web.Generation;
  if (changed) {
    ComposeDisplay(display, Web.Indices.data());
    BuildFrame(display, Web.Indices.data(), false, Web.Pixels.data());
    // ARGB words to the canvas's byte order.
    for (uint32_t& p : Web.Pixels) p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    Web.HaveFrame = true;
    Web.Generation = display.Generation;
  }
  const FrameRect cursor = CursorArea(display);
  PageShow(Web.Pixels.data(), changed, display.Lines, display.CursorVisible, cursor.X, cursor.Y,
           cursor.W, cursor.H);
}

// The page's keys, in the order typed, to the interactive host.
void TakePageKeys() {
  for (int key = PageTakeKey(); key >= 0; key = PageTakeKey()) {
    switch (key) {
      case KeyBreak: InteractiveTypeBreak(); break;
      case KeyScreenshot: InteractiveType({HostInput::Shot, 0}); break;
      case KeyNextPicture: InteractiveType({HostInput::NextPicture, 0}); break;
      case KeyPreviousPicture: InteractiveType({HostInput::PreviousPicture, 0}); break;
      default:
        if (key < 256) InteractiveTypeKey(uint8_t(key));
        break;
    }
  }
}

// Alt+S at its place among the keys: the page saves the frame it is given now.
void WebScreenshot() {
  Present();
  PageScreenshot();
}

void WebNotice(const HostNotice& notice) { PageNotice(int(notice.Kind), notice.Text.c_str()); }
void WebFileTitle(const std::string& file) { PageFileTitle(file.c_str()); }

void WebWaitInput() {
  InteractiveLook(true);
  for (;;) {
    TakePageKeys();
    if (InteractiveWaitTurn() != WaitTurn::Sleep) break;
    Present();
    PageWaitInput();
  }
  // The browser just had its turn: a drawing that follows runs a whole interval first.
  InteractiveTurnTaken(NowMs());
}

void WebPollInput() {
  if (!InteractivePoll(NowMs, YieldIntervalMs)) return;
  Present();
  PageYield();
  InteractiveTurnTaken(NowMs());
  TakePageKeys();
  InteractiveDrawingTurn();
}

void WebBell() { PageBell(); }

// The warm-up: Enter on a picture, yes to whatever it asks, a key after it, F0. Questions
// left over or keys to spare end the same way: the program ends at F0 or at the break
// that follows the last key.
constexpr uint8_t WarmUpKeys[] = {13, 'y', 'y', 'y', 0x96};

void WarmUpWaitInput() {
  if (Web.WarmUpKey < sizeof WarmUpKeys)
    KeyboardPush(WarmUpKeys[Web.WarmUpKey++]);
  else
    KeyboardPushBreak();
}

HostKey KeyOf(const std::string& key, const std::string& code, bool ctrlOrAlt, char* character) {
  *character = 0;
  // The keypad by position: what its keys are called follows NumLock.
  if (code.size() == 7 && code.compare(0, 6, "Numpad") == 0 && code[6] >= '0' && code[6] <= '9')
    return HostKey(int(HostKey::Keypad0) + (code[6] - '0'));
  if (code == "NumpadDecimal") return HostKey::KeypadPeriod;
  if (code == "NumpadEnter") return HostKey::KeypadEnter;
  static constexpr struct {
    const char* Name;
    HostKey Key;
  } Named[] = {
      {"ArrowUp", HostKey::Up},          {"ArrowDown", HostKey::Down},
      {"ArrowRight", HostKey::Right},    {"ArrowLeft", HostKey::Left},
      {"Home", HostKey::Home},           {"End", HostKey::End},
      {"Insert", HostKey::Insert},       {"Delete", HostKey::Delete},
      {"PageUp", HostKey::PageUp},       {"PageDown", HostKey::PageDown},
      {"Backspace", HostKey::Backspace}, {"Tab", HostKey::Tab},
      {"Enter", HostKey::Enter},         {"Escape", HostKey::Escape},
      {"Pause", HostKey::Pause},         {"Cancel", HostKey::Pause},  // Ctrl+Break
  };
  for (const auto& named : Named)
    if (key == named.Name) return named.Key;
  for (int n = 1; n <= 12; ++n)
    if (key == "F" + std::to_string(n)) return HostKey(int(HostKey::F1) + n - 1);
  // With Ctrl or Alt held some layouts name a letter or digit key by another character;
  // its position says which it is.
  if (ctrlOrAlt && code.size() == 4 && code.compare(0, 3, "Key") == 0) {
    *character = char(code[3] - 'A' + 'a');
    return HostKey::Character;
  }
  if (ctrlOrAlt && code.size() == 6 && code.compare(0, 5, "Digit") == 0) {
    *character = code[5];
    return HostKey::Character;
  }
  if (key.size() == 1 && key[0] >= 32 && key[0] <= 126) {
    const char c = key[0];
    *character = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return HostKey::Character;
  }
  return HostKey::Other;
}

}  // namespace

// The page's calls.
extern "C" {

// Runs the viewer from its start on drive C (the page's folder /c) in workingDirectory;
// gives the program's exit code, or -1 when the machine could not start.
EMSCRIPTEN_KEEPALIVE int WebRun(const char* workingDirectory) {
  MachineSetup setup;
  setup.Drives = {{'C', DriveFolder}};
  setup.WorkingDirectory = workingDirectory;
  setup.FileOpened = PageFileOpened;
  std::string error;
  if (!MachineReset(setup, &error)) {
    ReportHostError(error);
    return -1;
  }
  ProgramReset();
  Web.Indices.assign(size_t(DisplayWidth) * FrameHeight, 0);
  Web.Pixels.assign(size_t(FrameWidth) * FrameHeight, 0);
  Web.HaveFrame = false;
  InteractiveReset({WebScreenshot, WebNotice, WebFileTitle});
  InteractiveTurnTaken(NowMs());
  Host = HostLink{WebWaitInput, WebPollInput, WebBell};
  const int code = RunProgram(ProgramEntry);
  Host = HostLink{};
  Present();  // the screen the program left
  if (!Runtime.ErrorReport.empty()) std::fprintf(stderr, "%s\n", Runtime.ErrorReport.c_str());
  return code;
}

// A key pressed in the page, through the window's keymap: a raw key byte, or one of the
// Key... codes above. modifiers: 1 Shift, 2 Ctrl, 4 Alt, 8 NumLock, 16 AltGr.
EMSCRIPTEN_KEEPALIVE int WebKey(const char* key, const char* code, int modifiers, int repeat) {
  KeyPress press{};
  press.Shift = modifiers & 1;
  press.Ctrl = modifiers & 2;
  press.Alt = modifiers & 4;
  press.NumLock = modifiers & 8;
  const std::string name = key;
  press.Key = KeyOf(name, code, press.Ctrl || press.Alt, &press.Character);
  // AltGr types characters (and comes as Ctrl+Alt on some systems).
  if ((modifiers & 16) && press.Key == HostKey::Character) {
    press.Ctrl = false;
    press.Alt = false;
  }
  const KeyResult result = MapKeyPress(press);
  switch (result.Action) {
    case KeyAction::None: {
      // Typed text, as the keyboard layout gives it.
      const std::string bytes = TextInputBytes(name.c_str());
      return bytes.size() == 1 ? uint8_t(bytes[0]) : KeyNotTaken;
    }
    case KeyAction::Type: return result.Byte;
    case KeyAction::Ignore: return KeyIgnored;
    case KeyAction::Break: return repeat ? KeyIgnored : KeyBreak;
    case KeyAction::Fullscreen: return repeat ? KeyIgnored : KeyFullscreen;
    case KeyAction::Scaling: return repeat ? KeyIgnored : KeyScaling;
    case KeyAction::Screenshot: return repeat ? KeyIgnored : KeyScreenshot;
    case KeyAction::NextPicture: return KeyNextPicture;
    case KeyAction::PreviousPicture: return KeyPreviousPicture;
  }
  return KeyNotTaken;
}

// Where the frame goes in a box of w x h device pixels, as in the window: x, y, width,
// height, then the canvas's own size (the whole multiple of the frame that sharp scaling
// draws into before one smooth step), then 1 when the browser is to smooth it down.
EMSCRIPTEN_KEEPALIVE const int* WebLayout(int w, int h, int scaling) {
  const FrameRect rect = PlaceFrame(w, h, FrameAspect::Crt43, FrameScaling(scaling % 3));
  int kx = 1, ky = 1;
  SharpMultiples(rect, TextureLimit, &kx, &ky);
  const bool whole = IsWholeMultiple(rect);
  Web.Layout[0] = rect.X;
  Web.Layout[1] = rect.Y;
  Web.Layout[2] = rect.W;
  Web.Layout[3] = rect.H;
  Web.Layout[4] = whole ? rect.W : kx * FrameWidth;
  Web.Layout[5] = whole ? rect.H : ky * FrameHeight;
  Web.Layout[6] = whole ? 0 : 1;
  return Web.Layout;
}

EMSCRIPTEN_KEEPALIVE int WebCursorBlinkMs() { return int(CursorBlinkMs); }

// The 4:3 picture of the display now, as the desktop's screenshots make it: width x height
// RGB bytes. It only reads the machine.
EMSCRIPTEN_KEEPALIVE const uint8_t* WebViewPicture(int width, int height) {
  const DisplayFrame display = QueryDisplay();
  std::vector<uint8_t> indices(size_t(DisplayWidth) * size_t(display.Lines));
  ComposeDisplay(display, indices.data());
  Web.View.assign(size_t(width) * size_t(height) * 3, 0);
  ScaleDisplay43(indices.data(), display.Lines, width, height, Web.View.data());
  return Web.View.data();
}

EMSCRIPTEN_KEEPALIVE int WebViewWidth() { return ViewWidth; }
EMSCRIPTEN_KEEPALIVE int WebViewHeight() { return ViewHeight; }

// The desktop's screenshot name for the local time now and number.
EMSCRIPTEN_KEEPALIVE const char* WebScreenshotBase(int number) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Web.ShotBase = ScreenshotBase(local, number);
  return Web.ShotBase.c_str();
}

// Shows the picture `name` (in /c) once, nobody looking: the page runs it on a second
// machine made from the same compiled code (see page.js) to have that code optimised.
// Never on the machine while its program runs.
EMSCRIPTEN_KEEPALIVE void WebWarmUp(const char* name) {
  MachineSetup setup;
  setup.Drives = {{'C', DriveFolder}};
  setup.WorkingDirectory = DriveFolder;
  if (!MachineReset(setup)) return;
  ProgramReset();
  Web.WarmUpKey = 0;
  // The picture highlighted by moves: the list is sorted as DOS names sort.
  int moves = 0;
  for (const FolderEntry& entry : DosFolderEntries("C:\\")) {
    if (entry.Directory || !DosNameMatches("*.GIF", entry.Name)) continue;
    if (entry.HostName == name) break;
    ++moves;
  }
  for (int i = 0; i < moves; ++i) KeyboardPush(0xA7);  // Right
  Host = HostLink{WarmUpWaitInput, nullptr, nullptr};
  RunProgram(ProgramEntry);
  Host = HostLink{};
}

}  // extern "C"
