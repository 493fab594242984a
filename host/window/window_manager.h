// Whether a window manager is there to grant the window full screen. Under X without one
// (a bare X server, a kiosk) the desktop's full screen is asked of nobody: the window keeps
// its size while SDL lays out for the display's.
#pragma once

#include <SDL.h>

// False only under X with no window manager of the current standard running; true on
// every other desktop, where the desktop's own full screen is used.
bool WindowManagerGrantsFullscreen(SDL_Window* window);
