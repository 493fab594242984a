// Kept apart from window.cpp: Xlib's headers define names (KeyPress, None, Status) that
// the rest of the window uses for its own.
#include "host/window/window_manager.h"

#ifdef PICTORA_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The window a running manager names in _NET_SUPPORTING_WM_CHECK on window, or 0.
::Window CheckWindow(Display* display, ::Window window, Atom check) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window named = 0;
  if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data)
    named = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  return named;
}

// Asking of a window that has gone is an X error, which by default ends the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

struct DestroyWatch {
  Display* Connection;
  ::Window Window;  // 0: not watching
  bool Destroyed;
  XErrorHandler Previous;
};

DestroyWatch Watch;

// Errors about the window (its drawing included) mean it is gone; others go on to the
// handler there was.
int OnError(Display* display, XErrorEvent* error) {
  if (Watch.Window && (Watch.Destroyed || error->resourceid == Watch.Window)) {
    Watch.Destroyed = true;
    return 0;
  }
  return Watch.Previous ? Watch.Previous(display, error) : 0;
}

}  // namespace

void WatchForDestroy(SDL_Window* window) {
  Watch = DestroyWatch{};
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Watch.Connection = info.info.x11.display;
  Watch.Window = info.info.x11.window;
  Watch.Previous = XSetErrorHandler(OnError);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool WindowDestroyed(const SDL_Event* event) {
  if (event && event->type == SDL_SYSWMEVENT && event->syswm.msg &&
      event->syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event->syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && Watch.Window && x.xdestroywindow.window == Watch.Window)
      Watch.Destroyed = true;
  }
  return Watch.Destroyed;
}

void StopWatching() {
  if (!Watch.Window) return;
  // The answers to the window's last requests (its destruction) come here first.
  XSync(Watch.Connection, False);
  XSetErrorHandler(Watch.Previous);
  Watch = DestroyWatch{};
}

bool WindowManagerGrantsFullscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  // The root names the manager's window, which names itself: a manager that has gone
  // leaves the root's property behind, naming a window no longer there.
  const ::Window named = CheckWindow(display, DefaultRootWindow(display), check);
  if (named == 0) return false;
  XSync(display, False);
  auto* previous = XSetErrorHandler(IgnoreError);
  const bool alive = CheckWindow(display, named, check) == named;
  XSync(display, False);
  XSetErrorHandler(previous);
  return alive;
}

#else

bool WindowManagerGrantsFullscreen(SDL_Window*) { return true; }
void WatchForDestroy(SDL_Window*) {}
bool WindowDestroyed(const SDL_Event*) { return false; }
void StopWatching() {}

#endif
