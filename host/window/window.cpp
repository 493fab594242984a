// The window front-end. One thread: the program runs and calls the host hooks, and the
// window is served from inside them. A wait for a key presents the frame and sleeps on
// the desktop's events (waking only for the cursor's blink and the like); a key-status
// poll, which the decoder makes once per code, looks at the clock only every few hundred
// calls and then takes the events and shows the drawing as it goes.
#include "host/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/frame.h"
#include "host/interactive.h"
#include "host/keymap.h"
#include "host/printable.h"
#include "host/report.h"
#include "host/screen_text.h"
#include "host/window/window_manager.h"
#include "platform/display.h"
#include "platform/font/glyph_font.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace {

// SDL's drivers that show nothing to anyone.
bool InvisibleDriver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

constexpr const char* TitleName = "PICTORA 2.1";
// Plain ASCII: a title the desktop's locale cannot convert is not shown at all.
constexpr const char* TitleHelp =
    " - F0 or End quits | Alt+Enter fullscreen | Alt+F scaling | Alt+S screenshot";
constexpr uint64_t PumpIntervalMs = 10;   // events while drawing: Escape, close
constexpr uint64_t FrameIntervalMs = 30;  // the drawing shown at 33 frames a second
constexpr uint64_t NoticeMs = 2000;
constexpr uint64_t LimitNoticeMs = 5000;  // what the machine could not show: longer to read
constexpr int CommandBarLine = 2 * 24 * CellLines;  // the frame's first line of the 25th row
constexpr int WholeRendersBeforeBlinks = 4;         // more than any swap chain's buffers
// The bell: a short square wave, quietly.
constexpr int BellRate = 44100;
constexpr int BellHz = 1000;
constexpr int BellMs = 120;
constexpr int16_t BellLevel = 5000;

struct WindowState {
  SDL_Window* Window;
  SDL_Renderer* Renderer;
  SDL_Texture* Frame;  // FrameWidth x FrameHeight, streaming
  SDL_Texture* Sharp;  // the whole multiple of the frame, a render target
  int SharpW, SharpH;
  bool SharpValid;       // holds the frame texture's present contents
  FrameRect SharpPatch;  // but for this area of the frame (a blink), when not empty
  // The last change was a blink of the cursor's cell (BlinkArea); SteadyRenders counts
  // the whole renders since the screen last changed otherwise.
  bool BlinkOnly;
  FrameRect BlinkArea;
  int SteadyRenders;
  bool CanTarget;
  int MaxTexture;
  SDL_Texture* Notice;
  int NoticeW, NoticeH;
  std::string NoticeText;
  uint64_t NoticeUntil;  // 0: none shown
  bool NoticeAtBottom;   // over the command bar (the ending's notice), else just above it

  FrameAspect Aspect;
  FrameScaling Scaling;
  bool Fullscreen;
  bool Managed;              // a window manager grants full screen (host/window/window_manager.h)
  int WindowedW, WindowedH;  // the window's size and place before it went full screen
  int WindowedX, WindowedY;
  FrameRect Rect;  // where the frame went at the last render

  // What is on the screen.
  std::vector<uint8_t> Indices;  // ComposeDisplay's output, reused
  std::vector<uint32_t> Pixels;  // the frame as uploaded
  bool HaveFrame;
  uint64_t Generation;
  CursorLook Cursor;
  uint64_t CursorMovedAt;
  bool CursorShown;  // the blink phase in the uploaded frame
  bool Focused;      // the window has the keyboard
  bool NeedRender;   // resized, exposed, scaling changed: render even if unchanged

  uint64_t LastPresent, LastPump;
  uint64_t ResumedAt;    // the program last went on after waiting for a key
  double PresentCostMs;  // what the last present took

  // Input (the keys' order, the script, Alt+S: host/interactive.h).
  bool SuppressText;  // the key just taken has its text input event still to come
  bool Closed;

  // Sound.
  bool AudioTried;
  SDL_AudioDeviceID Audio;
  uint64_t AudioPauseAt;  // 0: paused
};

WindowState Window;

const char* ScalingName(FrameScaling scaling) {
  switch (scaling) {
    case FrameScaling::Sharp: return "sharp";
    case FrameScaling::Integer: return "integer";
    case FrameScaling::Stretch: return "stretch";
  }
  return "";
}

uint64_t Now() { return SDL_GetTicks64(); }

// ---- Notices: in the title and over the frame (a full screen has no title).

void SetTitle() {
  std::string title = TitleName;
  if (Window.NoticeUntil) {
    title += " - " + Window.NoticeText;
  } else {
    if (!Interactive.FileTitle.empty()) title += " - " + Interactive.FileTitle;
    title += TitleHelp;
  }
  SDL_SetWindowTitle(Window.Window, title.c_str());
}

// A notice for a while, or (lasting) until the window closes.
void ShowNotice(const std::string& text, bool lasting = false) {
  Window.NoticeText = PrintableText(text, true);  // it may name a host file
  Window.NoticeUntil = lasting ? UINT64_MAX : Now() + NoticeMs;
  Window.NoticeAtBottom = lasting;
  SetTitle();
  if (Window.Notice) SDL_DestroyTexture(Window.Notice);
  std::vector<uint32_t> argb;
  BuildNotice(FitNoticeText(Window.NoticeText), GlyphFont, argb, &Window.NoticeW, &Window.NoticeH);
  Window.Notice = SDL_CreateTexture(Window.Renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STATIC, Window.NoticeW, Window.NoticeH);
  if (Window.Notice) {
    SDL_SetTextureBlendMode(Window.Notice, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(Window.Notice, nullptr, argb.data(), Window.NoticeW * 4);
  }
  Window.NeedRender = true;
}

void ExpireNotice(uint64_t now) {
  if (!Window.NoticeUntil || now < Window.NoticeUntil) return;
  Window.NoticeUntil = 0;
  if (Window.Notice) SDL_DestroyTexture(Window.Notice);
  Window.Notice = nullptr;
  SetTitle();
  Window.NeedRender = true;
}

// ---- The frame.

// Brings the frame texture up to what the display shows; true when it changed.
bool RefreshFrame(uint64_t now) {
  const DisplayFrame display = QueryDisplay();
  const CursorLook cursor = CursorLookOf(display);
  if (!(cursor == Window.Cursor)) {
    Window.Cursor = cursor;
    Window.CursorMovedAt = now;
  }
  // A window without the keyboard's focus shows the cursor steady, as terminals do, and
  // sleeps until it is wanted again.
  const bool cursorShown =
      cursor.Visible && (!Window.Focused || CursorBlinkOn(now - Window.CursorMovedAt));
  const bool changed = !Window.HaveFrame || display.Generation != Window.Generation;
  if (!changed && cursorShown == Window.CursorShown) return false;
  if (changed) {
    ComposeDisplay(display, Window.Indices.data());
    BuildFrame(display, Window.Indices.data(), cursorShown, Window.Pixels.data());
    SDL_UpdateTexture(Window.Frame, nullptr, Window.Pixels.data(), FrameWidth * 4);
    Window.BlinkOnly = false;
  } else {
    // A blink: only the cursor's cell goes up again.
    PaintCursor(display, Window.Indices.data(), cursorShown, Window.Pixels.data());
    const FrameRect area = CursorArea(display);
    const SDL_Rect rect{area.X, area.Y, area.W, area.H};
    SDL_UpdateTexture(Window.Frame, &rect, &Window.Pixels[size_t(area.Y) * FrameWidth + area.X],
                      FrameWidth * 4);
    Window.SharpPatch = area;
    Window.BlinkOnly = true;
    Window.BlinkArea = area;
  }
  if (changed) Window.SharpValid = false;
  Window.HaveFrame = true;
  Window.Generation = display.Generation;
  Window.CursorShown = cursorShown;
  return true;
}

// Limits drawing to the window's pixels over area of the frame placed at rect, with a
// margin for the smoothing of a scaled frame, which mixes neighbouring frame pixels.
void ClipToArea(const FrameRect& rect, const FrameRect& area) {
  const double sx = double(rect.W) / FrameWidth, sy = double(rect.H) / FrameHeight;
  const int mx = int(std::ceil(sx)) + 2, my = int(std::ceil(sy)) + 2;
  const int x0 = rect.X + int(std::floor(area.X * sx)) - mx;
  const int y0 = rect.Y + int(std::floor(area.Y * sy)) - my;
  const int x1 = rect.X + int(std::ceil((area.X + area.W) * sx)) + mx;
  const int y1 = rect.Y + int(std::ceil((area.Y + area.H) * sy)) + my;
  const SDL_Rect clip{x0, y0, x1 - x0, y1 - y0};
  SDL_RenderSetClipRect(Window.Renderer, &clip);
}

bool EnsureSharpTexture(int w, int h) {
  if (Window.Sharp && Window.SharpW == w && Window.SharpH == h) return true;
  if (Window.Sharp) SDL_DestroyTexture(Window.Sharp);
  Window.Sharp =
      SDL_CreateTexture(Window.Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  Window.SharpW = w;
  Window.SharpH = h;
  Window.SharpValid = false;
  if (!Window.Sharp) return false;
  SDL_SetTextureScaleMode(Window.Sharp, SDL_ScaleModeLinear);
  return true;
}

// The frame texture afresh (at the start, after the device was lost); the others follow
// when needed.
bool CreateTextures() {
  for (SDL_Texture** texture : {&Window.Frame, &Window.Sharp, &Window.Notice}) {
    if (*texture) SDL_DestroyTexture(*texture);
    *texture = nullptr;
  }
  Window.NoticeUntil = 0;
  Window.HaveFrame = false;
  Window.SharpValid = false;
  Window.NeedRender = true;
  Window.Frame = SDL_CreateTexture(Window.Renderer, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, FrameWidth, FrameHeight);
  return Window.Frame != nullptr;
}

// The frame into the window; with only, just the window's pixels over that area of the
// frame are drawn again, the rest left as the last renders drew it.
void RenderFrame(bool withNotice, const FrameRect* only = nullptr) {
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(Window.Renderer, &outW, &outH);
  SDL_SetRenderTarget(Window.Renderer, nullptr);
  SDL_SetRenderDrawColor(Window.Renderer, 0, 0, 0, 255);
  if (!only) SDL_RenderClear(Window.Renderer);
  const FrameRect rect = PlaceFrame(outW, outH, Window.Aspect, Window.Scaling);
  Window.Rect = rect;
  const SDL_Rect dst{rect.X, rect.Y, rect.W, rect.H};
  int kx = 1, ky = 1;
  SharpMultiples(rect, Window.MaxTexture, &kx, &ky);
  const bool sharp = !IsWholeMultiple(rect) && Window.CanTarget && (kx > 1 || ky > 1) &&
                     EnsureSharpTexture(kx * FrameWidth, ky * FrameHeight);
  if (sharp) {
    if (!Window.SharpValid) {
      SDL_SetRenderTarget(Window.Renderer, Window.Sharp);
      SDL_SetTextureScaleMode(Window.Frame, SDL_ScaleModeNearest);
      SDL_RenderCopy(Window.Renderer, Window.Frame, nullptr, nullptr);
      SDL_SetRenderTarget(Window.Renderer, nullptr);
      Window.SharpValid = true;
      Window.SharpPatch = {};
    } else if (Window.SharpPatch.W > 0) {
      // A blink redraws the cursor's cell alone: a full pass costs a software renderer dear.
      const FrameRect p = Window.SharpPatch;
      const SDL_Rect src{p.X, p.Y, p.W, p.H};
      const SDL_Rect to{p.X * kx, p.Y * ky, p.W * kx, p.H * ky};
      SDL_SetRenderTarget(Window.Renderer, Window.Sharp);
      SDL_SetTextureScaleMode(Window.Frame, SDL_ScaleModeNearest);
      SDL_RenderCopy(Window.Renderer, Window.Frame, &src, &to);
      SDL_SetRenderTarget(Window.Renderer, nullptr);
      Window.SharpPatch = {};
    }
    if (only) ClipToArea(rect, *only);
    SDL_RenderCopy(Window.Renderer, Window.Sharp, nullptr, &dst);
  } else {
    SDL_SetTextureScaleMode(Window.Frame,
                            IsWholeMultiple(rect) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (only) ClipToArea(rect, *only);
    SDL_RenderCopy(Window.Renderer, Window.Frame, nullptr, &dst);
  }
  if (only) SDL_RenderSetClipRect(Window.Renderer, nullptr);
  if (withNotice && Window.Notice) {
    // In the frame's own pixels, just above the command bar: never over the program's title
    // rows, below whatever a refusal says at the top; the ending's at the bottom, over the
    // command bar, which has nothing left to offer.
    const double sx = double(rect.W) / FrameWidth, sy = double(rect.H) / FrameHeight;
    const int h = int(std::lround(Window.NoticeH * sy));
    const int y = Window.NoticeAtBottom ? rect.Y + rect.H - h
                                        : rect.Y + int(std::lround(CommandBarLine * sy)) - h;
    const SDL_Rect at{rect.X + int(8 * sx), y, int(std::lround(Window.NoticeW * sx)), h};
    SDL_SetTextureScaleMode(Window.Notice, SDL_ScaleModeLinear);
    SDL_RenderCopy(Window.Renderer, Window.Notice, nullptr, &at);
  }
}

// Shows the display if it (or the window) changed since the last present.
void Present(uint64_t now) {
  if (Window.Closed) return;
  ExpireNotice(now);
  const bool changed = RefreshFrame(now);
  if (changed) InteractiveFollowHighlight();
  if (!changed && !Window.NeedRender) return;
  const uint64_t began = SDL_GetPerformanceCounter();
  // A blink redraws the cursor's cell alone once every buffer the window may swap
  // through has been drawn whole with the screen as it is: a whole pass costs a software
  // renderer dear, and an idle window does nothing but blink.
  if (Window.BlinkOnly && !Window.NeedRender && !Window.Notice &&
      Window.SteadyRenders >= WholeRendersBeforeBlinks) {
    RenderFrame(true, &Window.BlinkArea);
  } else {
    Window.SteadyRenders = Window.BlinkOnly && !Window.NeedRender ? Window.SteadyRenders + 1 : 1;
    RenderFrame(true);
  }
  SDL_RenderPresent(Window.Renderer);
  Window.PresentCostMs =
      double(SDL_GetPerformanceCounter() - began) * 1000.0 / double(SDL_GetPerformanceFrequency());
  Window.NeedRender = false;
  Window.LastPresent = now;
}

// While the program works between key waits a present holds it up: one at most every ten
// times what a present costs (a software renderer takes milliseconds), counted from when
// it went on, so drawing keeps nine tenths of its speed and a short one shows only at its
// end.
uint64_t DrawingFrameMs() {
  return std::max<uint64_t>(FrameIntervalMs, uint64_t(std::ceil(10 * Window.PresentCostMs)));
}

// ---- Screenshots.

// Alt+S: both kinds into the capture folder; the notice and the title say where.
void TakeScreenshot() {
  std::string said;
  if (!InteractiveSaveShot(&said)) ReportHostError(said);
  Present(Now());
}

// ---- Sound.

// At the first bell. The sound libraries tell standard error why they found no device
// (ALSA in eight lines on a machine without a sound card), so they speak to /dev/null
// meanwhile, and the window says it once in a line of its own; the bell is then silent.
void OpenAudio() {
  Window.AudioTried = true;
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool quiet = saved >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = BellRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    Window.Audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // Nor does it look for devices coming later, which would speak again.
    if (!Window.Audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (quiet) dup2(saved, STDERR_FILENO);
  if (saved >= 0) close(saved);
  if (null >= 0) close(null);
  if (!Window.Audio) ReportHostError("no sound device: the bell is silent");
}

void WindowBell() {
  if (Window.Closed) return;
  if (!Window.AudioTried) OpenAudio();
  if (!Window.Audio) return;
  constexpr int samples = BellRate * BellMs / 1000;
  // A bell rung while one still sounds is heard as one.
  if (SDL_GetQueuedAudioSize(Window.Audio) > samples * sizeof(int16_t) / 2) return;
  std::vector<int16_t> tone(samples);
  constexpr int halfPeriod = BellRate / BellHz / 2;
  constexpr int fade = BellRate / 500;  // 2 ms each end, against clicks
  for (int i = 0; i < samples; ++i) {
    const int edge = std::min({i, samples - 1 - i, fade});
    const int level = BellLevel * edge / fade;
    tone[i] = int16_t((i / halfPeriod) % 2 ? -level : level);
  }
  SDL_QueueAudio(Window.Audio, tone.data(), Uint32(tone.size() * sizeof(int16_t)));
  SDL_PauseAudioDevice(Window.Audio, 0);
  Window.AudioPauseAt = Now() + BellMs + 100;
}

// A device left playing feeds silence for ever; pause it once the tone has gone.
void SettleAudio(uint64_t now) {
  if (!Window.AudioPauseAt || now < Window.AudioPauseAt) return;
  if (SDL_GetQueuedAudioSize(Window.Audio) == 0) {
    SDL_PauseAudioDevice(Window.Audio, 1);
    Window.AudioPauseAt = 0;
  } else {
    Window.AudioPauseAt = now + 50;
  }
}

// ---- Input.

// Closing is a user break: the program unwinds through its exit chain, and every later
// wait gets a break at once.
void Close() {
  if (Window.Closed) return;
  Window.Closed = true;
  SDL_HideWindow(Window.Window);
  InteractiveClose();
}

HostKey KeyOf(const SDL_Keysym& keysym, char* character) {
  *character = 0;
  if (keysym.scancode == SDL_SCANCODE_PAUSE) return HostKey::Pause;
  switch (keysym.sym) {
    case SDLK_UP: return HostKey::Up;
    case SDLK_DOWN: return HostKey::Down;
    case SDLK_RIGHT: return HostKey::Right;
    case SDLK_LEFT: return HostKey::Left;
    case SDLK_HOME: return HostKey::Home;
    case SDLK_END: return HostKey::End;
    case SDLK_INSERT: return HostKey::Insert;
    case SDLK_DELETE: return HostKey::Delete;
    case SDLK_PAGEUP: return HostKey::PageUp;
    case SDLK_PAGEDOWN: return HostKey::PageDown;
    case SDLK_BACKSPACE: return HostKey::Backspace;
    case SDLK_TAB: return HostKey::Tab;
    case SDLK_RETURN:
    case SDLK_RETURN2: return HostKey::Enter;
    case SDLK_KP_ENTER: return HostKey::KeypadEnter;
    case SDLK_ESCAPE: return HostKey::Escape;
    case SDLK_PAUSE: return HostKey::Pause;
    case SDLK_KP_0: return HostKey::Keypad0;
    case SDLK_KP_PERIOD: return HostKey::KeypadPeriod;
    default: break;
  }
  if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F12)
    return HostKey(int(HostKey::F1) + (keysym.sym - SDLK_F1));
  if (keysym.sym >= SDLK_KP_1 && keysym.sym <= SDLK_KP_9)
    return HostKey(int(HostKey::Keypad1) + (keysym.sym - SDLK_KP_1));
  if (keysym.sym >= 32 && keysym.sym <= 126) {
    *character = char(keysym.sym);
    return HostKey::Character;
  }
  return HostKey::Other;
}

// Full screen on or off: the desktop's, or with no window manager to grant that, the
// window itself over its whole display without borders (the desktop's would leave it its
// size while the frame is laid out for the display's); back in a window, where it was.
void SetFullscreen(bool on) {
  if (on) {
    SDL_GetWindowSize(Window.Window, &Window.WindowedW, &Window.WindowedH);
    SDL_GetWindowPosition(Window.Window, &Window.WindowedX, &Window.WindowedY);
  }
  Window.Fullscreen = on;
  Window.NeedRender = true;
  if (Window.Managed) {
    SDL_SetWindowFullscreen(Window.Window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Back to the size it had: not every desktop tells the window it got it back.
    if (!on && Window.WindowedW > 0)
      SDL_SetWindowSize(Window.Window, Window.WindowedW, Window.WindowedH);
    return;
  }
  SDL_Rect bounds{};
  if (on &&
      SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(Window.Window), 0), &bounds) == 0) {
    SDL_SetWindowBordered(Window.Window, SDL_FALSE);
    SDL_SetWindowPosition(Window.Window, bounds.x, bounds.y);
    SDL_SetWindowSize(Window.Window, bounds.w, bounds.h);
  } else if (!on && Window.WindowedW > 0) {
    SDL_SetWindowBordered(Window.Window, SDL_TRUE);
    SDL_SetWindowSize(Window.Window, Window.WindowedW, Window.WindowedH);
    SDL_SetWindowPosition(Window.Window, Window.WindowedX, Window.WindowedY);
  }
}

void HandleKey(const SDL_KeyboardEvent& event) {
  KeyPress press{};
  press.Key = KeyOf(event.keysym, &press.Character);
  const Uint16 mod = event.keysym.mod;
  press.Shift = mod & KMOD_SHIFT;
  press.Ctrl = mod & KMOD_CTRL;
  // Alt is the left one: the right one is AltGr on many layouts, which types characters
  // (and comes as Ctrl+Alt on some desktops).
  press.Alt = mod & KMOD_LALT;
  press.NumLock = mod & KMOD_NUM;
  if ((mod & (KMOD_RALT | KMOD_MODE)) && press.Key == HostKey::Character) {
    press.Ctrl = false;
    press.Alt = false;
  }
  const KeyResult result = MapKeyPress(press);
  Window.SuppressText = result.Action != KeyAction::None;
  const bool first = !event.repeat;
  switch (result.Action) {
    case KeyAction::None:
    case KeyAction::Ignore: break;
    case KeyAction::Type: InteractiveTypeKey(result.Byte); break;
    case KeyAction::Break:
      if (first) InteractiveTypeBreak();
      break;
    case KeyAction::Fullscreen:
      if (!first) break;
      SetFullscreen(!Window.Fullscreen);
      ShowNotice(Window.Fullscreen ? "full screen" : "in a window");
      break;
    case KeyAction::Scaling:
      if (!first) break;
      Window.Scaling = FrameScaling((int(Window.Scaling) + 1) % 3);
      ShowNotice(std::string("scaling: ") + ScalingName(Window.Scaling));
      break;
    case KeyAction::Screenshot:
      if (first) InteractiveType({HostInput::Shot, 0});
      break;
    case KeyAction::NextPicture: InteractiveType({HostInput::NextPicture, 0}); break;
    case KeyAction::PreviousPicture: InteractiveType({HostInput::PreviousPicture, 0}); break;
  }
}

void HandleEvent(const SDL_Event& event) {
  if (Window.Closed) return;
  // Destroyed under the program: a close, as a desktop's.
  if (WindowDestroyed(&event)) {
    Close();
    return;
  }
  switch (event.type) {
    case SDL_QUIT: Close(); break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Close(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: Window.Focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: Window.Focused = false; break;
        default: Window.NeedRender = true; break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      Window.SharpValid = false;
      Window.NeedRender = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      // Every texture is gone with the device.
      if (!CreateTextures()) Close();
      break;
    case SDL_KEYDOWN: HandleKey(event.key); break;
    case SDL_TEXTINPUT:
      if (Window.SuppressText) {
        Window.SuppressText = false;
        break;
      }
      for (char c : TextInputBytes(event.text.text)) InteractiveTypeKey(uint8_t(c));
      break;
    default: break;
  }
}

void DrainEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  // Told by an error about the window rather than by an event.
  if (!Window.Closed && WindowDestroyed(nullptr)) Close();
}

// How long a wait may sleep: until the cursor blinks, a notice goes, the bell ends.
int SleepMs(uint64_t now) {
  uint64_t wake = UINT64_MAX;
  if (Window.Cursor.Visible && Window.Focused)
    wake = now + MsToNextBlink(now - Window.CursorMovedAt);
  if (Window.NoticeUntil) wake = std::min(wake, Window.NoticeUntil);
  if (Window.AudioPauseAt) wake = std::min(wake, Window.AudioPauseAt);
  if (wake == UINT64_MAX) return -1;
  return int(std::clamp<uint64_t>(wake > now ? wake - now : 0, 1, 60000));
}

// The interactive host's notices, over the frame and in the title; what the machine could
// not show stays longer.
void SayNotice(const HostNotice& notice) {
  ShowNotice(notice.Text);
  if (notice.Kind == NoticeKind::Limit) Window.NoticeUntil = Now() + LimitNoticeMs;
}

void WaitForInput() {
  for (;;) {
    DrainEvents();
    const uint64_t now = Now();
    SettleAudio(now);
    const WaitTurn turn = InteractiveWaitTurn();
    if (turn == WaitTurn::Key) return;
    if (turn == WaitTurn::ScriptKey) {
      // Typed at full speed; the screen follows at the frame rate.
      if (now - Window.LastPresent >= FrameIntervalMs) Present(now);
      return;
    }
    Present(now);
    SDL_Event event;
    const int sleep = SleepMs(now);
    const bool got = sleep < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, sleep);
    if (got)
      HandleEvent(event);
    else if (sleep < 0)
      SDL_Delay(10);  // the event queue failed; do not spin
  }
}

void WindowWaitInput() {
  // Every key wait looks at the list: keys typed faster than the frame rate (a FILE start,
  // a script) move the highlight between presents, and the title must still follow it.
  InteractiveLook(true);
  WaitForInput();
  // The wait has just taken the events and shown the screen: both are due again only
  // after the program has run a while.
  Window.ResumedAt = Now();
  InteractiveTurnTaken(Window.ResumedAt);
}

void WindowPollInput() {
  if (!InteractivePoll(Now, PumpIntervalMs)) return;
  const uint64_t now = Now();
  DrainEvents();
  SettleAudio(now);
  InteractiveDrawingTurn();
  if (now - std::max(Window.LastPresent, Window.ResumedAt) >= DrawingFrameMs()) Present(now);
}

bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR: return true;
    default: return false;
  }
}

// The program ended by itself with something on its screen: the window stays, showing
// that screen, until a key is pressed or the window is closed.
void KeepEndingScreen() {
  ShowNotice("The program has ended - any key closes the window", true);
  for (;;) {
    const uint64_t now = Now();
    SettleAudio(now);
    Present(now);
    SDL_Event event;
    const int sleep = SleepMs(now);
    const bool got = sleep < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, sleep);
    if (!got) {
      if (sleep < 0) SDL_Delay(10);  // the event queue failed; do not spin
      continue;
    }
    if (event.type == SDL_QUIT) return;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return;
    if (event.type == SDL_KEYDOWN) {
      if (!IsModifier(event.key.keysym.sym)) return;
      continue;
    }
    if (event.type == SDL_TEXTINPUT) continue;  // no machine is left to type into
    if (WindowDestroyed(&event)) return;
    HandleEvent(event);
  }
}

bool OpenWindow(const HostOptions& options, std::string* why) {
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  // WindowCanOpen left video running on a driver someone can see; should it have come up
  // again on another, a window there would wait for keys that can never come.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (InvisibleDriver(driver) && !(asked && std::strcmp(asked, driver) == 0)) {
    *why = std::string("the display was lost (video driver ") + driver + ")";
    return false;
  }
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
  int w = 0, h = 0;
  InitialWindowSize(usable.w, usable.h, options.Aspect, &w, &h);
  // Hidden until it is known who grants full screen.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  Window.Window =
      SDL_CreateWindow(TitleName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!Window.Window) {
    *why = SDL_GetError();
    return false;
  }

  SDL_SetWindowMinimumSize(Window.Window, 320, 225);
  Window.Renderer =
      SDL_CreateRenderer(Window.Window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!Window.Renderer) Window.Renderer = SDL_CreateRenderer(Window.Window, -1, 0);
  if (!Window.Renderer) {
    *why = SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(Window.Renderer, &info);
  Window.CanTarget = info.flags & SDL_RENDERER_TARGETTEXTURE;
  Window.MaxTexture = std::min(info.max_texture_width ? info.max_texture_width : 4096,
                               info.max_texture_height ? info.max_texture_height : 4096);
  if (!CreateTextures()) {
    *why = SDL_GetError();
    return false;
  }
  // After the renderer, which may make the window anew for its kind of drawing.
  Window.Managed = WindowManagerGrantsFullscreen(Window.Window);
  Window.Fullscreen = false;
  if (options.Fullscreen) SetFullscreen(true);
  SDL_ShowWindow(Window.Window);
  Window.Focused = SDL_GetWindowFlags(Window.Window) & SDL_WINDOW_INPUT_FOCUS;
  SetTitle();
  SDL_StartTextInput();
  WatchForDestroy(Window.Window);
  return true;
}

void CloseWindow() {
  if (Window.Audio) SDL_CloseAudioDevice(Window.Audio);
  if (Window.Notice) SDL_DestroyTexture(Window.Notice);
  if (Window.Sharp) SDL_DestroyTexture(Window.Sharp);
  if (Window.Frame) SDL_DestroyTexture(Window.Frame);
  if (Window.Renderer) SDL_DestroyRenderer(Window.Renderer);
  if (Window.Window) SDL_DestroyWindow(Window.Window);
  StopWatching();
  SDL_Quit();
  Window = WindowState{};
}

}  // namespace

namespace {

// What the environment names, in words for a message.
std::string NamedDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (display && *display) return std::string("the display ") + display;
  if (wayland && *wayland) return std::string("the Wayland display ") + wayland;
  return "";
}

// One attempt to start SDL's video; true when it reached a display someone can see.
bool TryVideo(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const std::string named = NamedDisplay();
    if (why) *why = named.empty() ? SDL_GetError() : "cannot connect to " + named;
    return false;
  }
  bool any = SDL_GetNumVideoDisplays() > 0;
  if (!any && why) *why = "no video display";
  // When no desktop answers, SDL falls back to its offscreen driver: a window there is one
  // nobody can see or type into, so it counts as no display unless asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (any && InvisibleDriver(driver) && !(asked && std::strcmp(asked, driver) == 0)) {
    any = false;
    const std::string named = NamedDisplay();
    if (why)
      *why = named.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                           : "cannot connect to " + named;
  }
  // On success video stays up for the window, on the driver just checked.
  if (!any) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return any;
}

}  // namespace

bool WindowCanOpen(std::string* why) {
  // A display that is named but does not answer may be starting up or busy: it gets a few
  // more tries over about two seconds before the window is given up.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool named = (display && *display) || (wayland && *wayland);
  // Only the desktops the environment names are tried (SDL_VIDEODRIVER, when set, still
  // wins): the others have nothing to reach and their libraries say so on standard error
  // (Wayland's, without XDG_RUNTIME_DIR, on every try).
  // A Wayland display named relative to XDG_RUNTIME_DIR cannot be reached without it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  const bool waylandReachable =
      wayland && *wayland &&
      (wayland[0] == '/' || (runtime && *runtime && std::filesystem::is_directory(runtime, ec)));
  std::string drivers = waylandReachable ? "wayland" : "";
  if (display && *display) drivers += drivers.empty() ? "x11" : ",x11";
  if (named && drivers.empty() && !std::getenv("SDL_VIDEODRIVER")) {
    if (why) *why = "cannot connect to " + NamedDisplay() + " without XDG_RUNTIME_DIR";
    return false;
  }
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  for (int attempt = 0;; ++attempt) {
    if (TryVideo(why)) return true;
    if (!named || attempt == 8) return false;
    SDL_Delay(250);
  }
}

int RunWindow(const HostOptions& options) {
  Window = WindowState{};
  Window.Aspect = options.Aspect;
  Window.Scaling = options.Scaling;
  Window.Fullscreen = options.Fullscreen;
  Window.Indices.assign(size_t(DisplayWidth) * FrameHeight, 0);
  Window.Pixels.assign(size_t(FrameWidth) * FrameHeight, 0);
  InteractiveReset({TakeScreenshot, SayNotice, [](const std::string&) { SetTitle(); }});
  std::string error;
  if (!InteractiveLoadScript(options.HasKeys, options.KeyScript, options.CaptureDir, &error)) {
    ReportHostError(error);
    return HostExitFailure;
  }
  if (!OpenWindow(options, &error)) {
    ReportHostError("cannot open the window: " + error);
    CloseWindow();
    return HostExitFailure;
  }
  Host = HostLink{WindowWaitInput, WindowPollInput, WindowBell};
  const int code = RunProgram(ProgramEntry);
  Host = HostLink{};
  if (!Window.Closed && !EndingScreenText().empty()) KeepEndingScreen();
  CloseWindow();
  return InteractiveExitCode(code);
}

namespace {

constexpr WindowModuleEntry ModuleEntry{WindowCanOpen, RunWindow};

}  // namespace

// The one name the module shows; everything else in it stays its own.
extern "C" __attribute__((visibility("default"))) const WindowModuleEntry* PictoraWindowModule() {
  return &ModuleEntry;
}
