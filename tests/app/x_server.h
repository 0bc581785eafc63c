#pragma once
// What a test does through the X server itself, as a player's keyboard and screen would: keys
// pressed on the keyboard (XTest, through xdotool: they reach whichever window has the input
// focus, exactly as real keys do) and a window's pixels as the server holds them.
#include <xcb/xcb.h>

#include <QImage>
#include <string>

namespace rivu::test {

// Presses and releases one key, named as X names it ("Escape", "Return", "Tab", "space").
// Throws std::runtime_error when xdotool fails.
void PressKey(const std::string& keysym);

// The pixels of `window` as the X server shows them now (RGB32, the window's size in device
// pixels). Throws std::runtime_error when the window cannot be read.
QImage GrabWindow(xcb_window_t window);

}  // namespace rivu::test
