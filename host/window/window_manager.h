// Whether a window manager is there to grant the window full screen. Under X without one
// (a bare X server, a kiosk) the desktop's full screen is asked of nobody: the window keeps
// its size while SDL lays out for the display's.
#pragma once

#include <SDL.h>

// False only under X with no window manager of the current standard running; true on
// every other desktop, where the desktop's own full screen is used.
bool WindowManagerGrantsFullscreen(SDL_Window* window);

// Under X a window can be destroyed under its program (xkill, a tool): Xlib's default
// handler would print each error the program's requests then cause and end the process.
// WatchForDestroy takes those errors (and the destroy event) as the window's close;
// WindowDestroyed says when it came; StopWatching, once the window is destroyed and
// before video ends, takes the last answers and gives Xlib its handler back. Elsewhere
// they do nothing.
void WatchForDestroy(SDL_Window* window);
bool WindowDestroyed(const SDL_Event* event);
void StopWatching();
